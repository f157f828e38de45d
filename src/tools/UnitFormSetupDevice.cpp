/*
 * Shows the recorder settings found on a card and writes them back. Config is the working copy of
 * the file's bytes; while it is empty there is nothing to edit and the editors stay disabled.
 * Showing the window lists the cards, and choosing one loads its file into Config, which
 * ShowFields spreads over the controls. A frame size goes into Config as soon as it is chosen,
 * while the time zone and the sliders are read only on writing. A timer keeps the list in step
 * with the mounts, and Chosen_ remembers the card even while it is out.
 */
#include "tools/UnitFormSetupDevice.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/UnitTranslate.h"

namespace kamvor {

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// The window's small picture: a recorder with its card slot.
QPixmap RecorderPicture() {
  QPixmap pm(50, 23);
  // A new pixmap holds undefined pixels, so it is cleared first; transparent lets the window
  // colour show around the drawing.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(60, 60, 60), 1.5));
  p.setBrush(QColor(90, 90, 100));
  p.drawRoundedRect(QRectF(1, 3, 36, 18), 3, 3);
  p.setBrush(QColor(30, 30, 40));
  p.drawEllipse(QRectF(6, 6, 12, 12));
  p.setBrush(QColor(120, 170, 230));
  p.drawEllipse(QRectF(9, 9, 6, 6));
  p.setBrush(QColor(40, 110, 200));
  p.drawRect(QRectF(40, 6, 8, 12));
  return pm;
}

// One G-sensor axis in whole steps from 0 to GSensorMax. The page step is 1, so a click beside the
// handle moves it one step too. It starts disabled, and SetEditorsEnabled opens it once there are
// bytes to edit.
QSlider* Slider(QWidget* Parent, const char* Name) {
  auto* s = new QSlider(Qt::Horizontal, Parent);
  s->setObjectName(Name);
  s->setRange(0, SetupCfg::GSensorMax);
  s->setPageStep(1);
  s->setTickPosition(QSlider::TicksBelow);
  s->setTickInterval(1);
  s->setMinimumWidth(160);
  s->setEnabled(false);
  return s;
}

QLabel* Label(QWidget* Parent, const char* Name, const QString& Text = {}) {
  auto* l = new QLabel(Text, Parent);
  l->setObjectName(Name);
  return l;
}

}  // namespace

