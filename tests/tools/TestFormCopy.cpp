// The copy window and the folder window offscreen: the folder window's rules,
// a fixture copy to its end, pause, the replace question closed with the window,
// the name-clash question, quitting during a copy. Screenshots go to
// build/artefacts/.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "TestSupport.h"
#include "foundation/UnitReg.h"
#include "foundation/UnitTranslate.h"
#include "tools/UnitFormCopy.h"
#include "tools/UnitFormSelectFolder.h"

namespace kamvor {
namespace {

namespace fs = std::filesystem;
// The type is 64-bit, so sizes written as a count times MiB are computed in 64 bits.
constexpr std::int64_t MiB = 1024 * 1024;

// Writes a file of exactly size bytes, making its parent folders first, and returns the path so
// that a call can stand inside a Job list. The content is pseudo-random but seeded by the size, so
// two files of equal size hold the same bytes; tests that must tell files apart use different
// sizes.
std::string MakeFile(const std::string& path, std::int64_t size) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  std::mt19937 rng(static_cast<unsigned>(size));
  std::string block(64 * 1024, '\0');
  // Each pass writes one 64 KiB block or what is left. For 1000 bytes the single pass writes 1000,
  // left drops to -64536 and the loop ends; 3 MiB takes 48 passes. A size of 0 leaves an empty
  // file.
  for (std::int64_t left = size; left > 0; left -= static_cast<std::int64_t>(block.size())) {
    for (char& c : block) c = static_cast<char>(rng());
    f.write(block.data(), std::min<std::int64_t>(left, block.size()));
  }
  return path;
}

// Builds a copy job from pairs of a video path and a side file path, in the order given. The video
// size is read from disk here, so the files have to be made before the call. An empty second
// string means the part has no side file.
TFileItem Job(const std::vector<std::pair<std::string, std::string>>& parts) {
  TFileItem j;
  j.Files = std::make_shared<TFileItemParts>();
  for (const auto& [video, gps] : parts) {
    TFileItemSubitem p;
    p.Video.FileName = video;
    p.Video.Size = FileSize64(video);
    p.Meta.FileName = gps;
    j.Files->push_back(p);
  }
  return j;
}

// Polls cond on the GUI thread while keeping events running, so timers, queued signals and
// repaints go on during the wait. Returns false once ms have passed without success. Given a
// condition that is always false, it serves as a plain delay with a live event loop.
bool WaitUntil(const std::function<bool()>& cond, int ms = 20000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    // What the main loop does with windows closed outside an event loop.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Acts on the next modal window of type T as soon as it is up.
template <class T>
void WhenModal(std::function<void(T*)> act) {
  // Must be called before the code that opens the modal window, because that call blocks in its
  // own event loop and only a timer can act from inside it. The timer has no parent and frees
  // itself after its one hit.
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    // A modal window of another type gives null here and polling goes on, so several of these may
    // be armed at once, each waiting for its own type.
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
      // Stopped before act runs, since act may enter another event loop in which the timer would
      // fire again. The delete is deferred because the timer is still emitting and owns the lambda
      // being run.
      timer->stop();
      timer->deleteLater();
      act(w);
    }
  });
  timer->start();
}

// Accepts the folder window with Folder typed in.
void AcceptFolder(const std::string& folder) {
  // The folder is captured by value, as the lambda runs after this function has returned.
  WhenModal<TFormSelectFolder>([folder](TFormSelectFolder* f) {
    f->Edit->setText(QString::fromStdString(folder));
    f->ButtonOkClick();
  });
}

// Renders the widget itself rather than the screen, so it works offscreen. The image format
// follows from the extension in name.
void Screenshot(QWidget* w, const char* name) {
  fs::create_directories(KAMVOR_BINARY_DIR "/artefacts");
  EXPECT_TRUE(w->grab().save(QString(KAMVOR_BINARY_DIR "/artefacts/") + name));
}

// Lists the entries whose name starts with a dot. With the error code a missing folder gives an
// empty list instead of an exception, so an empty result alone does not prove that the folder
// exists.
std::vector<std::string> Leftovers(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind(".", 0) == 0) out.push_back(e.path().string());
  return out;
}

