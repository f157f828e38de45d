// The file list's popup commands through the real window, offscreen: the popup
// and its keys, enabling that follows the selection, locks as mode bits,
// deletion with its question, the time shift, the track export judged by
// gpsbabel and xmllint, the hand-overs. The read-only cases run in a private
// mount namespace (the ctest entry starts the binary under unshare -m).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "TestClips.h"
#include "foundation/UnitReg.h"
#include "foundation/UnitTranslate.h"
#include "gps/GpsExchangeTestSupport.h"
#include "gps/UnitGpsConverters.h"
#include "gps/UnitMovingInfo.h"
#include "player/UnitFormMain.h"
#include "player/UnitListCommands.h"
#include "player/UnitForms.h"
#include "recordings/FileManagerFixtures.h"

namespace kamvor {
namespace {

namespace fs = std::filesystem;
// TDateTime counts in days, so every offset here is a fraction of one: kSec is a second and 1.0 /
// 24 an hour. A difference divided by kSec gives seconds.
constexpr double kSec = 1.0 / 86400;
// Local time, not UTC: the export test subtracts LocalTimeOffset before it compares with what
// gpsbabel read.
const TDateTime T0 = EncodeDateTime(2024, 5, 1, 10, 0, 0);

// A file that cannot be opened reads as an empty string, so comparing with the expected content
// also fails when the file is gone.
std::string ReadAll(const std::string& P) {
  std::ifstream in(P, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Returns the permission bits alone, without the file type. The struct starts zeroed, so a failed
// stat gives 0, which matches neither 0644 nor 0700.
unsigned Mode(const std::string& P) {
  struct stat st {};
  ::stat(P.c_str(), &st);
  return st.st_mode & 0777;
}

// Each test builds its card with Rec, opens the real window on it with Start, picks rows by path
// with Select, and then calls a handler or triggers its action. Dialogs are replaced by hooks that
// write into the members below, so a test reads Notices and Questions to learn what the user would
// have seen.
struct ListCommandsTest : ::testing::Test {
  // The clip is made once and copied by Rec for every recording. The tool forms also live for the
  // whole suite, so what one test leaves in them is still there for the next.
  static void SetUpTestSuite() {
    ASSERT_TRUE(test::MakeClip(Clip(), 3));
    CreateToolForms();
  }
  static void TearDownTestSuite() { DestroyToolForms(); }
  static std::string Clip() { return test::ClipDir() + "/FILE0001.MOV"; }

  // Root of everything the running test writes, named after the test so that tests do not share
  // files.
  std::string Dir;
  // Every text passed to ShowNotice, in order; an empty list means that nothing was reported.
  std::vector<std::string> Notices;
  // Counts confirmations across the whole test, so a second command in the same test is expected
  // to bring it to 2.
  int Questions = 0;
  std::vector<std::string> QuestionTexts;
  // The reply to every question until the test changes it. It starts as No, so a test that deletes
  // or overwrites has to set it to true first.
  bool Answer = false;
  // Runs while the question is open, before the answer goes back; a test uses it to change the
  // list in the middle of a command.
  std::function<void()> DuringQuestion;

  void SetUp() override {
    Dir = std::string(KAMVOR_BINARY_DIR) + "/test-formmain-list/" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Leftovers of an earlier run go first, since several tests check that a file or folder does
    // not exist.
    fs::remove_all(Dir);
    fs::create_directories(Dir + "/config");
    // The XDG variables have to be set before ReopenSettings below, so that the settings are
    // opened under Dir and not in the home folder of the user who runs the tests.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(Dir + "/config"));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(Dir + "/data"));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(Dir + "/cache"));
    ReopenSettings();
  }
  // A recording of 3 s at Start + 17..20 s beside its DOD side file of Fixes
  // fixes from Start.
  std::string Rec(const std::string& Name, TDateTime Start, int Fixes = 60, const std::string& Sub = "card") {
    // Sub is the folder below Dir. Tests that mount something over the card rely on the default
    // "card".
    const std::string mov = Dir + "/" + Sub + "/" + Name + ".MOV";
    test::CopyFile(Clip(), mov);
    ::chmod(mov.c_str(), 0644);
    // With Fixes at 0 no side file is written, which gives a recording without a track of its own.
    if (Fixes > 0) test::WriteText(Dir + "/" + Sub + "/" + Name + ".dat", test::DatText(Start, Fixes));
    // The modification time marks the end of the recording, so it is set last, after the copy has
    // stamped its own. For T0 the file ends at 10:00:20 and its 3 s begin at 10:00:17, inside the
    // 60 fixes that run from 10:00:00 to 10:00:59.
    test::SetModified(mov, Start + 20 * kSec);
    return mov;
  }
  // The hooks are installed before the start step, so a notice raised while the files open is
  // recorded too. They capture the fixture, and the window is a local of the test body, so it is
  // gone before the fixture is.
  std::unique_ptr<TFormMain> Start(std::vector<std::string> Args) {
    auto f = std::make_unique<TFormMain>(ParseCommandLine(Args));
    f->ShowNotice = [this](const QString& T) { Notices.push_back(T.toStdString()); };
    f->ListHooks.Confirm = [this](const QString& T, bool) {
      ++Questions;
      QuestionTexts.push_back(T.toStdString());
      if (DuringQuestion) DuringQuestion();
      return Answer;
    };
    f->Started = true;  // the start step runs here, not again when shown
    f->TimerOnStartTimer();
    QCoreApplication::processEvents();
    // Every test begins stopped; one that needs a loaded player selects a row and asserts Loaded()
    // itself.
    f->ButtonStopClick();
    return f;
  }
  // Takes paths and not row numbers, because rows move with sorting and grouping. A path inside a
  // group selects the whole group's row. A failed ASSERT returns from this helper only; the test
  // itself runs on.
  static void Select(TFormMain& F, const std::vector<std::string>& Paths) {
    F.ListView->selectionModel()->clearSelection();
    for (const std::string& p : Paths) {
      const int row = F.FileManager->FindByFileName(p);
      ASSERT_GE(row, 0) << p;
      const QModelIndex i = F.ListView->ListModel()->index(row, 0);
      F.ListView->selectionModel()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
      // NoUpdate moves the current row without touching the selection just built, so several rows
      // stay selected and the last path is the current one.
      F.ListView->selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
    }
    // Lets the window's reactions to the new selection run before the caller looks at enabling or
    // at the player.
    QCoreApplication::processEvents();
  }
  // The copy window asks for its folder in a modal window: answered No.
  static void CancelFolderChoice(std::function<void()> Before = {}) {
    // Has to be armed before the command is called: the modal window runs its own event loop and
    // the call does not return until it closes. The timer fires inside that loop, runs Before
    // while the window is still open, and then closes it.
    QTimer::singleShot(50, [Before] {
      if (Before) Before();
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
  }
  static int CopyWindows() {
    int n = 0;
    // Hidden copy windows are not counted, so an object that still waits for its deferred deletion
    // does not show up here.
    for (QWidget* w : QApplication::topLevelWidgets()) n += qobject_cast<TFormCopy*>(w) != nullptr && w->isVisible();
    return n;
  }
  // Looks the row up again on each call, so it stays right after a re-sort. The path must be in
  // the list, since FindByFileName gives -1 for one that is not.
  static TFileItem RowOf(TFormMain& F, const std::string& Path) {
    return F.FileManager->GetItem(F.FileManager->FindByFileName(Path));
  }
};

TEST_F(ListCommandsTest, PopupHoldsEveryCommandInOrder) {
  auto f = Start({Rec("A", T0)});
  std::vector<std::string> names;
  for (QAction* a : f->PopupMenuListView->actions())
    names.push_back(a->isSeparator() ? "-" : a->objectName().toStdString());
  // Separators take part as "-", so a command that slips into the neighbouring block fails the
  // comparison too.
  const std::vector<std::string> want = {
      "N_FileList_Open",         "N_FileList_Add",          "N_FileList_Del",          "N_FileList_Refresh",
      "N_FileList_Clear",        "-",                       "N_FileList_Copy",         "N_FileList_DelDisk",
      "N_FileList_DelDiskAll",   "-",                       "N_FileList_SetLock",      "N_FileList_UnsetLock",
      "-",                       "N_FileList_Group_With",   "N_FileList_Ungroup",      "N_FileList_Group_Auto",
      "N_FileList_Ungroup_All",  "-",                       "N_FileList_Track_Google", "N_FileList_Track_Export",
      "N_FileList_Track_Set",    "N_FileList_Track_GPSLog", "N_FileList_Track_Move",   "-",
      "N_FileList_ShowExplorer", "N_FileList_Property"};
  EXPECT_EQ(names, want);
  EXPECT_EQ(f->PopupMenuListView->defaultAction(), f->N_FileList_Open) << "Open is the popup's default, not a copy";
  // Only the commands with a key are listed. The loop below expects an empty shortcut from all
  // others, so a new key has to be added here.
  const std::map<std::string, QKeySequence> keys = {
      {"N_FileList_Open", QKeySequence(Qt::Key_Return)},
      {"N_FileList_Add", QKeySequence(Qt::Key_Insert)},
      {"N_FileList_Del", QKeySequence(Qt::Key_Delete)},
      {"N_FileList_Refresh", QKeySequence(Qt::Key_F5)},
      {"N_FileList_Copy", QKeySequence(Qt::SHIFT | Qt::Key_C)},
      {"N_FileList_DelDisk", QKeySequence(Qt::SHIFT | Qt::Key_Delete)}};
  for (QAction* a : f->PopupMenuListView->actions()) {
    if (a->isSeparator()) continue;
    const auto k = keys.find(a->objectName().toStdString());
    EXPECT_EQ(a->shortcut(), k == keys.end() ? QKeySequence() : k->second) << a->objectName().toStdString();
    if (k != keys.end()) {
      // A widget shortcut fires only while its widget has the focus, so plain keys such as Return
      // and Delete stay free for the rest of the window.
      EXPECT_EQ(a->shortcutContext(), Qt::WidgetShortcut);
    }
    // These two carry more than their translated name, a key after a tab and trailing dots, and
    // are checked on their own below.
    if (a != f->N_FileList_Clear && a != f->N_FileList_Group_With) {
      EXPECT_EQ(a->text(), QString::fromStdString(Translate(a->objectName().toStdString())));
    }
  }
  EXPECT_EQ(f->N_FileList_Group_With->text(), QString::fromStdString(Translate("N_FileList_Group_With") + " . . ."));
  // Qt menus show what follows a tab in the shortcut column without binding a key, so the text can
  // name Ctrl+N while the loop above still finds no shortcut on this action.
  EXPECT_TRUE(f->N_FileList_Clear->text().endsWith("\tCtrl+N")) << "the key in the text only";
}

TEST_F(ListCommandsTest, NoKeyServesTwoEnabledActions) {
  auto f = Start({Rec("A", T0)});
  // With a row selected the commands that depend on the selection are enabled too; without one,
  // their clashes would go unseen because disabled actions are left out.
  Select(*f, {f->FileManager->GetItem(0).Part(0).Video.FileName});
  std::map<QString, std::vector<QAction*>> byKey;
  for (QAction* a : f->findChildren<QAction*>())
    if (a->isEnabled())
      for (const QKeySequence& k : a->shortcuts()) byKey[k.toString()].push_back(a);
  for (const auto& [key, actions] : byKey) {
    // Widget shortcuts of different widgets never meet; anything else clashes.
    std::set<QWidget*> owners;
    bool window = false;
    for (QAction* a : actions) {
      // Menus are skipped because a popup holding the action is not a second place where the key
      // works.
      if (a->shortcutContext() == Qt::WidgetShortcut)
        for (QObject* o : a->associatedObjects())
          if (auto* w = qobject_cast<QWidget*>(o); w && !qobject_cast<QMenu*>(w)) owners.insert(w);
      if (a->shortcutContext() != Qt::WidgetShortcut) window = true;
    }
    // Two actions may share a key only if each belongs to a widget of its own. Two list actions on
    // Delete would give one owner for two actions and fail; one action with a wider context fails
    // as soon as it shares its key with another.
    EXPECT_TRUE(actions.size() == 1 || (!window && owners.size() == actions.size())) << key.toStdString();
  }
}

TEST_F(ListCommandsTest, StaleShortcutDeletesNothing) {
  const std::string a = Rec("A", T0), b = Rec("B", T0 + 1.0 / 24);
  auto f = Start({a, b});
  ASSERT_EQ(f->FileManager->GetCount(), 2);
  // B is locked through the file manager and not through the popup's command, so enabling has to
  // come from the row's state.
  f->FileManager->SetLocked(f->FileManager->FindByFileName(b), true);
  QCoreApplication::processEvents();
  Select(*f, {a});
  f->PopupMenuListView->popup(QPoint(0, 0));  // opened on the unlocked row
  f->PopupMenuListView->hide();
  EXPECT_TRUE(f->N_FileList_DelDisk->isEnabled());
  Select(*f, {b});
  EXPECT_FALSE(f->N_FileList_DelDisk->isEnabled()) << "enabling follows the selection, not the last opening";
  EXPECT_TRUE(f->N_FileList_UnsetLock->isEnabled());
  f->ListView->setFocus();
  QTest::keyClick(f->ListView, Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_TRUE(Notices.empty()) << "the disabled key does nothing at all";
  // A direct call goes past the disabled action, so the handler needs its own check of the lock.
  // With no row left to delete it reports and does not ask.
  f->N_FileList_DelDiskClick();  // even a direct call skips the locked row, and names it
  EXPECT_EQ(Questions, 0);
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_NE(Notices[0].find(b), std::string::npos);
  EXPECT_TRUE(fs::exists(b));
  EXPECT_EQ(f->FileManager->GetCount(), 2);
  // Nothing selected: nothing asked.
  f->SelectRow(-1);
  // Tried both ways again, by key and by direct call, since an empty selection has to be handled
  // in the action's enabling as well as in the handler.
  QTest::keyClick(f->ListView, Qt::Key_Delete, Qt::ShiftModifier);
  f->N_FileList_DelDiskClick();
  EXPECT_EQ(Questions, 0);
}

TEST_F(ListCommandsTest, ListKeysFireWhileTheListHasTheFocus) {
  const std::string a = Rec("A", T0), b = Rec("B", T0 + 1.0 / 24);
  auto f = Start({a, b});
  f->show();
  // Key events reach shortcuts only in the active window, and offscreen no window manager
  // activates one.
  QApplication::setActiveWindow(f.get());
  f->ListView->setFocus();
  Select(*f, {a});
  int copies = 0;
  // Counts the action's signal, so the check holds even though the copy itself is cancelled.
  QObject::connect(f->N_FileList_Copy, &QAction::triggered, [&] { ++copies; });
  ASSERT_TRUE(f->N_FileList_Copy->isEnabled());
  // Shift+C leads to the modal folder choice inside keyClick, so the timer that closes it must
  // already be running.
  CancelFolderChoice();
  QTest::keyClick(f->ListView, Qt::Key_C, Qt::ShiftModifier);
  EXPECT_EQ(copies, 1) << "Shift+C must not go to the list's keyboard search";
  // Carries out the deletion of the closed copy window now; the window and the list then get their
  // activation and focus back for the next key.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::setActiveWindow(f.get());
  f->ListView->setFocus();
  Select(*f, {a});
  // The row must be loaded here, because the point of the next key is that removing the playing
  // recording from the list leaves the player alone.
  ASSERT_TRUE(f->Player->Loaded());
  f->Player->PlayDown = true;
  f->ButtonPlayClick();
  QTest::keyClick(f->ListView, Qt::Key_Delete);
  EXPECT_EQ(f->FileManager->FindByFileName(a), -1) << "Delete removes the row from the list";
  EXPECT_TRUE(f->Player->PlayDown) << "and playback goes on";
  EXPECT_TRUE(fs::exists(a)) << "and only from the list";
  EXPECT_TRUE(f->SelectedRows().empty());
}

TEST_F(ListCommandsTest, MenuKeyAndShiftF10OpenThePopup) {
  const std::string a = Rec("A", T0);
  auto f = Start({a});
  f->show();
  QApplication::setActiveWindow(f.get());
  f->ListView->setFocus();
  Select(*f, {a});
  for (auto [key, mods] : {std::pair{Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}}) {
    // The popup is closed before each key, so the second round cannot pass on the popup that the
    // first one opened.
    f->PopupMenuListView->hide();
    QTest::keyClick(f->ListView, key, mods);
    QCoreApplication::processEvents();
    // This line is reached only because the popup is shown without waiting for it to close; a
    // blocking menu would hold keyClick until the user chose something.
    EXPECT_TRUE(f->PopupMenuListView->isVisible()) << key;
  }
  f->PopupMenuListView->hide();
}

TEST_F(ListCommandsTest, LockIsTheWriteBits) {
  const std::string a = Rec("A", T0);
  auto f = Start({a});
  Select(*f, {a});
  EXPECT_TRUE(f->N_FileList_SetLock->isEnabled());
  EXPECT_FALSE(f->N_FileList_UnsetLock->isEnabled());
  f->N_FileList_SetLock->trigger();
  QCoreApplication::processEvents();
  // The mask covers the write bits of owner, group and others: a locked file has none of them
  // left.
  EXPECT_EQ(Mode(a) & 0222, 0u);
  EXPECT_EQ(RowOf(*f, a).Summary.Video.Locked, 1);
  EXPECT_FALSE(f->N_FileList_DelDisk->isEnabled());
  EXPECT_TRUE(f->N_FileList_UnsetLock->isEnabled());
  f->N_FileList_UnsetLock->trigger();
  QCoreApplication::processEvents();
  // Only the owner's bit is set again: 0444 with 0200 gives 0644, while giving write back to all
  // three would end in 0666.
  EXPECT_EQ(Mode(a), 0644u) << "the owner's write bit comes back";
  EXPECT_EQ(RowOf(*f, a).Summary.Video.Locked, 0);
  EXPECT_TRUE(Notices.empty());
}

TEST_F(ListCommandsTest, DeleteNamesItsFilesAndKeepsSharedOnes) {
  const std::string a = Rec("A", T0), b = Rec("B", T0 + 1.0 / 24);
  const std::string log = Dir + "/card/GPS/trip.log";
  test::WriteText(log, test::LogText(T0, 10));
  auto f = Start({a, b});
  {
    // Both recordings use the trip log besides A's own side file.
    std::lock_guard<std::recursive_mutex> g(f->FileManager->Lock);
    // The same log on two rows makes it a shared file, which deleting one of them must leave in
    // place. Items is changed under the manager's lock, and the scope releases it before any
    // command runs.
    for (auto& row : f->FileManager->Items) row.Part(0).GpsLog.FileName = log;
  }
  Select(*f, {a});
  f->ListViewSelectItem(true);
  ASSERT_TRUE(f->Player->Loaded());
  Answer = false;
  f->N_FileList_DelDisk->trigger();
  ASSERT_EQ(Questions, 1);
  // The text is spelled out in full here: the side file, then its video, and no trip log although
  // the row refers to it.
  EXPECT_EQ(QuestionTexts[0], Translate("Mes_SureToDelFile") + "\n" + Dir + "/card/A.dat\n" + a + " ?\n\n" +
                                  Translate("Mes_NoWayToBack") + " ! ! !");
  EXPECT_FALSE(f->Player->Loaded()) << "the loaded row is closed before the question";
  // The selection is gone even after a No, which is why the row is selected again before the
  // second try.
  EXPECT_TRUE(f->SelectedRows().empty());
  EXPECT_TRUE(fs::exists(a));
  Select(*f, {a});
  Answer = true;
  f->N_FileList_DelDisk->trigger();
  QCoreApplication::processEvents();
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(Dir + "/card/A.dat"));
  EXPECT_TRUE(fs::exists(log)) << "the trip log is never deleted";
  EXPECT_TRUE(fs::exists(b));
  EXPECT_EQ(f->FileManager->FindByFileName(a), -1);
  EXPECT_TRUE(Notices.empty());
}

TEST_F(ListCommandsTest, DeleteQuestionForARowAndAGroupListsTheirSideFiles) {
  const std::string a = Rec("A", T0), b1 = Rec("B1", T0 + 1.0 / 24), b2 = Rec("B2", T0 + 2.0 / 24);
  auto f = Start({a, b1, b2});
  // After grouping the list has two rows, A and the group of B1 and B2, so selecting B1 below
  // stands for both parts.
  f->FileManager->GroupItems({f->FileManager->FindByFileName(b1), f->FileManager->FindByFileName(b2)}, true);
  QCoreApplication::processEvents();
  ASSERT_EQ(f->FileManager->GetCount(), 2);
  Select(*f, {a, b1});
  Answer = false;
  f->N_FileList_DelDiskClick();
  ASSERT_EQ(Questions, 1);
  // Rows in list order; each part's own side file before its video.
  std::vector<std::string> want;
  for (int r : {0, 1}) {
    const TFileItem row = f->FileManager->GetItem(r);
    for (std::size_t k = 0; k < row.PartCount(); ++k) {
      const std::string& v = row.Part(k).Video.FileName;
      // Drops the four characters of ".MOV" and puts the side file's ending in their place.
      want.push_back(v.substr(0, v.size() - 4) + ".dat");
      want.push_back(v);
    }
  }
  // One part in the first row and two in the second make three, each with a side file and a video:
  // 6 names.
  ASSERT_EQ(want.size(), 6u);
  // The expected text comes from the same function the command can use, so this checks which files
  // are listed and in what order; the wording itself is checked in the test before.
  EXPECT_EQ(QuestionTexts[0], DeleteQuestion(want));
  for (const std::string& p : want) EXPECT_TRUE(fs::exists(p)) << "No deletes nothing: " << p;
}

TEST_F(ListCommandsTest, DeleteAllKeepsARowLockedDuringTheRun) {
  const std::string a = Rec("A", T0), b = Rec("B", T0 + 1.0 / 24), c = Rec("C", T0 + 2.0 / 24);
  auto f = Start({a, b, c});
  ASSERT_EQ(f->FileManager->GetCount(), 3);
  // Starts as true, so the check below passes only if the timer really ran during the deletion and
  // found the command disabled.
  bool enabledDuringRun = true;
  DuringQuestion = [&] {
    // Runs between the first and the second row.
    QTimer::singleShot(0, f.get(), [&] {
      enabledDuringRun = f->N_FileList_DelDiskAll->isEnabled();
      f->FileManager->SetLocked(f->FileManager->FindByFileName(c), true);
    });
  };
  Answer = true;
  f->N_FileList_DelDiskAllClick();
  QCoreApplication::processEvents();
  ASSERT_EQ(Questions, 1);
  // The count is taken before the run: C is among the 3 although it is locked before its turn
  // comes.
  EXPECT_NE(QuestionTexts[0].find(Translate("Mes_SureToDelAllFiles2") + ": 3\n"), std::string::npos);
  EXPECT_FALSE(enabledDuringRun) << "the command cannot restart itself";
  EXPECT_TRUE(f->N_FileList_DelDiskAll->isEnabled());
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_TRUE(fs::exists(c)) << "locked while the run went on";
  ASSERT_EQ(Notices.size(), 1u) << "and named";
  EXPECT_NE(Notices[0].find(c), std::string::npos);
  EXPECT_EQ(f->FileManager->GetCount(), 1);
  // Nothing unlocked: still asked, with the count 0.
  f->N_FileList_DelDiskAllClick();
  ASSERT_EQ(Questions, 2);
  // C is the only row left and it is locked, so nothing is counted.
  EXPECT_NE(QuestionTexts[1].find(": 0\n"), std::string::npos);
}

TEST_F(ListCommandsTest, MoveVideoPositionTable) {
  const std::string a = Rec("A", T0), b = Rec("B", T0 + 1.0 / 24);
  auto f = Start({a, b});
  struct {
    const char* Text;
    double Seconds;
  } cases[] = {{"-0:00:30", -30}, {"0:00:00", 0}, {"", 0}, {"abc", 0}, {"1:02:03", 3723}};
  for (const auto& c : cases) {
    Select(*f, {a});
    f->ListViewSelectItem(true);
    ASSERT_TRUE(f->Player->Loaded());
    f->Player->PlayDown = true;
    f->ButtonPlayClick();
    // Read again in every round because the shifts add up: from the second round on, the recording
    // already starts 30 s earlier.
    const TDateTime before = RowOf(*f, a).Part(0).Video.Started;
    f->ListHooks.ShiftText = [&](const QString&, const QString& Start, QString& Text) {
      EXPECT_EQ(Start, "0:00:00");
      Text = c.Text;
      return true;
    };
    f->N_FileList_Track_MoveClick();
    QCoreApplication::processEvents();
    EXPECT_NEAR((RowOf(*f, a).Part(0).Video.Started - before) / kSec, c.Seconds, 1e-3) << c.Text;
    // A shift of zero must not close the loaded file, so playback is checked in those rounds only.
    if (c.Seconds == 0) {
      EXPECT_TRUE(f->Player->PlayDown) << "playback goes on: " << c.Text;
    }
    f->ButtonStopClick();
  }
}

TEST_F(ListCommandsTest, MoveLandsOnTheRowAfterARe_sort) {
  const std::string a = Rec("A", T0), b = Rec("B", T0 + 1.0 / 24);
  auto f = Start({a, b});
  Select(*f, {a});
  // Both starts are kept, to show that the shift reached A and that B did not move.
  const TDateTime beforeA = RowOf(*f, a).Part(0).Video.Started, beforeB = RowOf(*f, b).Part(0).Video.Started;
  f->ListHooks.ShiftText = [&](const QString&, const QString&, QString& Text) {
    // The list turns over under the open input box.
    QMetaObject::invokeMethod(f.get(), [&] { f->ListViewColumnClick(f->FileManager->GetSortColumn()); },
                              Qt::QueuedConnection);
    QCoreApplication::processEvents();
    Text = "-0:00:30";
    return true;
  };
  const int rowBefore = f->FileManager->FindByFileName(a);
  f->N_FileList_Track_MoveClick();
  QCoreApplication::processEvents();
  EXPECT_NE(f->FileManager->FindByFileName(a), rowBefore) << "the fixture must really re-sort";
  EXPECT_NEAR((RowOf(*f, a).Part(0).Video.Started - beforeA) / kSec, -30, 1e-3);
  EXPECT_NEAR(RowOf(*f, b).Part(0).Video.Started, beforeB, 1e-9);
}

TEST_F(ListCommandsTest, AttachTrackGoesToTheRowOfThePath) {
  // Neither recording has a side file, so any track found later can only be the attached one.
  const std::string a = Rec("A", T0, 0), b = Rec("B", T0 + 1.0 / 24, 0);
  const std::string gpx = Dir + "/home/track.dat";
  test::WriteText(gpx, test::DatText(T0, 60));
  auto f = Start({a, b});
  Select(*f, {a});
  EXPECT_FALSE(f->N_FileList_Track_Export->isEnabled());
  f->ListHooks.OpenDialogTrack = [&](const QStringList& Filters, int Index) {
    EXPECT_TRUE(Filters.value(Index).contains("*.GPX")) << Filters.value(Index).toStdString();
    // Reverses the list while the dialog is open, so the chosen file has to find its row by path.
    f->ListViewColumnClick(f->FileManager->GetSortColumn());
    return QString::fromStdString(gpx);
  };
  f->N_FileList_Track_SetClick();
  QCoreApplication::processEvents();
  EXPECT_EQ(RowOf(*f, a).Part(0).Meta.FileName, gpx);
  EXPECT_EQ(RowOf(*f, b).Part(0).Meta.FileName, "");
  EXPECT_TRUE(f->Player->Loaded()) << "the row is loaded again";
  EXPECT_EQ(f->Player->LoadedItem.Summary.Video.FileName, a);
}

// ---- export ----

struct ExportCase {
  // Index into GpsWriters(), and also the filter index that the save dialog hands back.
  int Writer;
  std::string Babel;  // '' no gpsbabel format
  // XSD file in the test data; empty where the format is not checked against a schema.
  std::string Schema;
};

TEST_F(ListCommandsTest, ExportToEveryFormatIsReadBackByOtherTools) {
  const std::string a = Rec("A", T0, 60), b = Rec("B", T0 + 1.0 / 24, 60);
  auto f = Start({a, b});
  Select(*f, {a, b});  // two rows: each file read again, in full
  // The last format has neither a gpsbabel name nor a schema, so it goes to the else branch and is
  // read back by TMovingInfo.
  const ExportCase cases[] = {{0, "kml", "schemas/kml/kml22gx.xsd"},
                              {1, "ozi", ""},
                              {2, "gpx", "schemas/gpx/gpx10.xsd"},
                              {3, "", ""}};
  ASSERT_EQ(GpsWriters().size(), 4u);
  for (const ExportCase& c : cases) {
    const std::string ext = GpsWriters()[c.Writer]->GetExtension();
    f->ListHooks.SaveDialogGpsConverter = [&](const QString& Suggested, const QStringList& Filters, int& Index) {
      // The suggestion has to be a plain file name, with neither a folder nor a colon in it.
      EXPECT_FALSE(Suggested.contains(':'));
      EXPECT_FALSE(Suggested.contains('/'));
      EXPECT_EQ(Filters.size(), 4);
      Index = c.Writer;
      // The name comes back without an ending, so the command has to add the writer's own; the
      // path built below expects exactly that.
      return QString::fromStdString(Dir + "/out/trip");
    };
    fs::create_directories(Dir + "/out");
    f->N_FileList_Track_ExportClick();
    const std::string out = Dir + "/out/trip." + ext;
    ASSERT_TRUE(fs::exists(out)) << out;
    SCOPED_TRACE(out);
    if (!c.Schema.empty()) {
      if (!test::ToolExists("xmllint")) GTEST_SKIP() << "xmllint missing";
      EXPECT_EQ(test::SchemaErrors(out, test::TestData(c.Schema)), "");
    }
    if (!c.Babel.empty()) {
      if (!test::ToolExists("gpsbabel")) GTEST_SKIP() << "gpsbabel missing";
      bool ok = false;
      const auto points = test::GpsbabelRead(c.Babel, out, ok);
      ASSERT_TRUE(ok);
      // Two rows of 60 fixes, each in full. Cropping to the 3 s of video would leave only a few
      // points per row.
      ASSERT_EQ(points.size(), 120u);
      EXPECT_EQ(test::Coord6(points.front().Lat), "55.750000");
      // The fixes step north by 0.0001 degrees: the 60th is 59 steps on, at 55.755900, with the
      // longitude unchanged.
      EXPECT_EQ(test::Coord6(points.back().Lat), test::Coord6(55.75 + 59 * 0.0001));
      EXPECT_EQ(test::Coord6(points.back().Lon), "37.617000");
      if (c.Babel != "kml") {  // our KML carries no point times
        // PLT keeps times as fractions of a day, which gpsbabel cuts to the second.
        const long long slack = c.Babel == "ozi" ? 1 : 0;
        // The side files hold local time and the exports UTC, so the offset is taken off. The last
        // point is B's 60th fix, one hour and 59 s after T0.
        EXPECT_NEAR(test::UtcSeconds(points.front().Time), test::UtcSeconds(T0 - LocalTimeOffset), slack);
        EXPECT_NEAR(test::UtcSeconds(points.back().Time),
                    test::UtcSeconds(T0 + 1.0 / 24 + 59 * kSec - LocalTimeOffset), slack);
      }
    } else {
      const auto track = TMovingInfo::LoadFromFile(out, false);
      ASSERT_TRUE(track) << "the DAT reads back through our reader";
      EXPECT_EQ(track->Points.size(), 120u);
    }
  }
  EXPECT_TRUE(Notices.empty());
}

TEST_F(ListCommandsTest, ExportOfTheLoadedRowUsesThePlayersCroppedTrack) {
  const std::string a = Rec("A", T0, 60);
  auto f = Start({a});
  Select(*f, {a});
  f->ListViewSelectItem(true);
  ASSERT_TRUE(f->Player->Loaded());
  TTrackInfo loaded;
  ASSERT_TRUE(f->CollectTrackInfo(loaded));
  // One fix a second over 3 s of video gives a handful of points, well below the 60 in the side
  // file.
  EXPECT_LT(loaded.Items.size(), 10u) << "cropped to the 3 s of video";
  // Once stopped, the player has no track to offer, and the same call reads the side file in full.
  f->ButtonStopClick();
  TTrackInfo fromFile;
  ASSERT_TRUE(f->CollectTrackInfo(fromFile));
  EXPECT_EQ(fromFile.Items.size(), 60u);
}

TEST_F(ListCommandsTest, AFileAttachedToAGroupIsExportedOnce) {
  const std::string a = Rec("A", T0, 0), b = Rec("B", T0 + 1.0 / 24, 0);
  const std::string mine = Dir + "/home/day.dat";
  test::WriteText(mine, test::DatText(T0, 90));
  auto f = Start({a, b});
  // Rows 0 and 1 become one row, so the GPS file set on row 0 below reaches both parts.
  f->FileManager->GroupItems({0, 1}, true);
  f->FileManager->SetGpsFile(0, mine);  // every part's GPS file now
  QCoreApplication::processEvents();
  ASSERT_EQ(f->FileManager->GetItem(0).PartCount(), 2u);
  Select(*f, {a});
  f->ButtonStopClick();
  TTrackInfo info;
  ASSERT_TRUE(f->CollectTrackInfo(info));
  // Reading the file for each of the two parts would give 180 points.
  EXPECT_EQ(info.Items.size(), 90u) << "read once, not once a part";
}

TEST_F(ListCommandsTest, ExportWritesExactlyTheConfirmedName) {
  const std::string a = Rec("A", T0, 60);
  auto f = Start({a});
  Select(*f, {a});
  fs::create_directories(Dir + "/out");
  const std::string old = Dir + "/out/trip.gpx";
  test::WriteText(old, "old content");
  // The hook captures this by reference, so the later assignment changes what the same hook
  // returns.
  QString name = QString::fromStdString(Dir + "/out/trip");
  f->ListHooks.SaveDialogGpsConverter = [&](const QString&, const QStringList&, int& Index) {
    Index = 2;
    return name;
  };
  Answer = false;
  f->N_FileList_Track_ExportClick();
  // The dialog returned "trip", which does not exist, so it could not warn about "trip.gpx". The
  // command adds the ending, finds the file and has to ask for itself.
  EXPECT_EQ(Questions, 1) << "the final name exists: asked again";
  EXPECT_EQ(ReadAll(old), "old content");
  Answer = true;
  f->N_FileList_Track_ExportClick();
  EXPECT_EQ(Questions, 2);
  EXPECT_NE(ReadAll(old).find("<gpx"), std::string::npos);
  // A name the user chose is not made "safe".
  name = QString::fromStdString(Dir + "/out/a?b.gpx");
  f->N_FileList_Track_ExportClick();
  // This name already has its ending and is used unchanged, so the command has nothing further to
  // ask and the count stays at 2.
  EXPECT_EQ(Questions, 2) << "the dialog itself asked about this name";
  EXPECT_TRUE(fs::exists(Dir + "/out/a?b.gpx"));
  EXPECT_FALSE(fs::exists(Dir + "/out/a_b.gpx"));
  EXPECT_TRUE(Notices.empty());
}

TEST_F(ListCommandsTest, OnePointIsNoTrack) {
  const std::string a = Rec("A", T0, 1);
  auto f = Start({a});
  Select(*f, {a});
  // Shared by both hooks: neither the save dialog nor the viewer may be reached with a single fix.
  bool asked = false;
  f->ListHooks.SaveDialogGpsConverter = [&](const QString&, const QStringList&, int&) {
    asked = true;
    return QString::fromStdString(Dir + "/out/x.gpx");
  };
  f->ListHooks.OpenFile = [&](const QString&) {
    asked = true;
    return true;
  };
  f->N_FileList_Track_ExportClick();
  f->N_FileList_Track_GoogleClick();
  EXPECT_FALSE(asked);
  EXPECT_EQ(Notices, (std::vector<std::string>{Translate("Mes_NoGPSInfo"), Translate("Mes_NoGPSInfo")}));
  // Giving up comes before any writing, so not even the output folder is made.
  EXPECT_FALSE(fs::exists(Dir + "/out"));
  // A side file gone since the scan leaves no track either.
  const std::string b = Rec("B", T0 + 1.0 / 24, 60);
  f->OpenFiles({b});
  Select(*f, {b});
  // Stopping drops the player's copy of the track, so the export has to go to the disk, where the
  // side file is then missing.
  f->ButtonStopClick();
  fs::remove(Dir + "/card/B.dat");
  f->N_FileList_Track_ExportClick();
  EXPECT_FALSE(asked);
  EXPECT_EQ(Notices.size(), 3u);
}

TEST_F(ListCommandsTest, ViewerKmlGoesToAPrivateFolder) {
  const std::string a = Rec("A", T0, 60);
  auto f = Start({a});
  Select(*f, {a});
  const std::string folder = TFormMain::ViewerKmlFolder();
  ASSERT_FALSE(folder.empty());
  const std::string stale = folder + "/Track old.kml";
  test::WriteText(stale, "x");
  // Set back two days, well past the one-day limit, so the next KML written for the viewer has to
  // clear the file away.
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(48));
  QString opened;
  f->ListHooks.OpenFile = [&](const QString& P) {
    opened = P;
    // Answers as if no program could open the file, which must end in a notice while the written
    // KML stays.
    return false;
  };
  f->N_FileList_Track_GoogleClick();
  TTrackInfo info;  // the loaded row: the player's cropped track
  ASSERT_TRUE(f->CollectTrackInfo(info));
  EXPECT_EQ(opened.toStdString(), folder + "/" + ViewerKmlName(info.StartTime));
  // rfind from position 0 that returns 0 means "begins with". The seconds are left out because
  // they depend on where the crop starts.
  EXPECT_EQ(opened.toStdString().rfind(folder + "/Track 2024-05-01 10-00-", 0), 0u);
  EXPECT_TRUE(fs::exists(opened.toStdString()));
  EXPECT_FALSE(fs::exists(stale)) << "files older than a day go";
  // The owner alone has access, so other users of the machine cannot read where a recording was
  // made.
  EXPECT_EQ(Mode(folder), 0700u);
  ASSERT_EQ(Notices.size(), 1u) << "no program for the file is said";
  EXPECT_EQ(Notices[0].rfind(Translate("Mes_NoProgramFor"), 0), 0u);
  if (test::ToolExists("xmllint")) {
    EXPECT_EQ(test::SchemaErrors(opened.toStdString(), test::TestData("schemas/kml/kml22gx.xsd")), "");
  }
}

// ---- hand-overs ----

TEST_F(ListCommandsTest, HandOversTakeTheSelectedParts) {
  const std::string a = Rec("A", T0), b = Rec("B", T0 + 1.0 / 24), c = Rec("C", T0 + 2.0 / 24);
  auto f = Start({a, b, c});
  {
    std::lock_guard<std::recursive_mutex> g(f->FileManager->Lock);
    // The log need not exist: the hand-over passes the path on as text.
    f->FileManager->Items[static_cast<std::size_t>(f->FileManager->FindByFileName(c))].Part(0).GpsLog.FileName =
        "/card/GPS/c.log";
  }
  f->FileManager->GroupItems({f->FileManager->FindByFileName(a), f->FileManager->FindByFileName(b)}, true);
  QCoreApplication::processEvents();
  // A stands for the group of A and B, so with C the selection is two rows and three parts.
  Select(*f, {a, c});
  const TFileItem job = f->CopyJob();
  ASSERT_EQ(job.PartCount(), 3u);
  std::vector<std::string> parts;
  for (std::size_t k = 0; k < job.PartCount(); ++k) parts.push_back(job.Part(k).Video.FileName);
  std::vector<std::string> want;
  for (int r : f->SelectedRows())
    for (std::size_t k = 0; k < f->FileManager->GetItem(r).PartCount(); ++k)
      want.push_back(f->FileManager->GetItem(r).Part(k).Video.FileName);
  EXPECT_EQ(parts, want) << "rows in list order, parts in row order";
  // Only the log set on C comes back; parts without one add no empty entry.
  EXPECT_EQ(f->SelectedGpsLogs(), (std::vector<std::string>{"/card/GPS/c.log"}));
  // Their windows are still placeholders: the commands stay off.
  EXPECT_FALSE(f->N_FileList_Property->isEnabled());
  EXPECT_FALSE(f->N_FileList_Group_With->isEnabled());
  EXPECT_TRUE(f->N_FileList_Copy->isEnabled());
  EXPECT_TRUE(f->N_FileList_Track_GPSLog->isEnabled());
  EXPECT_TRUE(f->N_File_Convert_GPS->isEnabled());
  EXPECT_TRUE(f->N_FileList_Ungroup->isEnabled());
  // One copy window a job, asking for its folder; gone when that is cancelled.
  int windowsWhileAsking = -1;
  const QWidgetList before = QApplication::topLevelWidgets();
  // All copy windows are counted, shown or not, so any that already exist are taken off and only
  // the new one makes the difference.
  const int baseline = static_cast<int>(
      std::count_if(before.begin(), before.end(), [](QWidget* w) { return qobject_cast<TFormCopy*>(w) != nullptr; }));
  // The count has to be taken while the folder question is open, since the window is gone once
  // that is cancelled.
  CancelFolderChoice([&] {
    const QWidgetList all = QApplication::topLevelWidgets();
    windowsWhileAsking = static_cast<int>(
        std::count_if(all.begin(), all.end(), [](QWidget* w) { return qobject_cast<TFormCopy*>(w) != nullptr; }));
  });
  f->N_FileList_CopyClick();
  QCoreApplication::processEvents();
  // A closed window is only marked for deletion, and processEvents alone may leave it there; this
  // removes it before the windows are counted again.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(windowsWhileAsking, baseline + 1);
  EXPECT_EQ(CopyWindows(), 0);
  // Ungrouping goes by path: every selected group splits, whatever the re-sorts do.
  f->N_FileList_UngroupClick();
  QCoreApplication::processEvents();
  EXPECT_EQ(f->FileManager->GetCount(), 3);
  EXPECT_TRUE(f->SelectedRows().empty());
  f->N_FileList_Group_AutoClick();
  f->N_FileList_Ungroup_AllClick();
  // Whatever the automatic grouping joined, splitting all groups has to end with the three single
  // recordings.
  EXPECT_EQ(f->FileManager->GetCount(), 3);
  std::string shown;
  f->ListHooks.ShowInExplorer = [&](const std::string& P) { shown = P; };
  Select(*f, {b, c});
  f->N_FileList_ShowExplorerClick();
  // With two rows selected only one path is handed over: the first part of the first selected row.
  EXPECT_EQ(shown, f->FileManager->GetItem(f->SelectedRows().front()).Part(0).Video.FileName);
}

TEST_F(ListCommandsTest, GpsLogCommandsOpenTheWindowWithTheLogs) {
  const std::string a = Rec("A", T0), b = Rec("B", T0 + 1.0 / 24);
  const std::string logA = Dir + "/card/GPS/a.log", logB = Dir + "/card/GPS/b.log";
  test::WriteText(logA, test::LogText(T0, 30));
  test::WriteText(logB, test::LogText(T0 + 1.0 / 24, 30));
  auto f = Start({a, b});
  {
    std::lock_guard<std::recursive_mutex> g(f->FileManager->Lock);
    // Fills in by hand what a search for logs would leave behind. The count is kept in step with
    // the list, and only B is linked to a log.
    f->FileManager->GpsLogs = {{logA, T0, T0 + 30 * kSec}, {logB, T0 + 1.0 / 24, T0 + 1.0 / 24 + 30 * kSec}};
    f->FileManager->GpsLogCount = 2;
    f->FileManager->Items[static_cast<std::size_t>(f->FileManager->FindByFileName(b))].Part(0).GpsLog.FileName = logB;
  }
  // The window is shared by the whole suite, so rows left by another test would spoil the counts
  // below.
  FormGPSLog->ListViewFiles->clear();
  Select(*f, {a});
  f->ListViewSelectItem(true);
  ASSERT_TRUE(f->Player->Loaded());
  f->show();
  QApplication::setActiveWindow(f.get());
  // Sent to the window and not to the list, as the key has to work whatever has the focus.
  QTest::keyClick(f.get(), Qt::Key_G, Qt::ControlModifier);
  QCoreApplication::processEvents();
  EXPECT_TRUE(FormGPSLog->isVisible()) << "Ctrl+G opens the GPS log window";
  EXPECT_EQ(FormGPSLog->ListViewFiles->topLevelItemCount(), 2) << "with the last search's logs";
  EXPECT_FALSE(f->Player->Loaded()) << "and stops playback";
  // Show Related GPS Log: the logs of the selected rows' parts are checked.
  Select(*f, {b});
  ASSERT_TRUE(f->N_FileList_Track_GPSLog->isEnabled());
  f->N_FileList_Track_GPSLog->trigger();
  QCoreApplication::processEvents();
  std::vector<std::string> checked;
  for (int i = 0; i < FormGPSLog->ListViewFiles->topLevelItemCount(); ++i) {
    QTreeWidgetItem* it = FormGPSLog->ListViewFiles->topLevelItem(i);
    if (it->checkState(0) == Qt::Checked) checked.push_back(it->text(0).toStdString());
  }
  ASSERT_EQ(checked.size(), 1u);
  // The path is only the beginning of the cell's text, so the comparison stops where it ends.
  EXPECT_EQ(checked[0].rfind(logB, 0), 0u) << checked[0];
  FormGPSLog->close();
}

// ---- read-only targets, in a private mount namespace ----

struct ReadOnlyMount {
  std::string Path;
  // Stays false unless both mount steps worked; the destructor unmounts only then, and tests skip
  // with Why.
  bool Mounted = false;
  std::string Why;
  explicit ReadOnlyMount(const std::string& P) : Path(P) {
    // Checked before anything is mounted: outside a private namespace the mount would be visible
    // to the whole system.
    if (qgetenv("KAMVOR_PRIVATE_MOUNTS") != "1") {
      Why = "not in a private mount namespace (ctest starts this test under unshare -m)";
      return;
    }
    // A read-only bind takes two steps, because Linux ignores the read-only flag on the first
    // bind. The folder is bound onto itself, and that mount is then remounted read-only; the rest
    // of the file system stays writable.
    if (::mount(P.c_str(), P.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, P.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      Why = std::string("read-only bind refused: ") + std::strerror(errno);
      return;
    }
    Mounted = true;
  }
  ~ReadOnlyMount() {
    // A lazy unmount works even if a file below is still open. That matters because this object is
    // declared after the window and so is destroyed before it.
    if (Mounted) ::umount2(Path.c_str(), MNT_DETACH);
  }
};

TEST_F(ListCommandsTest, DeleteOnAReadOnlyCardKeepsRowsAndFiles) {
  // The recording has to be written before the folder becomes read-only.
  const std::string a = Rec("A", T0);
  auto f = Start({a});
  ReadOnlyMount ro(Dir + "/card");
  if (!ro.Mounted) GTEST_SKIP() << ro.Why;
  Select(*f, {a});
  Answer = true;
  f->N_FileList_DelDisk->trigger();
  QCoreApplication::processEvents();
  EXPECT_TRUE(fs::exists(a));
  // The file was never locked; its mode must be the one Rec gave it, with no attempt to get round
  // the failure by changing it.
  EXPECT_EQ(Mode(a), 0644u) << "deleting never unlocks";
  EXPECT_GE(f->FileManager->FindByFileName(a), 0) << "the row of a file still on disk stays";
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_NE(Notices[0].find(a), std::string::npos);
  // The system's own reason must be part of the notice, next to the path checked above.
  EXPECT_NE(Notices[0].find(std::strerror(EROFS)), std::string::npos);
}

TEST_F(ListCommandsTest, ExportToAFullOrReadOnlyFolderSaysWhyAndKeepsTheOldFile) {
  // 600 fixes make a GPX far larger than the 8 KiB file system below, so the write has to run out
  // of space.
  const std::string a = Rec("A", T0, 600);
  auto f = Start({a});
  Select(*f, {a});
  // Stopping makes the export read all 600 fixes. The loaded row would give the few points of the
  // cropped track, and those could fit.
  f->ButtonStopClick();
  const std::string full = Dir + "/full", ro = Dir + "/ro";
  fs::create_directories(full);
  fs::create_directories(ro);
  ReadOnlyMount probe(ro);
  if (!probe.Mounted) GTEST_SKIP() << probe.Why;
  if (::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=8k") != 0) GTEST_SKIP() << "tmpfs refused";
  // Written after the mount, since a file put there before would be hidden beneath it.
  test::WriteText(full + "/trip.gpx", "old content");
  std::string target;
  f->ListHooks.SaveDialogGpsConverter = [&](const QString&, const QStringList&, int& Index) {
    Index = 2;
    return QString::fromStdString(target);
  };
  target = full + "/trip.gpx";
  f->N_FileList_Track_ExportClick();
  EXPECT_EQ(ReadAll(full + "/trip.gpx"), "old content") << "the old file is kept";
  // Exactly one entry, the old file: whatever the failed export had begun must be gone again.
  EXPECT_EQ(std::distance(fs::directory_iterator(full), fs::directory_iterator()), 1) << "no partial file left";
  target = ro + "/trip.gpx";
  f->N_FileList_Track_ExportClick();
  EXPECT_FALSE(fs::exists(ro + "/trip.gpx"));
  ::umount2(full.c_str(), MNT_DETACH);
  // One notice for each failed export, in the order of the two calls: no space first, then
  // read-only.
  ASSERT_EQ(Notices.size(), 2u);
  EXPECT_NE(Notices[0].find(std::strerror(ENOSPC)), std::string::npos) << Notices[0];
  EXPECT_NE(Notices[1].find(std::strerror(EROFS)), std::string::npos) << Notices[1];
}

TEST_F(ListCommandsTest, LockOnAReadOnlyCardIsReported) {
  const std::string a = Rec("A", T0);
  auto f = Start({a});
  ReadOnlyMount ro(Dir + "/card");
  if (!ro.Mounted) GTEST_SKIP() << ro.Why;
  Select(*f, {a});
  f->N_FileList_SetLock->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(Mode(a), 0644u);
  // The row has to follow the mode the file really has, not the one that was asked for.
  EXPECT_EQ(RowOf(*f, a).Summary.Video.Locked, 0) << "no lock icon for a mode that did not change";
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_NE(Notices[0].find(a), std::string::npos);
}

}  // namespace
}  // namespace kamvor

int main(int argc, char** argv) {
  // Qt reads this when the application object is made, so it must be set before the next line.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Loaded before any test runs, because the expected texts are built with Translate as well.
  kamvor::InitLanguages("en");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