TFormSetupDevice::TFormSetupDevice(QWidget* Parent) : QDialog(Parent) {
  setObjectName("TFormSetupDevice");
  // Not modal, so the rest of the program stays usable while the window is open.
  setModal(false);
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

  Image1 = Label(this, "Image1");
  Image1->setPixmap(RecorderPicture());
  LabelDevice = Label(this, "LabelDevice");
  ComboBoxDevice = new QComboBox(this);
  ComboBoxDevice->setObjectName("ComboBoxDevice");
  ComboBoxDevice->setMinimumWidth(340);
  ComboBoxDevice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  Bevel1 = new QFrame(this);
  Bevel1->setObjectName("Bevel1");
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);

  LabelFrameSize = Label(this, "LabelFrameSize");
  ComboBoxFrameSize = new QComboBox(this);
  ComboBoxFrameSize->setObjectName("ComboBoxFrameSize");
  ComboBoxFrameSize->setFont(fixed);
  // The item index is the index into kPresets, and the custom item comes after the presets.
  // ComboBoxFrameSizeChange relies on this order to tell a preset from a custom code.
  for (const SetupCfg::TPreset& p : SetupCfg::kPresets) ComboBoxFrameSize->addItem(QString::fromUtf8(p.Caption));
  // Only a placeholder: ApplyLanguage replaces it through CustomItem, so the item has to exist
  // before that call.
  ComboBoxFrameSize->addItem("< Custom >");
  ComboBoxFrameSize->setEnabled(false);

  LabelTimeZone = Label(this, "LabelTimeZone");
  ComboBoxTimeZone = new QComboBox(this);
  ComboBoxTimeZone->setObjectName("ComboBoxTimeZone");
  ComboBoxTimeZone->setFont(fixed);
  // The item index is the zone index that Interpret returns and Apply takes, so the list must not
  // be sorted or filtered.
  for (int i = 0; i < SetupCfg::ZoneCount; ++i) ComboBoxTimeZone->addItem(Q(SetupCfg::ZoneCaption(i)));
  ComboBoxTimeZone->setEnabled(false);

  LabelGSensor = Label(this, "LabelGSensor");
  LabelGSensor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  GSensorX = Slider(this, "GSensorX");
  GSensorY = Slider(this, "GSensorY");
  GSensorZ = Slider(this, "GSensorZ");
  LabelXCaption = Label(this, "LabelXCaption", "X");
  LabelYCaption = Label(this, "LabelYCaption", "Y");
  LabelZCaption = Label(this, "LabelZCaption", "Z");
  LabelX = Label(this, "LabelX", "0");
  LabelY = Label(this, "LabelY", "0");
  LabelZ = Label(this, "LabelZ", "0");

  ButtonWrite = new QPushButton(this);
  ButtonWrite->setObjectName("ButtonWrite");
  ButtonWrite->setDefault(true);
  ButtonWrite->setEnabled(false);
  ButtonCancel = new QPushButton(this);
  ButtonCancel->setObjectName("ButtonCancel");
  ButtonCancel->setAutoDefault(false);

  // Captions right-aligned beside their controls, 5 px apart.
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(5);
  grid->setVerticalSpacing(8);
  const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
  grid->addWidget(Image1, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  grid->addWidget(LabelDevice, 0, 1, right);
  grid->addWidget(ComboBoxDevice, 0, 2, 1, 3);
  grid->addWidget(Bevel1, 1, 0, 1, 5);
  grid->addWidget(LabelFrameSize, 2, 0, 1, 2, right);
  grid->addWidget(ComboBoxFrameSize, 2, 2, 1, 3);
  grid->addWidget(LabelTimeZone, 3, 0, 1, 2, right);
  grid->addWidget(ComboBoxTimeZone, 3, 2, 1, 3, Qt::AlignLeft);
  grid->addWidget(LabelGSensor, 4, 0, 3, 1, right);  // centred on the Y row
  grid->addWidget(LabelXCaption, 4, 1, right);
  grid->addWidget(GSensorX, 4, 2, 1, 2);
  grid->addWidget(LabelX, 4, 4);
  grid->addWidget(LabelYCaption, 5, 1, right);
  grid->addWidget(GSensorY, 5, 2, 1, 2);
  grid->addWidget(LabelY, 5, 4);
  grid->addWidget(LabelZCaption, 6, 1, right);
  grid->addWidget(GSensorZ, 6, 2, 1, 2);
  grid->addWidget(LabelZ, 6, 4);
  grid->setColumnMinimumWidth(0, 60);
  grid->setColumnMinimumWidth(4, 20);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ButtonWrite);
  buttons->addWidget(ButtonCancel);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(10, 10, 10, 10);
  box->addLayout(grid);
  box->addSpacing(6);
  box->addLayout(buttons);
  box->setSizeConstraint(QLayout::SetFixedSize);  // sizes itself to its contents

  TimerCards = new QTimer(this);
  TimerCards->setObjectName("TimerCards");
  TimerCards->setInterval(1000);

  // activated: only the user's choice, so loading a file never opens the input box.
  connect(ComboBoxDevice, &QComboBox::activated, this, [this] { ComboBoxDeviceChange(); });
  connect(ComboBoxFrameSize, &QComboBox::activated, this, [this] { ComboBoxFrameSizeChange(true); });
  // The three sliders share one handler, which rewrites the three numbers whichever slider moved.
  for (QSlider* s : {GSensorX, GSensorY, GSensorZ})
    connect(s, &QSlider::valueChanged, this, [this] { GSensorXChange(); });
  connect(ButtonWrite, &QPushButton::clicked, this, [this] { ButtonWriteClick(); });
  connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
  // Ticks pass false, so they never pick a card on their own; only the first fill after showing
  // does.
  connect(TimerCards, &QTimer::timeout, this, [this] { RefreshCards(false); });
  // Comes last because it writes into the labels, the buttons and the custom item made above.
  ApplyLanguage();
}