// Each test gets a fresh Dir and Opened, but the folder window and the two hooks of TFormCopy are
// shared by the whole process. The hooks are therefore set again before each test and cleared
// after it.
class FormCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLanguages("en");
    // Made by the first test and kept for the later ones, so its edit text and result carry over
    // from test to test.
    if (!FormSelectFolder) FormSelectFolder = new TFormSelectFolder;
    TFormCopy::OnCopyStep = nullptr;
    // The hook records the path instead of starting a file manager. It captures this, so TearDown
    // has to clear it before the fixture goes away.
    TFormCopy::OpenFileManager = [this](const std::string& f) { Opened.push_back(f); };
  }
  void TearDown() override {
    TFormCopy::OnCopyStep = nullptr;
    TFormCopy::OpenFileManager = nullptr;
  }
  // A copy window as the main window makes it.
  QPointer<TFormCopy> NewCopy() {
    // The window deletes itself when closed. Callers hold it in a QPointer, which then turns null,
    // and that is how the tests see that it was freed.
    auto* w = new TFormCopy;
    w->setAttribute(Qt::WA_DeleteOnClose);
    return w;
  }
  test::TempDir Dir;
  std::vector<std::string> Opened;
};

// ---- the folder window ----

TEST_F(FormCopyTest, FolderWindowStartPaths) {
  // The start path is taken from the edit when the window is shown, so each case sets the text
  // first and then calls show().
  TFormSelectFolder& f = *FormSelectFolder;
  fs::create_directories(Dir / "a/b");
  // A start folder that is missing: its nearest parent is selected and shown.
  f.Edit->setText(QString::fromStdString(Dir / "a/b/c/d"));
  f.show();
  // Neither c nor d exists, so two levels are dropped and a/b remains.
  EXPECT_EQ(f.Edit->text().toStdString(), Dir / "a/b");
  EXPECT_EQ(f.Model->filePath(f.ShellTreeView->currentIndex()).toStdString(), Dir / "a/b");
  f.hide();
  // A network path is not looked up and OK returns it.
  for (const char* net : {"//server/share", "smb://host/share"}) {
    f.Edit->setText(net);
    f.show();
    EXPECT_EQ(f.Edit->text(), net);
    f.ButtonOkClick();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(f.Edit->text(), net);
  }
  // An emptied edit enables OK, which then ends as Cancel.
  f.Edit->setText(QString::fromStdString(Dir / "a"));
  f.show();
  // Disabled by hand, so that the check below proves that clearing the edit enables the button and
  // not that it was enabled already.
  f.ButtonOk->setEnabled(false);
  f.Edit->clear();
  EXPECT_TRUE(f.ButtonOk->isEnabled());
  f.ButtonOkClick();
  EXPECT_EQ(f.result(), QDialog::Rejected);
  f.hide();
}

TEST_F(FormCopyTest, FolderWindowCreatesAFolderAndSaysWhyWhenItCannot) {
  TFormSelectFolder& f = *FormSelectFolder;
  // "~" is the home folder (the test's HOME); no "/" at the end.
  fs::create_directories(QDir::homePath().toStdString() + "/x");
  f.Edit->setText("~/x");
  f.show();
  QString prompt;
  WhenModal<QInputDialog>([&](QInputDialog* d) {
    prompt = d->labelText();
    EXPECT_EQ(d->textValue(), "New Folder");
    d->accept();
  });
  f.Edit->setText("~/x");  // typed again after Show selected it
  f.ButtonAddFolderClick();
  // The prompt repeats the path as typed, with "~" unexpanded and a slash added, while the folder
  // made below has the full home path.
  EXPECT_EQ(prompt, "~/x/");
  const QString made = QDir::homePath() + "/x/New Folder";
  EXPECT_TRUE(QFileInfo(made).isDir());
  EXPECT_EQ(f.Edit->text(), made);
  EXPECT_EQ(f.Model->filePath(f.ShellTreeView->currentIndex()), made);

  // Under a file (a failure root cannot bypass): the reason is shown and the edit keeps the intended folder.
  const std::string file = Dir.Touch("plain-file");
  f.Edit->setText(QString::fromStdString(file));
  QString warning;
  WhenModal<QInputDialog>([&](QInputDialog* d) {
    d->setTextValue("Trip");
    // Armed before the input dialog is accepted, because the warning opens only after that dialog
    // has ended and blocks in turn.
    WhenModal<QMessageBox>([&](QMessageBox* m) {
      warning = m->text();
      m->accept();
    });
    d->accept();
  });
  f.ButtonAddFolderClick();
  EXPECT_TRUE(warning.contains("Not a directory")) << warning.toStdString();
  EXPECT_EQ(f.Edit->text().toStdString(), file + "/Trip");
  f.hide();
}

