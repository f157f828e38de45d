/*
 * Lets the user adjust a cut range as two numbers, checks the job, and runs the cut in the
 * background while showing its progress. The fields feed EditFinishChange, which keeps StartPos,
 * FinishPos and the shown times in step with the text. Start packs these into a TCutJob, asks its
 * questions, and hands the job to a thread running CutToFile. The thread touches no widget: it
 * queues small functions to the GUI thread, the last of which calls CutFinished. The atomic Cancel
 * flag goes the other way, and must be set before StopWorker joins if the cut is to end early.
 */
#include "tools/UnitFormCropping.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

#include "foundation/UnitReg.h"
#include "foundation/UnitTranslate.h"
#include "player/UnitBitmaps.h"
#include "player/UnitPlayback.h"

namespace kamvor {

namespace {

QString Tr(const char* Key) { return QString::fromStdString(Translate(Key)); }
QString Q(const std::string& S) { return QString::fromStdString(S); }

// Gives an empty text for zero or a negative time; the negated test also catches NaN, which would
// pass a plain T <= 0.
QString DateTimeText(TDateTime T) {
  if (!(T > 0)) return {};
  TDateTimeParts p = DecodeDateTime(T);
  return QLocale().toString(QDate(p.Year, p.Month, p.Day), QLocale::ShortFormat) + " " + Q(LocaleTimeText(T));
}

// Compares device and inode instead of names, so a link or a differently written path to the same
// file still matches. A file that cannot be examined, such as an output not created yet, matches
// nothing.
bool SameFile(const std::string& A, const std::string& B) {
  struct stat x {}, y {};
  return ::stat(A.c_str(), &x) == 0 && ::stat(B.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// What the worker owns: copies made at Start, so it never reads the main window.
struct TCutJob {
  TFileItem Item;
  std::vector<TCropPart> Plan;
  // Parts[k] comes from Plan[PlanIndex[k]]. Parts and PlanIndex must shrink together when a part
  // is dropped, while Plan stays whole.
  std::vector<std::size_t> PlanIndex;
  std::vector<TCutPart> Parts;
  // Indexed like the parts of Item, null where a part has no track; left empty when no side file
  // is written.
  std::vector<std::unique_ptr<TMovingInfo>> Tracks;
  std::string Output;
  TCutOptions Options;
};

}  // namespace

TFormCropping::TFormCropping() : QDialog(nullptr) {
  setObjectName("TFormCropping");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  auto* grid = new QGridLayout;
  LabelFileCaption = new QLabel;
  LabelStartCaption = new QLabel;
  LabelFinishCaption = new QLabel;
  LabelFile = new QLabel;
  LabelStart = new QLabel;
  LabelFinish = new QLabel;
  EditFileName = new QLineEdit;
  EditFileName->setObjectName("EditFileName");
  SpeedButtonSelectFile = new QToolButton;
  SpeedButtonSelectFile->setObjectName("SpeedButtonSelectFile");
  SpeedButtonSelectFile->setText(QStringLiteral("..."));
  EditStart = new QLineEdit(QStringLiteral("0.000000"));
  EditStart->setObjectName("EditStart");
  EditFinish = new QLineEdit(QStringLiteral("1.000000"));
  EditFinish->setObjectName("EditFinish");
  for (QLabel* l : {LabelFileCaption, LabelStartCaption, LabelFinishCaption})
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  for (QLabel* l : {LabelFile, LabelStart, LabelFinish, LabelFileCaption, LabelStartCaption, LabelFinishCaption})
    l->setTextFormat(Qt::PlainText);
  grid->addWidget(LabelFileCaption, 0, 0);
  grid->addWidget(LabelFile, 0, 1, 1, 3);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(EditFileName, 1);
  fileRow->addWidget(SpeedButtonSelectFile);
  grid->addLayout(fileRow, 1, 0, 1, 4);
  grid->addWidget(LabelStartCaption, 2, 0);
  grid->addWidget(EditStart, 2, 1);
  grid->addWidget(LabelStart, 2, 2, 1, 2);
  grid->addWidget(LabelFinishCaption, 3, 0);
  grid->addWidget(EditFinish, 3, 1);
  grid->addWidget(LabelFinish, 3, 2, 1, 2);
  grid->setColumnStretch(3, 1);
  grid->setHorizontalSpacing(3);

  CheckBoxVideo = new QCheckBox;
  CheckBoxAudio = new QCheckBox;
  CheckBoxMeta = new QCheckBox;
  auto* checks = new QHBoxLayout;
  for (QCheckBox* c : {CheckBoxVideo, CheckBoxAudio, CheckBoxMeta}) {
    c->setChecked(true);
    checks->addWidget(c);
  }
  checks->addStretch(1);
  LabelTimePos = new QLabel(QStringLiteral("00:00:00"));
  LabelCurrentAction = new QLabel;
  LabelCurrentFile = new QLabel;
  LabelCurrentFile->setTextFormat(Qt::PlainText);
  LabelCurrentFile->setMinimumWidth(1);  // a long path must not widen the window
  ButtonStart = new QPushButton;
  ButtonStart->setObjectName("ButtonStart");
  ButtonStart->setDefault(true);
  ButtonCancel = new QPushButton;
  ButtonCancel->setObjectName("ButtonCancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ButtonStart);
  buttons->addSpacing(5);
  buttons->addWidget(ButtonCancel);
  buttons->addStretch(1);

  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(10, 10, 10, 10);
  top->addLayout(grid);
  top->addLayout(checks);
  top->addWidget(LabelTimePos);
  top->addWidget(LabelCurrentAction);
  top->addWidget(LabelCurrentFile);
  top->addLayout(buttons);
  setTabOrder(EditFileName, SpeedButtonSelectFile);
  setTabOrder(SpeedButtonSelectFile, EditStart);
  setTabOrder(EditStart, EditFinish);
  setTabOrder(EditFinish, CheckBoxVideo);
  setTabOrder(CheckBoxVideo, CheckBoxAudio);
  setTabOrder(CheckBoxAudio, CheckBoxMeta);
  setTabOrder(CheckBoxMeta, ButtonStart);
  setTabOrder(ButtonStart, ButtonCancel);

  // Connected only after the default texts and check marks are set, so no handler runs on a
  // half-built window.
  connect(EditStart, &QLineEdit::textChanged, this, [this] { EditFinishChange(); });
  connect(EditFinish, &QLineEdit::textChanged, this, [this] { EditFinishChange(); });
  connect(SpeedButtonSelectFile, &QToolButton::clicked, this, [this] { SpeedButtonSelectFileClick(); });
  connect(ButtonStart, &QPushButton::clicked, this, [this] { ButtonStartClick(); });
  connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
  // Start depends on these two boxes, as SetEditing shows; the third cannot make a cut possible
  // alone, so its changes need no handler. The boxes are disabled during a cut, so a click on them
  // cannot unlock the fields then.
  for (QCheckBox* c : {CheckBoxVideo, CheckBoxAudio})
    connect(c, &QCheckBox::toggled, this, [this] { SetEditing(true); });
  ApplyLanguage();
  resize(560, sizeHint().height());
}

// Destroying a std::thread that is still joinable ends the program, so the join has to come first.
TFormCropping::~TFormCropping() { StopWorker(); }

void TFormCropping::ApplyLanguage() {
  setWindowTitle(Tr("Cropping_Title"));
  ButtonStart->setText(Tr("Cropping_BtnStart"));
  ButtonCancel->setText(Tr("Cancel"));
  CheckBoxVideo->setText(Tr("Video"));
  CheckBoxAudio->setText(Tr("Audio"));
  CheckBoxMeta->setText(Tr("MetaInfo") + QStringLiteral(" (GPS, G-Sensor)"));
  LabelFileCaption->setText(Tr("File") + ":");
  LabelStartCaption->setText(Tr("Started") + ":");
  LabelFinishCaption->setText(Tr("Finished") + ":");
}

// Item, Tracks and the positions must be filled before this call, because exec() shows the window
// and showEvent fills the fields from them.
void TFormCropping::RunModal(QWidget* Owner) {
  Written.clear();
  // A name approved in an earlier run must not silence the replace question in this one.
  Confirmed.clear();
  Cancel = false;
  // A transient dialog of the main window, not a window above all others.
  if (Owner && parentWidget() != Owner) setParent(Owner, windowFlags());
  setWindowModality(Qt::WindowModal);
  exec();
  StopWorker();
  // The window lives beyond the main window's children (it is freed with the
  // other tool windows).
  setParent(nullptr, windowFlags());
}

void TFormCropping::showEvent(QShowEvent* E) {
  QDialog::showEvent(E);
  FormShow();
}

void TFormCropping::FormShow() {
  ApplyLanguage();
  LabelCurrentAction->clear();
  CurrentFile.clear();
  ReportProgress(0, 0);
  LabelFile->setText(Q(Item.Summary.Video.Name));
  // Each setText that changes a field runs EditFinishChange, which overwrites StartPos and
  // FinishPos from both fields. Without these copies the old finish text would replace the new
  // FinishPos before it was shown.
  const Extended a = StartPos, b = FinishPos;
  for (int k = 0; k < 2; ++k) {
    EditStart->setText(Q(FloatToStrDot(6, true, a)));
    EditFinish->setText(Q(FloatToStrDot(6, true, b)));
  }
  // Needed although the fields are connected: setText with an unchanged text sends no signal, and
  // the times of a new Item would then not be computed.
  EditFinishChange();
  std::string folder = ReadSetting("copyFolder", "");
  if (folder.empty()) folder = DefaultCopyFolder();
  // Uses StartTime and FinishTime, so it has to follow EditFinishChange.
  EditFileName->setText(Q(DefaultCropName(folder, Item.Summary.Video.Name, {StartTime, FinishTime},
                                          DisplayTimeShift.load(), LocaleTimeText)));
  SetEditing(true);
  // Only the width may change.
  adjustSize();
  setFixedHeight(sizeHint().height());
  setMinimumWidth(420);
  setMaximumWidth(QWIDGETSIZE_MAX);
  ButtonStart->setFocus();
  Shown = true;
}

void TFormCropping::resizeEvent(QResizeEvent* E) {
  QDialog::resizeEvent(E);
  FormResize();
}

void TFormCropping::FormResize() {
  // The layouts keep Start and Cancel centred 5 px apart and the name field
  // as wide as the room left of "...".
}

// Milliseconds become a fraction of a day: 5400000 / 86400000 = 0.0625, one and a half hours.
// Without parts the index passed is -1 instead of 0.
QString TFormCropping::GroupPosToTimeStr(Extended GroupPos) const {
  const std::int64_t ms = GroupPosToMs(Item, Item.PartCount() > 0 ? 0 : -1, GroupPos);
  return Q(LocaleTimeText(static_cast<TDateTime>(ms) / 86400000.0));
}

// Reads both fields whichever one changed, since the range is derived from the pair. It does not
// write the fields back, so it cannot trigger itself.
void TFormCropping::EditFinishChange() {
  TCropRange r = CropRangeFromEdits(EditStart->text().toStdString(), EditFinish->text().toStdString());
  StartPos = r.StartPos;
  FinishPos = r.FinishPos;
  TCropTimes t = CropTimesOf(Item, r);
  StartTime = t.Start;
  FinishTime = t.Finish;
  // The shift is added only for display; StartTime and FinishTime stay unshifted for the cut.
  const double shift = DisplayTimeShift.load();
  const QString gap = QStringLiteral(",     ");
  LabelStart->setText(Tr("VideoTime") + " " + GroupPosToTimeStr(StartPos) + gap + DateTimeText(StartTime + shift));
  LabelFinish->setText(Tr("VideoTime") + " " + GroupPosToTimeStr(FinishPos) + gap + DateTimeText(FinishTime + shift));
  // The length is converted as if it were a position counted from the start: 0.25 to 0.75 shows
  // the time at 0.5.
  LabelTimePos->setText(GroupPosToTimeStr(FinishPos - StartPos));
}

// The Cancel button is left alone, so a running cut can still be stopped. Text fields become
// read-only rather than disabled.
void TFormCropping::SetEditing(bool Enabled) {
  for (QLineEdit* e : {EditFileName, EditStart, EditFinish}) e->setReadOnly(!Enabled);
  for (QWidget* w : {static_cast<QWidget*>(CheckBoxVideo), static_cast<QWidget*>(CheckBoxAudio),
                     static_cast<QWidget*>(CheckBoxMeta), static_cast<QWidget*>(SpeedButtonSelectFile)})
    w->setEnabled(Enabled);
  // Nothing to cut without a kind of samples.
  ButtonStart->setEnabled(Enabled && (CheckBoxVideo->isChecked() || CheckBoxAudio->isChecked()));
}

void TFormCropping::SpeedButtonSelectFileClick() {
  QString chosen = ChooseFile ? ChooseFile(EditFileName->text())
                              : QFileDialog::getSaveFileName(this, Tr("Cropping_Title"), EditFileName->text(),
                                                             QStringLiteral("MOV files (*.mov *.MOV);;Any files (*)"));
  if (chosen.isEmpty()) return;
  EditFileName->setText(chosen);
  Confirmed = chosen.toStdString();  // the dialog asked before overwriting it
}

void TFormCropping::SetAction(const char* Key) { LabelCurrentAction->setText(Tr(Key) + QStringLiteral(" . . .")); }

// Time is in seconds, and a negative one leaves the time label as it is. Progress is a fraction:
// 0.257 is shown as 26%.
bool TFormCropping::ReportProgress(Extended Time, Extended Progress) {
  if (Time >= 0) LabelTimePos->setText(Q(LocaleTimeText(static_cast<TDateTime>(Time) / 86400)));
  LabelCurrentFile->setText(QString::number(std::lround(static_cast<double>(Progress) * 100)) + "% - " + Q(CurrentFile));
  return isVisible();
}

void TFormCropping::ButtonCancelClick() { reject(); }

// The flag is set before the join; in the other order the window would stay blocked until the
// whole cut was done.
void TFormCropping::reject() {
  Cancel = true;  // the worker stops at its next progress step
  Written.clear();
  StopWorker();
  QDialog::reject();
}

void TFormCropping::closeEvent(QCloseEvent* E) {
  Cancel = true;
  StopWorker();
  QDialog::closeEvent(E);
}

// Blocks the GUI thread until the worker returns and does not ask it to stop. Calling it again is
// harmless, as a joined thread is no longer joinable.
void TFormCropping::StopWorker() {
  if (Worker.joinable()) Worker.join();
}

void TFormCropping::ButtonStartClick() {
  // Running() stays true until the thread is joined, even when its function has already returned,
  // so a second start cannot overlap the first.
  if (Running() || !ButtonStart->isEnabled()) return;
  auto message = [this](const QString& text) {
    if (ShowMessage)
      ShowMessage(text);
    else {
      QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
      box.setTextFormat(Qt::PlainText);  // file names are not markup
      box.exec();
    }
  };
  auto ask = [this](const QString& text) {
    if (Ask) return Ask(text);
    QMessageBox box(QMessageBox::Question, windowTitle(), text, QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
  };
  const std::string name = EditFileName->text().trimmed().toStdString();
  const std::string folder = CropFolderOf(name);
  // Remembered before the checks below, so the folder is offered next time even if this cut is
  // refused.
  if (!folder.empty()) WriteSetting("copyFolder", folder);
  if (name.empty()) return;

  auto job = std::make_shared<TCutJob>();
  job->Item = Item;
  job->Plan = PlanCrop(Item, {StartPos, FinishPos});
  job->Parts = CutPartsOf(job->Plan, &job->PlanIndex);
  TCropNames names = CropNamesOf(name);
  job->Output = names.Output;

  // Every part the range touches is opened before anything is written.
  QString missing;
  std::vector<TCutPart> readable;
  std::vector<std::size_t> readableIndex;
  for (std::size_t k = 0; k < job->Parts.size(); ++k) {
    TMOVReader r(job->Parts[k].FileName, false);
    if (r.IsValid()) {
      readable.push_back(job->Parts[k]);
      readableIndex.push_back(job->PlanIndex[k]);
    } else {
      missing += "\n" + Q(job->Parts[k].FileName) + " (" + Q(r.Problem) + ")";
    }
  }
  // Asks only when something is left to cut; with no readable part the same list goes into the
  // message below.
  if (!missing.isEmpty() && !readable.empty() &&
      !ask(Tr("Cropping_Unreadable") + missing + "\n\n" + Tr("Cropping_CutWithout")))
    return;
  if (readable.empty()) {
    message(Tr("Cropping_NothingToCut") + missing);
    return;
  }
  // If the middle one of three parts is unreadable, PlanIndex goes from {0, 1, 2} to {0, 2}, and
  // the second remaining part still finds its caption in Plan[2].
  job->Parts = readable;
  job->PlanIndex = readableIndex;

  // Never over a source, and nothing replaced without asking.
  bool tracks = false;
  // Tracks may be shorter or longer than the part list, hence both bounds.
  for (std::size_t i = 0; i < Tracks.size() && i < Item.PartCount(); ++i) tracks = tracks || Tracks[i];
  const bool side = CheckBoxMeta->isChecked() && tracks;
  // Covers all parts of Item, also those outside the chosen range, because the output must not
  // destroy them either.
  std::vector<std::string> protectedFiles;
  for (std::size_t i = 0; i < Item.PartCount(); ++i)
    for (const std::string& f : {Item.Part(i).Video.FileName, Item.Part(i).Meta.FileName, Item.Part(i).GpsLog.FileName})
      if (!f.empty()) protectedFiles.push_back(f);
  for (const std::string& f : protectedFiles)
    if (SameFile(names.Output, f) || (side && SameFile(names.Side, f))) {
      message(QStringLiteral("\"") + Q(SameFile(names.Output, f) ? names.Output : names.Side) +
              "\" " + Tr("Cropping_IsSource"));
      return;
    }
  const bool outExists = FileExists(names.Output), sideExists = side && FileExists(names.Side);
  if (outExists || sideExists) {
    // The save dialog asked about one name only. An existing side file, or an output name that
    // differs from the chosen one, therefore still needs the question.
    const bool confirmed = outExists && !sideExists && Confirmed == names.Output;
    QString both = outExists && sideExists ? "\"" + Q(names.Output) + "\"\n\"" + Q(names.Side) + "\""
                                           : "\"" + Q(outExists ? names.Output : names.Side) + "\"";
    if (!confirmed && !ask(Tr("Cropping_Replace") + "\n" + both)) return;
  }

  // The tracks are copied here, on the GUI thread.
  if (side) {
    // Sized to the part count so that index i means the same part here and in Item; parts without
    // a track keep a null entry.
    job->Tracks.resize(Item.PartCount());
    for (std::size_t i = 0; i < Tracks.size() && i < Item.PartCount(); ++i)
      if (Tracks[i]) job->Tracks[i] = std::make_unique<TMovingInfo>(*Tracks[i]);
  }
  TCutOptions& o = job->Options;
  o.Video = CheckBoxVideo->isChecked();
  o.Audio = CheckBoxAudio->isChecked();
  o.Replace = true;  // asked above
  // Parts that failed to open were asked about and dropped above, so the list holds only those
  // that opened a moment ago.
  o.Unreadable = TUnreadablePart::Refuse;
  o.Protected = protectedFiles;
  o.FileTime = FinishTime > 0 ? FinishTime : 0;

  QPointer<TFormCropping> self(this);
  using Clock = std::chrono::steady_clock;
  // One second in the past, so the first progress step already exceeds the 100 ms limit and is
  // shown at once.
  auto last = std::make_shared<Clock::time_point>(Clock::now() - std::chrono::seconds(1));
  // The call must be queued, not blocking: the GUI thread may be waiting in StopWorker, and each
  // would wait for the other. Its context is qApp, which outlives the window, so the pointer is
  // tested when the call runs.
  auto post = [self](std::function<void(TFormCropping*)> F) {
    QMetaObject::invokeMethod(
        qApp, [self, F] { if (self) F(self); }, Qt::QueuedConnection);
  };
  const std::size_t count = job->Parts.size();
  std::vector<std::string> captions;
  for (std::size_t k = 0; k < count; ++k) captions.push_back(job->Plan[job->PlanIndex[k]].Caption);
  // Runs on the worker; returning false stops the cut. The plain this stays valid because the
  // destructor joins the thread. Cancel is read again at the end, since it may have been set
  // during the step.
  o.OnProgress = [this, post, last, captions](std::size_t part, Extended time, Extended p) {
    if (OnWorkerStep) OnWorkerStep(part, p);
    if (Cancel.load()) return false;
    // At most ten updates a second reach the window.
    auto now = Clock::now();
    if (now - *last >= std::chrono::milliseconds(100)) {
      *last = now;
      std::string caption = part < captions.size() ? captions[part] : std::string();
      post([caption, time, p](TFormCropping* f) {
        f->CurrentFile = caption;
        f->SetAction("Cropping_Copping");
        f->ReportProgress(time, p);
      });
    }
    return !Cancel.load();
  };
  // Index counts from 0: with three parts, the report with index 2 switches the caption.
  o.OnPart = [post, count](const TCutPartReport& r) {
    if (r.Index + 1 == count) post([](TFormCropping* f) { f->SetAction("Cropping_Finish"); });
  };
  if (side) {
    o.SideName = names.Side;
    // A plain pointer, because this function is stored inside the job: a shared_ptr here would
    // make the job own itself and never be freed. The worker's own shared_ptr keeps the job alive
    // during the cut.
    TCutJob* j = job.get();
    o.SideText = [j, post](const std::vector<TCutPartReport>& cut) {
      post([](TFormCropping* f) { f->SetAction("Cropping_MetaInfo"); });
      std::vector<const TMovingInfo*> raw;
      for (auto& t : j->Tracks) raw.push_back(t.get());
      return CropSideText(j->Item, j->Plan, raw, cut, j->PlanIndex);
    };
  }

  SetEditing(false);
  // Must be cleared before the thread starts, or a flag left from an earlier cancel would end the
  // new cut at its first step.
  Cancel = false;
  CurrentFile = captions.empty() ? std::string() : captions.front();
  SetAction("Cropping_Open");
  // The negative time keeps the length of the selection on display until the first progress step.
  ReportProgress(-1, 0);
  StopWorker();
  // The result and name are copied into the queued call, as the job may be gone by the time it
  // runs.
  Worker = std::thread([job, post] {
    TCutResult result = CutToFile(job->Output, job->Parts, job->Options);
    std::string output = job->Output;
    post([result, output](TFormCropping* f) { f->CutFinished(result, output); });
  });
}

// Runs on the GUI thread. Posting this call is the worker's last act, so the join is short, and it
// makes Running() false so that Start works again after an error.
void TFormCropping::CutFinished(const TCutResult& Result, const std::string& Output) {
  StopWorker();
  if (Result.Status == TCutStatus::Done) {
    Written = Output;
    CurrentFile.clear();
    ReportProgress(-1, 1);
    accept();
    return;
  }
  if (Result.Status == TCutStatus::Cancelled || Cancel.load()) {
    Written.clear();
    // The window may already be hidden by reject(), which joins the worker before this queued call
    // arrives.
    if (isVisible()) QDialog::reject();
    return;
  }
  // The folder may be full or read-only: another can be chosen.
  LabelCurrentAction->clear();
  SetEditing(true);
  if (ShowMessage)
    ShowMessage(Q(Result.Error));
  else {
    QMessageBox box(QMessageBox::Warning, windowTitle(), Q(Result.Error), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  }
}

}  // namespace kamvor
