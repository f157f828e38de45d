// The device setup window: edits "setup.cfg" on a recorder card (frame size,
// the recorder clock's time zone, G-sensor sensitivity). The bytes go through
// SetupCfg; the card is known by its mount point, and the list follows mounts
// while the window is open.
#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

#include "tools/UnitSetupCfg.h"

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace kamvor {

class TFormSetupDevice : public QDialog {
 public:
  explicit TFormSetupDevice(QWidget* Parent = nullptr);

  std::string ConfigPath;
  std::string Config;  // the file's bytes; empty when none is loaded

  QComboBox* ComboBoxDevice = nullptr;
  QComboBox* ComboBoxFrameSize = nullptr;
  QComboBox* ComboBoxTimeZone = nullptr;
  QSlider* GSensorX = nullptr;
  QSlider* GSensorY = nullptr;
  QSlider* GSensorZ = nullptr;
  QLabel* LabelX = nullptr;
  QLabel* LabelY = nullptr;
  QLabel* LabelZ = nullptr;
  QLabel* LabelXCaption = nullptr;
  QLabel* LabelYCaption = nullptr;
  QLabel* LabelZCaption = nullptr;
  QLabel* LabelDevice = nullptr;
  QLabel* LabelFrameSize = nullptr;
  QLabel* LabelTimeZone = nullptr;
  QLabel* LabelGSensor = nullptr;
  QFrame* Bevel1 = nullptr;
  QLabel* Image1 = nullptr;
  QPushButton* ButtonWrite = nullptr;
  QPushButton* ButtonCancel = nullptr;
  QTimer* TimerCards = nullptr;  // re-reads the mounts while the window is shown

  // Replaceable for tests: a Yes/No question, a message, the custom code input
  // (nothing when cancelled).
  std::function<bool(const QString&)> Ask;
  std::function<void(const QString&)> ShowMessage;
  std::function<std::optional<int>(const QString& Title, const QString& Prompt, int Value)> AskCode;

  void ApplyLanguage();
  void SetEditorsEnabled(bool Enabled);
  void FormShow();
  // The user picked a card.
  void ComboBoxDeviceChange();
  // ByUser: the user chose the item (the custom item then asks for the code).
  void ComboBoxFrameSizeChange(bool ByUser);
  void GSensorXChange();
  void ButtonWriteClick();
  void ButtonCancelClick();
  // Rebuilds the card list from the mounts; the chosen card stays chosen.
  void RefreshCards(bool FirstTime);
  // The chosen card's mount point; '' when none.
  std::string ChosenCard() const;

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

 private:
  bool Answer(const QString& Question);
  void Message(const QString& Text);
  void ShowFields();
  QString CustomText() const;

  SetupCfg::TFile File_;  // what was read, for the change check before writing
  std::string Chosen_;    // mount point of the card the editors belong to
  bool CardPresent_ = false;
};

}  // namespace kamvor