TEST_F(FormCopyTest, FolderWindowTreeFollowsTheDisk) {
  TFormSelectFolder& f = *FormSelectFolder;
  fs::create_directories(Dir / "watched/old");
  f.Edit->setText(QString::fromStdString(Dir / "watched"));
  f.show();
  // Looks the parent up by path on each call instead of keeping its index, since an index may go
  // stale when the model changes. The model loads in the background, so the list can be empty at
  // first.
  auto names = [&] {
    QStringList out;
    const QModelIndex parent = f.Model->index(QString::fromStdString(Dir / "watched"));
    for (int r = 0; r < f.Model->rowCount(parent); ++r) out << f.Model->index(r, 0, parent).data().toString();
    return out;
  };
  f.ShellTreeView->expand(f.Model->index(QString::fromStdString(Dir / "watched")));
  // The first listing has to arrive before the disk is changed; otherwise the wait below could
  // pass on a first read without any change being noticed.
  ASSERT_TRUE(WaitUntil([&] { return names() == QStringList{"old"}; }, 5000)) << names().join(",").toStdString();
  // One folder is added and one removed, so the list reaches just "new" only if both changes are
  // noticed.
  fs::create_directories(Dir / "watched/new");
  fs::remove(Dir / "watched/old");
  EXPECT_TRUE(WaitUntil([&] { return names() == QStringList{"new"}; }, 10000)) << names().join(",").toStdString();
  f.hide();
}

