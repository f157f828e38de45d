/*
 * Presents exception reports through Qt along two paths, both ending in a modal box run by the
 * event loop of the application's thread. Reports held by ShowMesThread() get there through a
 * wakeup that queues a call, while an exception leaving an event handler is caught in notify,
 * reported and queued as a second box with its call stack. InstallReportBox does nothing without
 * an application object. The report thread is stopped both on aboutToQuit and from the
 * application's destructor.
 */
#include "foundation/UnitExceptionQt.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>

#include <cstdio>

namespace kamvor {

std::unique_ptr<QMessageBox> MakeReportBox(const std::string& Text, QWidget* Parent) {
  auto box = std::make_unique<QMessageBox>(Parent);
  box->setWindowTitle(QGuiApplication::applicationDisplayName());
  box->setTextFormat(Qt::PlainText);
  box->setText(QString::fromStdString(Text));
  box->setStandardButtons(QMessageBox::Ok);
  box->setIcon(QMessageBox::NoIcon);
  return box;
}

void ShowReportBox(const std::string& Text) { MakeReportBox(Text)->exec(); }

void InstallReportBox(TShowMesThread::TPresenter Presenter) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  ShowMesThread().SetPresenter(Presenter ? std::move(Presenter) : TShowMesThread::TPresenter(ShowReportBox));
  // The stored wakeup can outlive the application object; the guarded pointer then reads null and
  // nothing is posted.
  QPointer<QCoreApplication> target(app);
  ShowMesThread().SetWakeup([target] {
    if (QCoreApplication* a = target.data())
      QMetaObject::invokeMethod(a, [] { ShowMesThread().ShowPendingText(); }, Qt::QueuedConnection);
  });
  QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { UninstallReportBox(); });
}

void UninstallReportBox() { ShowMesThread().Stop(); }

std::string ApplicationExceptionText(const std::string& Message, const std::string& CallStack) {
  return "Exception\n\n" + Message + "\n\n" + CallStack;
}

TKamvorApplication::TKamvorApplication(int& argc, char** argv)
    : QApplication(argc, argv), ExceptionPresenter_(ShowReportBox) {}

TKamvorApplication::~TKamvorApplication() { UninstallReportBox(); }

void TKamvorApplication::SetExceptionPresenter(TExceptionPresenter Presenter) {
  ExceptionPresenter_ = Presenter ? std::move(Presenter) : TExceptionPresenter(ShowReportBox);
}

bool TKamvorApplication::notify(QObject* Receiver, QEvent* Event) {
  // Qt's event loop does not support exceptions passing through it, so they end here and the event
  // counts as not handled.
  try {
    return QApplication::notify(Receiver, Event);
  } catch (...) {
    HandleEscapedException();
    return false;
  }
}

void TKamvorApplication::HandleEscapedException() {
  try {
    const std::string cls = CurrentExceptionClassName();
    const bool shown = cls != "EDirectShowException" && !Terminating();
    if (IsIgnoredExceptionClass(cls) || !shown) {
      // Nothing for the user, but a developer sees it.
      std::string text = CurrentExceptionReport(0, false);
      std::fprintf(stderr, "Exception escaped an event handler (not shown):\n%s\n", text.c_str());
    }
    ReportCaughtException();
    if (!shown) return;

    std::uintptr_t address = 0;
    std::vector<std::uintptr_t> frames;
    // With no recorded throw site, the stack at this point stands in: its first frame becomes the
    // address, the rest the callers.
    if (!CurrentThrowSite(address, frames)) {
      frames = CaptureCallStack(1);
      if (!frames.empty()) {
        address = frames.front();
        frames.erase(frames.begin());
      }
    }
    // Built now, because the current exception is gone by the time the queued call runs.
    std::string text = ApplicationExceptionText(CurrentExceptionMessage(), CallStackText(address, frames));
    // The call runs later: the object may have been destroyed or the program begun to end, so both
    // are tested again there.
    QPointer<TKamvorApplication> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, text] {
          if (self && !self->Terminating() && self->ExceptionPresenter_) self->ExceptionPresenter_(text);
        },
        Qt::QueuedConnection);
  } catch (...) {
    // The handler itself never lets anything out.
  }
}

}  // namespace kamvor
