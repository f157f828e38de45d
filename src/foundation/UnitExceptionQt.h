// The GUI side of the exception reports: the report box on the main thread and
// the application object that catches exceptions escaping an event handler.
#pragma once

#include <QApplication>
#include <QMessageBox>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "foundation/UnitException.h"

namespace kamvor {

// A modal box with the program's title (the application display name), the text
// as plain text (a file name like "<b>x</b>" must not render as markup) and an
// OK button. Not shown yet.
std::unique_ptr<QMessageBox> MakeReportBox(const std::string& Text, QWidget* Parent = nullptr);
// Runs MakeReportBox(Text)->exec().
void ShowReportBox(const std::string& Text);

// Shows ShowMesThread()'s reports on the main thread through Presenter (default
// ShowReportBox): each post queues one call to the event loop; reports posted
// before this call are shown once the loop runs. Call after the QApplication
// exists. When the application quits, pending reports are dropped.
void InstallReportBox(TShowMesThread::TPresenter Presenter = {});
void UninstallReportBox();

// "Exception", a blank line, the message, a blank line and the call stack of the
// throw (" => " the raise address, then " <> " its callers).
std::string ApplicationExceptionText(const std::string& Message, const std::string& CallStack);

// The program's application object: an exception escaping an event handler is
// reported (the report box) and shown besides in the "Exception" box, queued so
// it never opens inside a paint or resize event. Media errors
// (EDirectShowException) show no box at all, and nothing is shown while the
// program ends; such escapes still go to standard error.
class TKamvorApplication : public QApplication {
 public:
  using TExceptionPresenter = std::function<void(const std::string& Text)>;

  TKamvorApplication(int& argc, char** argv);
  ~TKamvorApplication() override;

  bool notify(QObject* Receiver, QEvent* Event) override;

  // The "Exception" box (default ShowReportBox); for tests.
  void SetExceptionPresenter(TExceptionPresenter Presenter);
  // Set once the main window closes: escapes are no longer shown.
  void SetTerminating(bool Terminating) { Terminating_ = Terminating; }
  bool Terminating() const { return Terminating_ || closingDown(); }

 private:
  void HandleEscapedException();

  TExceptionPresenter ExceptionPresenter_;
  std::atomic<bool> Terminating_{false};
};

}  // namespace kamvor