TEST_F(FormCopyTest, FolderWindowKeys) {
  TFormSelectFolder& f = *FormSelectFolder;
  fs::create_directories(Dir / "k");
  struct {
    int Key;
    QDialog::DialogCode Result;
  } cases[] = {{Qt::Key_Return, QDialog::Accepted}, {Qt::Key_Enter, QDialog::Accepted}, {Qt::Key_Escape, QDialog::Rejected}};
  for (const auto& c : cases) {
    f.Edit->setText(QString::fromStdString(Dir / "k"));
    // The value -1 is neither Accepted nor Rejected, so a result left by the previous case cannot
    // satisfy the check.
    f.setResult(-1);
    f.show();
    f.Edit->setFocus();
    QKeyEvent press(QEvent::KeyPress, c.Key, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the result can be checked without waiting.
    QApplication::sendEvent(f.Edit, &press);
    EXPECT_EQ(f.result(), c.Result) << c.Key;
    EXPECT_FALSE(f.isVisible());
    f.hide();
  }
}

// Runs inside a private mount namespace with a read-only tmpfs at KAMVOR_RO_DIR
// (the outer run starts it through unshare).
TEST_F(FormCopyTest, CreateFolderUnderAReadOnlyFolder) {
  // This test runs twice: the outer process finds the variable unset and starts the child below,
  // and the child finds it set, does the real checks and returns here.
  if (const char* ro = getenv("KAMVOR_RO_DIR")) {
    TFormSelectFolder& f = *FormSelectFolder;
    f.Edit->setText(ro);
    f.show();
    QString warning;
    WhenModal<QInputDialog>([&](QInputDialog* d) {
      d->setTextValue("Trip");
      WhenModal<QMessageBox>([&](QMessageBox* m) {
        warning = m->text();
        m->accept();
      });
      d->accept();
    });
    f.ButtonAddFolderClick();
    EXPECT_EQ(warning, QString(ro) + "/Trip\nRead-only file system");
    // OK returns the folder asked for, not the parent the tree still shows.
    EXPECT_EQ(f.Edit->text(), QString(ro) + "/Trip");
    f.ButtonOkClick();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(f.Edit->text(), QString(ro) + "/Trip");
    return;
  }
  // A trial run that mounts nothing. The result is also nonzero when unshare cannot be started, so
  // a system without it skips too.
  if (QProcess::execute("unshare", {"-m", "true"}) != 0) GTEST_SKIP() << "no private mount namespace here (unshare refused)";
  fs::create_directories(Dir / "ro");
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KAMVOR_RO_DIR", QString::fromStdString(Dir / "ro"));
  p.setProcessEnvironment(env);
  // The arguments after the script become $0 (the folder to mount on), $1 (this program) and $2
  // (the test filter). Exit code 77 marks a refused mount, and exec makes any other exit code that
  // of the test program. The mount exists only in the child's namespace, so nothing has to be
  // unmounted.
  p.start("unshare", {"-m", "sh", "-c",
                      "mount -t tmpfs -o ro,size=1m tmpfs \"$0\" || exit 77; exec \"$1\" --gtest_filter=$2",
                      QString::fromStdString(Dir / "ro"), QCoreApplication::applicationFilePath(),
                      "FormCopyTest.CreateFolderUnderAReadOnlyFolder"});
  ASSERT_TRUE(p.waitForFinished(20000));
  if (p.exitCode() == 77) GTEST_SKIP() << "mount refused in the namespace";
  const std::string out = p.readAllStandardOutput().toStdString();
  EXPECT_EQ(p.exitCode(), 0) << out;
  // Exit code 0 alone is not enough, because a skipped test or a filter that matches nothing also
  // ends with 0.
  EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
}

TEST_F(FormCopyTest, FolderWindowScreenshot) {
  TFormSelectFolder& f = *FormSelectFolder;
  f.Edit->clear();
  f.show();
  EXPECT_EQ(f.Edit->text(), QDir::homePath());
  EXPECT_TRUE(f.ShellTreeView->isExpanded(f.Model->index(QDir::homePath())));
  WaitUntil([] { return false; }, 300);  // the tree reads its folders in the background
  Screenshot(&f, "select-folder.png");
  f.hide();
}

// ---- the copy window ----

TEST_F(FormCopyTest, CancelledFolderWindowFreesTheWindowAndCopiesNothing) {
  WriteSetting("copyFolder", Dir / "before");
  fs::create_directories(Dir / "before");
  auto v1 = MakeFile(Dir / "card/FILE0001.MOV", 1000);
  QPointer<TFormCopy> w = NewCopy();
  WhenModal<TFormSelectFolder>([&](TFormSelectFolder* f) {
    EXPECT_EQ(f->Edit->text().toStdString(), Dir / "before");
    EXPECT_EQ(f->windowTitle(), "Select Folder for ");
    // A path other than the stored one, so the unchanged setting below shows that a cancelled
    // choice is not saved.
    f->Edit->setText(QString::fromStdString(Dir / "pc"));
    f->ButtonCancelClick();
  });
  w->StartCopy(Job({{v1, ""}}));
  // The window is deleted later, from the event loop, so w can still be used here and turns null
  // only during the wait below.
  EXPECT_FALSE(w->isVisible());
  EXPECT_FALSE(fs::exists(Dir / "pc"));
  EXPECT_EQ(ReadSetting("copyFolder", ""), Dir / "before");
  EXPECT_TRUE(WaitUntil([&] { return w.isNull(); }, 2000));
}

TEST_F(FormCopyTest, ANetworkFolderIsRefusedNotCreatedHere) {
  auto v1 = MakeFile(Dir / "card/FILE0001.MOV", 1000);
  const fs::path cwd = fs::current_path();
  fs::current_path(Dir.Path);
  for (const char* net : {"smb://host/share", "//server/share"}) {
    QPointer<TFormCopy> w = NewCopy();
    AcceptFolder(net);
    QString text;
    WhenModal<QMessageBox>([&](QMessageBox* m) {
      text = m->text();
      m->accept();
    });
    w->StartCopy(Job({{v1, ""}}));
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(text.startsWith(QString(net) + "\nThis is not a folder of this computer")) << text.toStdString();
    EXPECT_TRUE(WaitUntil([&] { return w.isNull(); }, 2000));
  }
  fs::current_path(cwd);
  EXPECT_FALSE(fs::exists(Dir / "smb:"));
  EXPECT_FALSE(fs::exists("/server"));
}

TEST_F(FormCopyTest, AFixtureCopyEndsWithTheFinalLabels) {
  auto v1 = MakeFile(Dir / "card/100MEDIA/FILE0001.MOV", 3 * MiB);
  auto g1 = MakeFile(Dir / "card/100MEDIA/FILE0001.dat", 5000);
  auto v2 = MakeFile(Dir / "card/100MEDIA/FILE0002.MOV", 2 * MiB);
  std::string folder = Dir / "pc/Trip: a?b";
  QPointer<TFormCopy> w = NewCopy();
  AcceptFolder(folder);
  w->StartCopy(Job({{v1, g1}, {v2, ""}}));
  ASSERT_TRUE(w->isVisible());
  EXPECT_EQ(ReadSetting("copyFolder", ""), folder);
  // Both conditions are needed, so that the checks below see the window's end state and not just a
  // full bar.
  ASSERT_TRUE(WaitUntil([&] { return w->ProgressBar->value() == 100 && !w->LabelSpeed->isVisible(); }));
  EXPECT_EQ(w->LabelFile->text().toStdString(), folder + "/FILE0002.MOV");
  // 3 MiB and 2 MiB give 5; the 5000 bytes of the side file are too few to change the rounded
  // number.
  EXPECT_EQ(w->LabelSize->text(), "5 Mb");
  for (QWidget* hidden : std::initializer_list<QWidget*>{w->LabelSpeed, w->LabelSpeedCaption, w->LabelRemain,
                                                         w->LabelRemainCaption, w->ButtonPause})
    EXPECT_FALSE(hidden->isVisible());
  EXPECT_TRUE(w->ButtonOpenFolder->isVisible());
  EXPECT_EQ(w->windowTitle(), "Copying");
  EXPECT_EQ(w->LabelTimeCaption->text(), "Time:");
  EXPECT_EQ(FileSize64(folder + "/FILE0001.dat"), 5000);
  EXPECT_GE(w->width(), 350);
  Screenshot(w, "copy-done.png");
  w->ButtonOpenFolderClick();
  ASSERT_EQ(Opened.size(), 1u);
  // The file manager is handed the last copied video, not the bare folder.
  EXPECT_EQ(Opened[0], folder + "/FILE0002.MOV");
  w->close();
  EXPECT_TRUE(WaitUntil([&] { return w.isNull(); }, 2000));
}

TEST_F(FormCopyTest, PausedMidCopy) {
  std::vector<std::pair<std::string, std::string>> parts;
  // The four files make 64 MiB, about 6.4 s at the throttled rate, so after the first measurement
  // at 4 s there is still enough left to pause and resume.
  for (int i = 1; i <= 4; ++i)
    parts.push_back({MakeFile(Dir / ("card/FILE000" + std::to_string(i) + ".MOV"), 16 * MiB), ""});
  // About 10 MiB/s, so that a rate is measured (every 4 s) before the end.
  TFormCopy::OnCopyStep = [](std::int64_t) { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
  QPointer<TFormCopy> w = NewCopy();
  AcceptFolder(Dir / "pc");
  w->StartCopy(Job(parts));
  ASSERT_TRUE(WaitUntil([&] { return !w->LabelSpeed->text().isEmpty(); }, 30000));
  // setChecked() does not emit clicked, so the handler is called by hand after the state is set,
  // in the order of a real click.
  w->ButtonPause->setChecked(true);
  w->ButtonPauseClick();
  // Lets a step already under way end before the byte count is sampled; the hook alone holds a
  // step for 100 ms.
  WaitUntil([] { return false; }, 300);
  const std::int64_t held = w->Thread->DoneBytes;
  const QString time = w->LabelTime->text();
  // Longer than a second, so that a running clock would show in the time label.
  WaitUntil([] { return false; }, 1200);
  EXPECT_EQ(w->Thread->DoneBytes.load(), held);
  EXPECT_EQ(w->LabelTime->text(), time);  // frozen while paused
  EXPECT_TRUE(
w->LabelFile->text().contains(" / 4  -  " + QString::fromStdString(Dir / "card/FILE000")))
      << w->LabelFile->text().toStdString();
  EXPECT_TRUE(w->LabelSize->text().contains("%  -  ")) << w->LabelSize->text().toStdString();
  EXPECT_TRUE(w->LabelSpeed->text().endsWith(" Mbyte/sec")) << w->LabelSpeed->text().toStdString();
  EXPECT_FALSE(w->LabelRemain->text().isEmpty());
  Screenshot(w, "copy-running.png");
  // Open Folder while paused opens at once and resumes nothing.
  w->ButtonOpenFolderClick();
  EXPECT_TRUE(w->ButtonPause->isChecked());
  EXPECT_EQ(Opened.size(), 1u);
  // While copying it pauses, opens, and resumes 3 s later without holding the window.
  w->ButtonPause->setChecked(false);
  w->ButtonPauseClick();
  auto start = std::chrono::steady_clock::now();
  w->ButtonOpenFolderClick();
  // The call must return well before the 3 s are over; the resume comes later through the event
  // loop that WaitUntil runs.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_TRUE(w->ButtonPause->isChecked());
  EXPECT_TRUE(w->Thread->Paused.load());
  EXPECT_EQ(Opened.size(), 2u);
  EXPECT_TRUE(WaitUntil([&] { return !w->ButtonPause->isChecked(); }, 5000));
  // A coarse timer may fire up to 5% early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2800));
  EXPECT_FALSE(w->Thread->Paused.load());
  w->close();  // cancels
  EXPECT_TRUE(WaitUntil([&] { return w.isNull(); }, 2000));
  EXPECT_TRUE(Leftovers(Dir / "pc").empty());
}

TEST_F(FormCopyTest, ClosingTheWindowDuringTheReplaceQuestion) {
  auto v1 = MakeFile(Dir / "card/FILE0001.MOV", MiB);
  auto v2 = MakeFile(Dir / "card/FILE0002.MOV", MiB);
  std::string folder = Dir / "pc";
  // An old target of 10 bytes brings up the question for the first file, and its size shows later
  // whether it was replaced.
  MakeFile(folder + "/FILE0001.MOV", 10);
  QPointer<TFormCopy> w = NewCopy();
  AcceptFolder(folder);
  w->StartCopy(Job({{v1, ""}, {v2, ""}}));
  QPointer<QMessageBox> q;
  // StartCopy has already returned here and the question comes up during the copy, so it is looked
  // for among the window's children instead of through WhenModal.
  ASSERT_TRUE(WaitUntil([&] { return (q = w->findChild<QMessageBox*>()) && q->isVisible(); }));
  EXPECT_TRUE(q->text().startsWith("File already exists\n" + QString::fromStdString(folder + "/FILE0001.MOV")));
  EXPECT_EQ(q->windowModality(), Qt::WindowModal);
  auto start = std::chrono::steady_clock::now();
  w->close();
  EXPECT_TRUE(WaitUntil([&] { return w.isNull() && q.isNull(); }, 1000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(FileSize64(folder + "/FILE0001.MOV"), 10);
  EXPECT_FALSE(fs::exists(folder + "/FILE0002.MOV"));
}

TEST_F(FormCopyTest, ANameClashIsAskedOnceBeforeTheStart) {
  // Both videos have the same name in different folders and so map to one target. Their sizes,
  // 1000 and 2000, tell which one was copied.
  auto v1 = MakeFile(Dir / "card/100MEDIA/FILE0001.MOV", 1000);
  auto v2 = MakeFile(Dir / "card/101MEDIA/FILE0001.MOV", 2000);
  auto log = MakeFile(Dir / "card/trip.log", 300);
  for (bool yes : {false, true}) {
    std::string folder = Dir / (yes ? "yes" : "no");
    QPointer<TFormCopy> w = NewCopy();
    AcceptFolder(folder);
    QString text;
    WhenModal<QMessageBox>([&](QMessageBox* m) {
      text = m->text();
      // Ends the box with the button's code, without a click.
      m->done(yes ? QMessageBox::Yes : QMessageBox::No);
    });
    w->StartCopy(Job({{v1, log}, {v2, log}}));
    EXPECT_TRUE(text.contains(QString::fromStdString(v1 + "\n" + v2))) << text.toStdString();
    if (!yes) {
      EXPECT_FALSE(w->isVisible());
      EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
      EXPECT_TRUE(WaitUntil([&] { return w.isNull(); }, 2000));
      continue;
    }
    // Thread is tested first, as it may still be null.
    ASSERT_TRUE(WaitUntil([&] { return w->Thread && w->Thread->Finished(); }));
    // After Yes the first of the two videos holds the target; the second does not overwrite it.
    EXPECT_EQ(FileSize64(folder + "/FILE0001.MOV"), 1000);
    EXPECT_EQ(FileSize64(folder + "/trip.log"), 300);
    w->close();
  }
}

TEST_F(FormCopyTest, QuittingDuringACopyStopsItAndExits) {
  MakeFile(Dir / "card/FILE0001.MOV", 64 * MiB);
  QProcess p;
  // Run in a child process, because quitting the application would end the test run itself.
  p.start(QCoreApplication::applicationFilePath(),
          {"--quit-during-copy", QString::fromStdString(Dir / "card/FILE0001.MOV"),
           QString::fromStdString(Dir / "pc")});
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  // The folder shows that the copy got as far as creating it, so the missing video below is not
  // simply a copy that never began.
  EXPECT_TRUE(fs::is_directory(Dir / "pc"));
  EXPECT_FALSE(fs::exists(Dir / "pc/FILE0001.MOV"));
  EXPECT_TRUE(Leftovers(Dir / "pc").empty());
}

// The child of the quit test: a throttled copy, then what the main window's
// close does (every other window closed, the application quits).
int QuitDuringCopy(const std::string& source, const std::string& folder) {
  // No fixture runs in this process, so the shared folder window is made here and deleted below,
  // while the application object still exists.
  FormSelectFolder = new TFormSelectFolder;
  TFormCopy::OnCopyStep = [](std::int64_t) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  auto* w = new TFormCopy;
  w->setAttribute(Qt::WA_DeleteOnClose);
  AcceptFolder(folder);
  w->StartCopy(Job({{source, ""}}));
  // At about 1 MiB a step, 64 MiB take at least 1.28 s with the 20 ms delay, so 500 ms falls in
  // the middle of the copy. The timer is started after StartCopy has returned and fires inside
  // exec().
  QTimer::singleShot(500, [] {
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t->isVisible()) t->close();
    QApplication::quit();
  });
  int rc = QApplication::exec();
  delete FormSelectFolder;
  return rc;
}

}  // namespace
}  // namespace kamvor

int main(int argc, char** argv) {
  // A home and settings of the test's own.
  static kamvor::test::TempDir home;
  // Both variables are set before the application and the settings are opened, so that neither
  // picks up the user's own home or configuration.
  setenv("HOME", home.Path.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  QApplication App(argc, argv);
  kamvor::ReopenSettings();
  kamvor::InitLanguages("en");
  // Handled before GoogleTest starts, so the child process runs the copy and no tests.
  if (argc == 4 && std::string(argv[1]) == "--quit-during-copy") return kamvor::QuitDuringCopy(argv[2], argv[3]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