void TFormSetupDevice::ApplyLanguage() {
  setWindowTitle(Q(Translate("SetupDevice_Title")));
  LabelDevice->setText(Q(Translate("SetupDevice_Device") + ":"));
  LabelFrameSize->setText(Q(Translate("PictureSize") + ":"));
  LabelTimeZone->setText(Q(Translate("SetupDevice_TimeZone") + ":"));
  LabelGSensor->setText(Q(Translate("SetupDevice_GSensor")));
  ButtonWrite->setText(Q(Translate("SetupDevice_BtnWrite")));
  ButtonCancel->setText(Q(Translate("Cancel")));
  // The caption includes the current code, so it is rebuilt from Config and not just translated.
  ComboBoxFrameSize->setItemText(SetupCfg::CustomItem, CustomText());
}

// The custom item's caption, with the current frame size code in brackets when a file is loaded.
// The size is checked before byte 6 is read. The cast to unsigned char matters where char is
// signed: a stored 200 would otherwise be shown as -56.
QString TFormSetupDevice::CustomText() const {
  const std::string base = Translate("SetupDevice_OtherSize");
  if (Config.size() < SetupCfg::MinSize) return Q(base);
  return Q(base + " (" + std::to_string(static_cast<unsigned char>(Config[6])) + ")");
}

void TFormSetupDevice::SetEditorsEnabled(bool Enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{ComboBoxFrameSize, ComboBoxTimeZone, GSensorX, GSensorY,
                                                     GSensorZ, ButtonWrite})
    w->setEnabled(Enabled);
}

void TFormSetupDevice::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FormShow();
}

void TFormSetupDevice::hideEvent(QHideEvent* Event) {
  // A hidden window does not poll the mounts; FormShow starts the timer again.
  TimerCards->stop();
  QDialog::hideEvent(Event);
}

// Starts afresh: the bytes, the path and the chosen card of the last showing are dropped before
// the cards are listed. RefreshCards may load a lone card at once and ask a question about it, so
// the window is placed before that and the timer starts after it.
void TFormSetupDevice::FormShow() {
  SetEditorsEnabled(false);
  Config.clear();
  ConfigPath.clear();
  Chosen_.clear();
  ComboBoxDevice->clear();
  if (parentWidget()) {
    const QRect m = parentWidget()->window()->frameGeometry();
    // The size is settled first, since the centring below uses width and height.
    adjustSize();
    move(m.center() - QPoint(width() / 2, height() / 2));
  }
  RefreshCards(true);
  // Repeated on showing to pick up a changed language, and after the card list so that the custom
  // caption matches the Config just loaded or cleared.
  ApplyLanguage();
  TimerCards->start();
}

std::string TFormSetupDevice::ChosenCard() const {
  const int i = ComboBoxDevice->currentIndex();
  // The mount point is kept as the item's data; the visible text also has the size and free space,
  // so it cannot identify a card.
  return i < 0 ? std::string() : ComboBoxDevice->itemData(i).toString().toStdString();
}

