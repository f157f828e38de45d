/*
 * Runs one copy job from its own window on the main thread. StartCopy settles everything that
 * needs the user first (folder, name clashes, free space) and only then creates the
 * TFormCopyThread, which starts copying at once. From there a timer polls the thread's View and
 * fills the labels, while the thread's questions and errors arrive as queued calls to Ask and go
 * back through Thread->Answer. Closing and destruction both end in FormClose, which joins the
 * thread before it dismisses an open message box. A null Thread therefore means no job is running,
 * and handlers that can still fire late test for it.
 */
#include "tools/UnitFormCopy.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <system_error>

#include "foundation/UnitReg.h"
#include "foundation/UnitTranslate.h"
#include "foundation/UnitUtils.h"
#include "tools/UnitFormSelectFolder.h"

namespace kamvor {

namespace {
QString Tr(const char* Key) { return QString::fromStdString(Translate(Key)); }
QString Q(const std::string& S) { return QString::fromStdString(S); }
constexpr int Margin = 8;
}  // namespace

// Both hooks are shared by all copy windows and may stay empty. OnCopyStep is copied into the
// callbacks when a job starts, so setting it later does not reach a running copy.
std::function<void(const std::string&)> TFormCopy::OpenFileManager;
std::function<void(std::int64_t)> TFormCopy::OnCopyStep;

TFormCopy::TFormCopy()
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint) {
  FormCreate();
}

// Usually the second call after closeEvent. That is harmless, since FormClose leaves Thread and
// Question null, and the timer, a child widget object, still exists here.
TFormCopy::~TFormCopy() { FormClose(); }

void TFormCopy::FormCreate() {
  setObjectName("TFormCopy");
  auto label = [this] { return new QLabel(this); };
  LabelFileCaption = label();
  LabelFile = label();
  LabelSizeCaption = label();
  LabelSize = label();
  LabelTimeCaption = label();
  LabelTime = label();
  LabelSpeedCaption = label();
  LabelSpeed = label();
  LabelRemainCaption = label();
  LabelRemain = label();
  for (QLabel* c : {LabelFileCaption, LabelSizeCaption, LabelTimeCaption, LabelSpeedCaption, LabelRemainCaption})
    c->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  ButtonOpenFolder = new QPushButton(this);
  ButtonPause = new QPushButton(this);
  ButtonPause->setCheckable(true);
  for (QPushButton* b : {ButtonOpenFolder, ButtonPause}) {
    // Drawn as links.
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::TabFocus);
    b->setStyleSheet(
        "QPushButton { color: navy; text-decoration: underline; border: none; background: transparent; padding: 0; }"
        "QPushButton:checked { font-weight: bold; }");
  }
  ProgressBar = new QProgressBar(this);
  ProgressBar->setRange(0, 100);
  ProgressBar->setTextVisible(false);
  Timer = new QTimer(this);
  Timer->setInterval(100);
  connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
  // clicked comes from the user's press but not from setChecked, so code that changes the button
  // itself must also call ButtonPauseClick.
  connect(ButtonPause, &QPushButton::clicked, this, [this] { ButtonPauseClick(); });
  connect(ButtonOpenFolder, &QPushButton::clicked, this, [this] { ButtonOpenFolderClick(); });
  ApplyTexts();
  setMinimumWidth(350);
  resize(480, 100);
  // The bar takes the place of a fourth row; the bottom margin equals its left offset.
  const int pitch = fontMetrics().height() + 6;
  // Three text rows, the bar and a margin above and below: with a font height of 16 the pitch is
  // 22, so a bar of 20 gives 8 + 66 + 20 + 8 = 102.
  const int height = Margin + 3 * pitch + ProgressBar->sizeHint().height() + Margin;
  setFixedHeight(height);
  // A window not yet shown gets its resize event only on showing, so the first layout is done by
  // hand.
  FormResize();
}

