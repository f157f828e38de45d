// The cutting window: the A-B selection of the loaded row saved as one MOV
// without re-encoding, with a DOD side file holding the track of the same span.
//
// The main window fills StartPos, FinishPos, Item and Tracks and runs it
// modally; WrittenFile() then names the complete file written (empty when
// none). The cut runs on a worker thread that reads only what Start copied;
// Cancel, Esc and closing set a flag the worker reads every 16 samples.
#pragma once

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gps/UnitMovingInfo.h"
#include "recordings/UnitFileManager.h"
#include "recordings/UnitMovCut.h"
#include "tools/UnitCroppingPlan.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kamvor {

class TFormCropping : public QDialog {
 public:
  TFormCropping();
  ~TFormCropping() override;

  // Given by the main window before the run.
  Extended StartPos = 0, FinishPos = 0;
  TFileItem Item;
  std::vector<const TMovingInfo*> Tracks;  // per part, null for none; borrowed until Start copies them

  TDateTime StartTime = 0, FinishTime = 0;
  std::string CurrentFile;

  QLineEdit* EditFileName = nullptr;
  QToolButton* SpeedButtonSelectFile = nullptr;
  QLineEdit* EditStart = nullptr;
  QLineEdit* EditFinish = nullptr;
  QLabel* LabelFileCaption = nullptr;
  QLabel* LabelStartCaption = nullptr;
  QLabel* LabelFinishCaption = nullptr;
  QLabel* LabelFile = nullptr;
  QLabel* LabelStart = nullptr;
  QLabel* LabelFinish = nullptr;
  QCheckBox* CheckBoxVideo = nullptr;
  QCheckBox* CheckBoxAudio = nullptr;
  QCheckBox* CheckBoxMeta = nullptr;
  QLabel* LabelTimePos = nullptr;
  QLabel* LabelCurrentAction = nullptr;
  QLabel* LabelCurrentFile = nullptr;
  QPushButton* ButtonStart = nullptr;
  QPushButton* ButtonCancel = nullptr;

  // Replaceable for tests: the save dialog (returns the chosen name, empty
  // when cancelled), a Yes/No question and a message.
  std::function<QString(const QString& Current)> ChooseFile;
  std::function<bool(const QString& Text)> Ask;
  std::function<void(const QString& Text)> ShowMessage;
  // Runs on the worker at every progress step (tests slow the cut with it).
  std::function<void(std::size_t Part, Extended Progress)> OnWorkerStep;

  // Shows the window modally over Owner; returns when it is closed.
  void RunModal(QWidget* Owner);
  std::string WrittenFile() const { return Written; }
  bool Running() const { return Worker.joinable(); }
  void ApplyLanguage();

  void FormShow();
  void FormResize();
  void EditFinishChange();
  void SpeedButtonSelectFileClick();
  void ButtonStartClick();
  void ButtonCancelClick();
  bool ReportProgress(Extended Time, Extended Progress);
  void SetEditing(bool Enabled);
  QString GroupPosToTimeStr(Extended GroupPos) const;
  // Esc, Cancel and closing: the cut stops and nothing is opened.
  void reject() override;

 protected:
  void showEvent(QShowEvent* E) override;
  void resizeEvent(QResizeEvent* E) override;
  void closeEvent(QCloseEvent* E) override;

 private:
  void StopWorker();
  void CutFinished(const TCutResult& Result, const std::string& Output);
  void SetAction(const char* Key);

  std::thread Worker;
  std::atomic<bool> Cancel{false};
  std::string Written;
  std::string Confirmed;  // the name the save dialog asked about
  bool Shown = false;
};

}  // namespace kamvor