void TFormSetupDevice::RefreshCards(bool FirstTime) {
  const std::vector<SetupCfg::TCard> cards = SetupCfg::ListCards();
  QStringList texts, points;
  for (const SetupCfg::TCard& c : cards) {
    texts << Q(SetupCfg::CardText(c, Translate("Gb"), Translate("disk_free")));
    points << Q(c.MountPoint);
  }
  QStringList oldTexts;
  for (int i = 0; i < ComboBoxDevice->count(); ++i) oldTexts << ComboBoxDevice->itemText(i);
  // The list is rebuilt only when a text differs, so an unchanged list is left alone under the
  // user's hand. The first call rebuilds regardless.
  if (texts != oldTexts || FirstTime) {
    const QString chosen = Q(Chosen_);
    ComboBoxDevice->blockSignals(true);
    ComboBoxDevice->clear();
    for (int i = 0; i < texts.size(); ++i) ComboBoxDevice->addItem(texts[i], points[i]);
    // A chosen card that is gone gives indexOf -1, which leaves nothing selected, but Chosen_ is
    // kept, so the card is selected again when its mount point returns.
    ComboBoxDevice->setCurrentIndex(chosen.isEmpty() ? -1 : points.indexOf(chosen));
    ComboBoxDevice->blockSignals(false);
  }
  // Acts only when the card comes or goes, not on each tick. Pulling it disables the editors and
  // leaves Config alone; on its return they open again if Config has bytes.
  const bool present = !Chosen_.empty() && ComboBoxDevice->currentIndex() >= 0;
  if (!Chosen_.empty() && present != CardPresent_) {
    // A card pulled keeps its edits here; the editors wait for it to come back.
    CardPresent_ = present;
    SetEditorsEnabled(present && !Config.empty());
  }
  // With a single card there is nothing to choose, so it is loaded at once. The handler is called
  // directly because setCurrentIndex does not emit activated.
  if (FirstTime && cards.size() == 1) {
    ComboBoxDevice->setCurrentIndex(0);
    ComboBoxDeviceChange();
  }
}

// Makes the picked card the one being edited, dropping the previous card's unsaved edits. Bytes
// come from the card's file or, if the user agrees, from DefaultConfig. If neither gives any, the
// card stays chosen with its editors disabled.
void TFormSetupDevice::ComboBoxDeviceChange() {
  const int i = ComboBoxDevice->currentIndex();
  Config.clear();
  Chosen_ = ChosenCard();
  CardPresent_ = !Chosen_.empty();
  if (i < 0 || Chosen_.empty()) {
    SetEditorsEnabled(false);
    return;
  }
  // Kept whole, not just its bytes: ButtonWriteClick needs it for the change check and for saving.
  File_ = SetupCfg::Load(Chosen_);
  ConfigPath = File_.Path;
  if (File_.State == SetupCfg::TState::Loaded) Config = File_.Bytes;
  if (Config.empty()) {
    QString q = ComboBoxDevice->itemText(i) + "\n\n";
    // A file that exists but is unsuitable gets an extra paragraph, so the user knows it is not
    // simply missing before accepting the defaults.
    if (File_.State == SetupCfg::TState::Unsuitable) q += Q(Translate("SetupDevice_NotConfig")) + "\n\n";
    q += Q(Translate("SetupDevice_NoConfig"));
    if (Answer(q)) Config = SetupCfg::DefaultConfig();
  }
  if (Config.empty()) {
    SetEditorsEnabled(false);
    // Config is empty now, so this removes the previous card's code from the custom caption.
    ComboBoxFrameSize->setItemText(SetupCfg::CustomItem, CustomText());
    return;
  }
  SetEditorsEnabled(true);
  ShowFields();
}

// Fills the controls from Config. The frame item is set before ComboBoxFrameSizeChange, which
// reads the current index; false keeps the code input from opening when a file with a custom size
// is loaded.
void TFormSetupDevice::ShowFields() {
  const SetupCfg::TFields f = SetupCfg::Interpret(Config);
  ComboBoxFrameSize->setCurrentIndex(f.FrameItem);
  ComboBoxFrameSizeChange(false);
  ComboBoxTimeZone->setCurrentIndex(f.ZoneItem);
  for (int k = 0; k < 3; ++k) (k == 0 ? GSensorX : k == 1 ? GSensorY : GSensorZ)->setValue(f.GSensor[k]);
  // A slider set to the value it already has emits no valueChanged, so the numbers are refreshed
  // explicitly.
  GSensorXChange();
}