void TFormCopy::ApplyTexts() {
  setWindowTitle(Tr("Copying_Title"));
  LabelFileCaption->setText(Tr("File") + ":");
  LabelSizeCaption->setText(Tr("Size") + ":");
  LabelTimeCaption->setText(Tr("Time") + ":");
  LabelSpeedCaption->setText(Tr("Speed") + ":");
  LabelRemainCaption->setText(Tr("Remains") + ":");
  ButtonOpenFolder->setText(Tr("OpenFolder"));
  ButtonPause->setText(Tr("Pause"));
  for (QWidget* w : std::initializer_list<QWidget*>{LabelFileCaption, LabelSizeCaption, LabelTimeCaption,
                                                    LabelSpeedCaption, LabelRemainCaption, ButtonOpenFolder,
                                                    ButtonPause})
    w->adjustSize();
}

void TFormCopy::resizeEvent(QResizeEvent* E) {
  QWidget::resizeEvent(E);
  FormResize();
}

// Places every child from the current width, the font and the text sizes. It must run again
// whenever a text that sets a column width changes or a link button is hidden, not only on a
// resize.
void TFormCopy::FormResize() {
  const int pitch = fontMetrics().height() + 6;
  const int rowH = fontMetrics().height() + 2;
  int capW = 0;
  for (QLabel* c : {LabelFileCaption, LabelSizeCaption, LabelTimeCaption}) capW = std::max(capW, c->sizeHint().width());
  const int valueX = Margin + capW + 3;
  // The link buttons at the top right, with a right margin equal to their top.
  const QSize open = ButtonOpenFolder->sizeHint(), pause = ButtonPause->sizeHint();
  ButtonOpenFolder->setGeometry(width() - open.width() - Margin, Margin, open.width(), rowH);
  ButtonPause->setGeometry(ButtonOpenFolder->x() - pause.width() - 2 * Margin, Margin, pause.width(), rowH);
  QLabel* rows[3][2] = {{LabelFileCaption, LabelFile}, {LabelSizeCaption, LabelSize}, {LabelTimeCaption, LabelTime}};
  // The right column takes the last 100 pixels, margin included: at a width of 480 its values run
  // from 380 to 472.
  const int speedX = width() - 100;
  for (int i = 0; i < 3; ++i) {
    const int y = Margin + i * pitch;
    rows[i][0]->setGeometry(Margin, y, capW, rowH);
    // isHidden is true only for a widget hidden explicitly. isVisible would be false for all
    // children until the window itself is shown, and the first layout would ignore the pause link.
    const int linkX = ButtonPause->isHidden() ? ButtonOpenFolder->x() : ButtonPause->x();
    const int right = i == 0 ? linkX - Margin : speedX - 3 - LabelSpeedCaption->sizeHint().width() - Margin;
    // The floor of 10 keeps the width positive when long translations leave no room between the
    // columns.
    rows[i][1]->setGeometry(valueX, y, std::max(10, right - valueX), rowH);
  }
  QLabel* right[2][2] = {{LabelSpeedCaption, LabelSpeed}, {LabelRemainCaption, LabelRemain}};
  for (int i = 0; i < 2; ++i) {
    const int y = Margin + (i + 1) * pitch;
    const int w = right[i][0]->sizeHint().width();
    right[i][0]->setGeometry(speedX - 3 - w, y, w, rowH);
    right[i][1]->setGeometry(speedX, y, 100 - Margin, rowH);
  }
  const int barH = ProgressBar->sizeHint().height();
  ProgressBar->setGeometry(Margin, height() - Margin - barH, width() - 2 * Margin, barH);
}

