// The copy window: asks for the target folder, runs one TFormCopyThread and
// shows its progress. One window a job; the caller creates it with
// WA_DeleteOnClose, calls StartCopy and closes it when it is not visible
// afterwards (the folder was not accepted). Closing it stops the copy and
// joins the thread, so quitting the program stops every copy.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "recordings/UnitFileManager.h"
#include "tools/UnitFormCopyThread.h"

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kamvor {

class TFormCopy : public QWidget {
  Q_OBJECT
 public:
  TFormCopy();
  ~TFormCopy() override;

  void StartCopy(const TFileItem& Job);

  // Shows a file in the file manager; the player sets its desktop adapter.
  // Without one the folder is opened.
  static std::function<void(const std::string& FileName)> OpenFileManager;
  // For tests: called on the copy thread after each step (throttling).
  static std::function<void(std::int64_t DoneBytes)> OnCopyStep;
  // The clock of the elapsed time; tests inject one.
  std::function<TCopyClock::TClock::time_point()> Now = [] { return TCopyClock::TClock::now(); };

  std::unique_ptr<TFormCopyThread> Thread;
  TCopyClock Clock;  // StartTime and PauseStart

  QLabel* LabelFileCaption = nullptr;
  QLabel* LabelFile = nullptr;
  QLabel* LabelSizeCaption = nullptr;
  QLabel* LabelSize = nullptr;
  QLabel* LabelTimeCaption = nullptr;
  QLabel* LabelTime = nullptr;
  QLabel* LabelSpeedCaption = nullptr;
  QLabel* LabelSpeed = nullptr;
  QLabel* LabelRemainCaption = nullptr;
  QLabel* LabelRemain = nullptr;
  QPushButton* ButtonOpenFolder = nullptr;
  QPushButton* ButtonPause = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QTimer* Timer = nullptr;
  // The replace question or error being shown, if any.
  QMessageBox* Question = nullptr;

  void FormCreate();
  void FormResize();
  void FormClose();
  void TimerTimer();
  void ButtonOpenFolderClick();
  void ButtonPauseClick();

 protected:
  void closeEvent(QCloseEvent* E) override;
  void resizeEvent(QResizeEvent* E) override;

 private:
  void ApplyTexts();
  void Ask(const std::string& Text, bool Question);
  std::string Folder;
  bool Done = false;
  int ResumeTicket = 0;
};

}  // namespace kamvor