// Puts the chosen frame size into byte 6 of Config. A preset writes its code; the custom item asks
// for one if the user chose it and otherwise leaves the byte as loaded. For example, entering 200
// stores that byte, and the caption then ends in "(200)".
void TFormSetupDevice::ComboBoxFrameSizeChange(bool ByUser) {
  const int item = ComboBoxFrameSize->currentIndex();
  if (item < 0 || Config.size() < SetupCfg::MinSize) return;
  if (item < SetupCfg::PresetCount) {
    Config[6] = static_cast<char>(SetupCfg::kPresets[item].Code);
  } else if (ByUser) {
    const QString title = LabelFrameSize->text() + " " + ComboBoxFrameSize->itemText(item);
    const QString prompt = Q(Translate("SetupDevice_EnterOther") + ":");
    const int current = static_cast<unsigned char>(Config[6]);
    std::optional<int> code;
    if (AskCode) {
      code = AskCode(title, prompt, current);
    } else {
      bool ok = false;
      const int v = QInputDialog::getInt(this, title, prompt, current, 0, 255, 1, &ok);
      if (ok) code = v;
    }
    // Cancel keeps the code; the input only takes 0..255.
    if (code && *code >= 0 && *code <= 255) Config[6] = static_cast<char>(*code);
  }
  // Needed after a preset as well, since the caption shows byte 6 whichever item is current.
  ComboBoxFrameSize->setItemText(SetupCfg::CustomItem, CustomText());
  if (ComboBoxFrameSize->currentIndex() < 0) ComboBoxFrameSize->setCurrentIndex(SetupCfg::CustomItem);
}

void TFormSetupDevice::GSensorXChange() {
  LabelX->setText(QString::number(GSensorX->value()));
  LabelY->setText(QString::number(GSensorY->value()));
  LabelZ->setText(QString::number(GSensorZ->value()));
}

void TFormSetupDevice::ButtonWriteClick() {
  if (ComboBoxFrameSize->currentIndex() < 0) {
    Message(LabelFrameSize->text());
    return;
  }
  if (Config.size() < SetupCfg::MinSize) return;
  // Starts from the fields as read and replaces those on show. A custom frame code has no control
  // of its own; it is already in byte 6 of Config.
  SetupCfg::TFields f = SetupCfg::Interpret(Config);
  f.FrameItem = ComboBoxFrameSize->currentIndex();
  f.ZoneItem = ComboBoxTimeZone->currentIndex();
  f.GSensor[0] = GSensorX->value();
  f.GSensor[1] = GSensorY->value();
  f.GSensor[2] = GSensorZ->value();
  // Apply works on a copy, so a refused or failed save leaves Config as it was.
  std::string bytes = Config;
  SetupCfg::Apply(bytes, f);
  const QString card = ComboBoxDevice->currentIndex() >= 0 ? ComboBoxDevice->currentText() : Q(Chosen_);
  // The file is compared with what was loaded, so changes made by something else meanwhile are
  // overwritten only after a Yes. On No the window stays open with its edits.
  if (SetupCfg::ChangedOnDisk(File_) && !Answer(card + "\n\n" + Q(Translate("SetupDevice_Changed")))) return;
  try {
    SetupCfg::Save(File_, bytes);
  } catch (const std::exception& e) {
    // The edits stay in the window; the old file is untouched.
    Message(card + "\n\n" + QString::fromStdString(e.what()));
    return;
  }
  Config = bytes;
  Message("Ok");
  close();
}

void TFormSetupDevice::ButtonCancelClick() { close(); }

// True only for Yes. The Ask hook, when set, replaces the box. Plain text format shows a card name
// containing markup characters literally.
bool TFormSetupDevice::Answer(const QString& Question) {
  if (Ask) return Ask(Question);
  QMessageBox box(QMessageBox::Question, windowTitle(), Question, QMessageBox::Yes | QMessageBox::No, this);
  box.setTextFormat(Qt::PlainText);
  return box.exec() == QMessageBox::Yes;
}

void TFormSetupDevice::Message(const QString& Text) {
  if (ShowMessage) return ShowMessage(Text);
  QMessageBox box(QMessageBox::Information, windowTitle(), Text, QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace kamvor