// Every early return closes the window without having shown it, which is how the caller learns
// that no copy began. The checks run in an order that writes nothing but the setting and the
// folder before the thread exists.
void TFormCopy::StartCopy(const TFileItem& Job) {
  if (!FormSelectFolder) FormSelectFolder = new TFormSelectFolder;
  TFormSelectFolder* f = FormSelectFolder;
  const std::string name = Job.Summary.Video.Name;
  f->Edit->setText(Q(ReadSetting("copyFolder", DefaultCopyFolder())));
  f->setWindowTitle(Tr("SelectFolderFor") + " " + Q(name));
  if (f->exec() != QDialog::Accepted) {
    close();
    return;
  }
  const QString chosen = f->Edit->text();
  // Stored before the checks below, so a folder they turn down is still the one suggested next
  // time.
  WriteSetting("copyFolder", chosen.toStdString());
  if (chosen.startsWith("//") || chosen.contains("://")) {
    // "smb://host/x" would be a relative folder "smb:" here, "//host/x" the folder /host/x.
    QMessageBox box(QMessageBox::Warning, Tr("Copying_Title"), chosen + "\n" + Q(CopyText(TCopyText::NotLocal)),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    close();
    return;
  }
  // A relative name is taken in the current folder, as the folder window creates it.
  Folder = std::filesystem::absolute(QFile::encodeName(chosen).toStdString()).string();
  // Also resets the window title to its plain form, which the message boxes below take over; the
  // recording's name is added only once the copy runs.
  ApplyTexts();

  std::vector<TCopyFile> files = CopyJobFiles(Job);
  const std::vector<TCopyClash> clashes = CopyNameClashes(files);
  if (!clashes.empty()) {
    // Asked once, before anything is written: later the copy could not tell
    // them from old files of that name.
    std::string text = CopyText(TCopyText::NameClash) + "\n";
    for (const TCopyClash& c : clashes) {
      text += "\n";
      for (const std::string& s : c.Sources) text += s + "\n";
    }
    text += "\n" + CopyText(TCopyText::SkipLater) + " ?";
    QMessageBox box(QMessageBox::Question, windowTitle(), Q(text), QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    if (box.exec() != QMessageBox::Yes) {
      close();
      return;
    }
    // The first file of each clashing name stays in the job, the later ones are dropped.
    files = WithoutClashes(files);
  }
  std::error_code ec;
  // The folder has to exist before its free space is measured. create_directories overwrites
  // whatever is_directory left in ec, so the test below sees only a real failure to create it.
  if (!std::filesystem::is_directory(Folder, ec)) std::filesystem::create_directories(Folder, ec);
  std::string problem;
  if (ec)
    problem = CopyText(TCopyText::FolderError) + " \"" + Folder + "\"\n" + ec.message();
  else {
    std::int64_t total = 0;
    // Files that will replace old ones count in full: the old file keeps its space until the new
    // one is complete.
    for (const TCopyFile& c : files) total += c.Size;
    problem = CopySpaceProblem(Folder, total);
  }
  if (!problem.empty()) {
    QMessageBox box(QMessageBox::Warning, windowTitle(), Q(problem), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    close();
    return;
  }

  TCopyCallbacks cb;
  // The thread posts to this window; the window joins the thread before it goes.
  cb.AskReplace = [this](const std::string& t) {
    QMetaObject::invokeMethod(this, [this, t] { Ask(t, true); }, Qt::QueuedConnection);
  };
  cb.ShowError = [this](const std::string& t) {
    QMetaObject::invokeMethod(this, [this, t] { Ask(t, false); }, Qt::QueuedConnection);
  };
  cb.Done = [this] { QMetaObject::invokeMethod(this, [this] { TimerTimer(); }, Qt::QueuedConnection); };
  if (OnCopyStep) cb.OnBlock = OnCopyStep;
  Thread = std::make_unique<TFormCopyThread>(files, Folder, std::move(cb));
  Clock.Start(Now());
  // Fills the labels before the window appears. A very short job may already be over here, which
  // sets Done, and then the timer must not be started again.
  TimerTimer();
  setWindowTitle(name.empty() ? windowTitle() : windowTitle() + " " + Q(name));
  show();
  if (!Done) Timer->start();
}

// Runs on the main thread while the copy thread sleeps in WaitAnswer, so each box must lead to an
// Answer or to Terminate, or the copy would stay stuck.
void TFormCopy::Ask(const std::string& Text, bool IsQuestion) {
  // A call queued before FormClose can still be delivered after it, when there is no thread left
  // to answer.
  if (!Thread) return;
  // Window-modal and without a nested event loop: closing the window answers No.
  auto* box = new QMessageBox(IsQuestion ? QMessageBox::Question : QMessageBox::Warning, windowTitle(), Q(Text),
                              IsQuestion ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, this);
  box->setTextFormat(Qt::PlainText);
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  connect(box, &QMessageBox::finished, this, [this, box, IsQuestion](int r) {
    if (Question == box) Question = nullptr;
    // Anything but Yes declines the replacement, including Escape or closing the box. An error box
    // has only one meaning, so however it ends the thread goes on.
    if (Thread) Thread->Answer(IsQuestion ? r == QMessageBox::Yes : true);
  });
  Question = box;
  box->open();
}

void TFormCopy::TimerTimer() {
  // Done makes the finishing branch run once: the timer and the thread's Done callback can both
  // see the finished state, and the second would beep again.
  if (!Thread || Done) return;
  const TCopyView v = Thread->View();
  const TCopyLabels l = CopyLabels(v);
  LabelFile->setText(Q(l.File));
  LabelFile->setToolTip(Q(l.File));
  LabelSize->setText(Q(l.Size));
  if (ProgressBar->value() != l.Percent) ProgressBar->setValue(l.Percent);
  if (l.Finished) {
    Done = true;
    Timer->stop();
    for (QWidget* w : std::initializer_list<QWidget*>{LabelSpeedCaption, LabelSpeed, LabelRemainCaption, LabelRemain,
                                                      ButtonPause})
      w->hide();
    // With the pause link hidden, the file name may now extend to the folder link.
    FormResize();
    QApplication::beep();
  } else {
    LabelSpeed->setText(Q(l.Speed));
    LabelRemain->setText(Q(l.Remain));
  }
  // While paused the label keeps the value it had at the press. After the finish this line runs
  // one last time, and the stopped timer leaves the total standing.
  if (!ButtonPause->isChecked()) LabelTime->setText(Q(CopyTimeText(Clock.ElapsedSeconds(Now()))));
}

// Switches thread and clock together, reading the button's new state. The thread takes notice
// after its current block, not at once.
void TFormCopy::ButtonPauseClick() {
  if (!Thread) return;
  const bool down = ButtonPause->isChecked();
  ++ResumeTicket;  // a press by hand wins over a pending resume
  Thread->SetPaused(down);
  if (down)
    Clock.Pause(Now());
  else
    Clock.Resume(Now());
}

void TFormCopy::ButtonOpenFolderClick() {
  if (!Thread) return;
  std::string target = Thread->View().TargetName;
  std::error_code ec;
  // A file being copied has only its temporary name, so its target usually does not exist yet and
  // the folder is shown instead. The target is found once it is in place or when an older file of
  // that name is there.
  if (target.empty() || !std::filesystem::exists(target, ec)) {
    target = Folder;
    while (target.size() > 1 && target.back() == '/') target.pop_back();
  }
  auto open = [&] {
    if (OpenFileManager)
      OpenFileManager(target);
    else
      QDesktopServices::openUrl(QUrl::fromLocalFile(Q(Folder)));
  };
  // A pause the user made is left alone: nothing is resumed afterwards.
  if (ButtonPause->isChecked() || Done) {
    open();
    return;
  }
  // Paused while the file manager comes up, resumed 3 s later without holding the window.
  ButtonPause->setChecked(true);
  ButtonPauseClick();
  // Taken after the call above has raised the counter. If that made it 1, a press by hand makes it
  // 2 and the delayed resume below gives up, even if the user has resumed and paused again in the
  // meantime.
  const int ticket = ResumeTicket;
  open();
  QTimer::singleShot(3000, this, [this, ticket] {
    if (ticket != ResumeTicket || !ButtonPause->isChecked()) return;
    ButtonPause->setChecked(false);
    ButtonPauseClick();
  });
}

void TFormCopy::closeEvent(QCloseEvent* E) {
  FormClose();
  QWidget::closeEvent(E);
}

void TFormCopy::FormClose() {
  Timer->stop();
  // Terminate wakes a pending question (it counts as No); the join waits for the current step.
  if (Thread) {
    // Ends the thread before the box is closed, so the box's finished handler finds no Thread and
    // sends no answer.
    Thread->Terminate();
    Thread.reset();
  }
  if (Question) {
    QMessageBox* q = Question;
    // Cleared before close, because close runs the finished handler, which looks at Question.
    Question = nullptr;
    q->close();
  }
}

}  // namespace kamvor
