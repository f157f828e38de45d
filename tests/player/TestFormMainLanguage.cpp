// The main window's language pass offscreen: every menu text by the key rule
// in both languages, the columns, hints and other windows, the stored choice,
// the unit words, the File and Help items, the save-fragment hand-over, one
// action per key, and the menus against their designed listing.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QTreeWidget>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QScreen>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "TestClips.h"
#include "foundation/UnitReg.h"
#include "foundation/UnitTranslate.h"
#include "player/UnitFileListView.h"
#include "player/UnitFormMain.h"
#include "player/UnitForms.h"
#include "player/UnitLanguageTexts.h"
#include "tools/ProgramVersion.h"

namespace kamvor {
namespace {

namespace fs = std::filesystem;

// Builds a real TFormMain over a throwaway settings folder, switches its language mostly by
// triggering its own menu actions, and compares the widgets' texts with what Translate and
// MenuItemText give for the language then current. The LanguagePass fixture resets language and
// settings before each of its tests; the tool windows are made once per suite and shared, so what
// a test changes in them stays for the next. NewWindow must follow FreshSettings, and it publishes
// the window in the global FormMain. WalkAll gathers the actions for the text checks, while
// ListMenu flattens the menus into lines to hold against a listing in the source tree. The tests
// outside the fixture create and destroy the tool windows themselves.
QString Q(const std::string& S) { return QString::fromStdString(S); }
std::string S(const QString& Q) { return Q.toStdString(); }

// Settings in a folder of the test's own.
std::string FreshSettings(const char* Suite) {
  // Suite and test name are both in the path, so tests running side by side in separate processes
  // don't share settings.
  const std::string dir = std::string(KAMVOR_BINARY_DIR) + "/test-formmain-language/" + Suite + "/" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // Leftovers of an earlier run would count as stored choices. A second call with the same suite
  // inside one test wipes what that test has stored so far.
  fs::remove_all(dir);
  fs::create_directories(dir + "/config");
  // Both variables must be set before ReopenSettings, otherwise the settings are opened again at
  // the old place.
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir + "/config"));
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir + "/data"));
  ReopenSettings();
  return dir;
}

// Returns a window that has already gone through its start step. With no arguments it gets the
// path of a file that does not exist, so nothing is loaded.
std::unique_ptr<TFormMain> NewWindow(const std::string& Dir, std::vector<std::string> Args = {}) {
  if (Args.empty()) Args = {Dir + "/missing.MOV"};  // no disk search
  auto f = std::make_unique<TFormMain>(ParseCommandLine(Args));
  // FormMain only borrows the window. The returned pointer owns it, and TearDown or the test
  // itself sets the global back to null.
  FormMain = f.get();
  // Called by hand instead of waiting for a timer, so the caller can check the window at once.
  f->TimerOnStartTimer();
  QCoreApplication::processEvents();
  return f;
}

struct LanguagePass : ::testing::Test {
  // Runs before the first SetUp, so the windows are built in the language that is current then,
  // not after the reset. SaveFragment inherits this pair and gets its own set of windows.
  static void SetUpTestSuite() { CreateToolForms(); }
  static void TearDownTestSuite() { DestroyToolForms(); }
  std::string Dir;
  void SetUp() override {
    // Fixes the starting language, whatever the desktop's language is or the test before left
    // behind.
    InitLanguages("en");
    Dir = FreshSettings("LanguagePass");
  }
  // The test body's locals are gone by now, so the window is already destroyed when the global is
  // cleared.
  void TearDown() override {
    FormMain = nullptr;
    InitLanguages("en");
  }
};

// Every action of the menu bar and of every popup of the window, with the
// names of the submenus it hangs in.
struct TWalked {
  QAction* Action;
  // Object name of the menu that directly holds the action, empty for the entries of the menu bar
  // itself.
  std::string Parent;
};
// Goes depth first and records a submenu's own action before its contents. An action that hangs in
// two menus is recorded twice.
void Walk(QMenu* Menu, std::vector<TWalked>& Out) {
  for (QAction* a : Menu->actions()) {
    Out.push_back({a, S(Menu->objectName())});
    if (a->menu()) Walk(a->menu(), Out);
  }
}
std::vector<TWalked> WalkAll(TFormMain& F) {
  std::vector<TWalked> out;
  for (QAction* top : F.menuBar()->actions()) {
    out.push_back({top, ""});
    if (top->menu()) Walk(top->menu(), out);
  }
  // findChildren also returns the submenus already walked from their parents. Those have a menu
  // action that hangs somewhere, so only the free-standing popups start a walk here.
  for (QMenu* m : F.findChildren<QMenu*>())
    if (m->menuAction()->associatedObjects().isEmpty()) Walk(m, out);
  return out;
}

// What the language pass must have put on A: the key rule, then the fixed
// suffixes. Returns false for items whose text no language changes.
bool ExpectedText(const QAction* A, std::string& Out) {
  std::string name = S(A->objectName());
  // The action of a submenu usually has no name of its own; the name sits on the QMenu.
  if (name.empty() && A->menu()) name = S(A->menu()->objectName());
  if (name.empty() || A->isSeparator() || IsPercentZoomItem(name)) return false;
  Out = MenuItemText(name);
  if (name == "N_Playback_PauseOnClick") Out = " " + Out;
  return true;
}

// The text may carry a renderer or zoom suffix: " (...)" after the expected text.
bool TextMatches(const std::string& Actual, const std::string& Expected) {
  if (Actual == Expected) return true;
  // A key shown in the text only.
  if (Expected.find('\t') == std::string::npos && Actual.compare(0, Expected.size() + 1, Expected + "\t") == 0)
    return true;
  // The length test asks for at least one character inside the parentheses. "Custom (150%)" has 13
  // characters against 6 + 3 for "Custom" and passes, while "Custom ()" has exactly 9 and fails.
  return Actual.size() > Expected.size() + 3 && Actual.compare(0, Expected.size() + 2, Expected + " (") == 0 &&
         Actual.back() == ')';
}

// The language must have been switched before the call. Language is just a label for the failure
// messages; the expected texts follow whatever language is current.
void ExpectTextsOfTheLanguage(TFormMain& F, const char* Language) {
  int checked = 0;
  for (const TWalked& w : WalkAll(F)) {
    // The items in these two menus keep fixed texts, except the local zone, which is checked on
    // its own at the end.
    if (w.Parent == "N_View_Language" || w.Parent == "N_View_TimeZone") continue;
    std::string expected;
    if (!ExpectedText(w.Action, expected)) continue;
    ++checked;
    EXPECT_TRUE(TextMatches(S(w.Action->text()), expected))
        << Language << ": " << S(w.Action->objectName()) << " in " << w.Parent << ": \"" << S(w.Action->text())
        << "\" != \"" << expected << "\"";
    if (QMenu* m = w.Action->menu()) {
      EXPECT_EQ(m->title(), w.Action->text());
    }
  }
  // Without this a walk that found nothing, or nothing with a name, would pass without having
  // compared a text.
  EXPECT_GT(checked, 60) << "the walk reached the whole tree";
  // Columns by identity, hints, the other windows.
  auto* model = F.ListView->ListModel();
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(S(model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString()), ListColumnText(i, false)) << i;
  // Only the words are translated; the key letter in the parentheses is the same in both
  // languages.
  EXPECT_EQ(S(F.ButtonFramePrev->toolTip()), Translate("N_Playback_Frame_Prev") + " (B)");
  EXPECT_EQ(S(F.ButtonFrameNext->toolTip()), Translate("N_Playback_Frame_Next") + " (N)");
  EXPECT_EQ(S(F.ImageSpeed->toolTip()), SpeedGaugeHint(false));
  // Two line breaks mean three lines: altitude, track length and speed.
  EXPECT_EQ(F.ImageSpeed->toolTip().count('\n'), 2);
  EXPECT_EQ(S(F.ImageGSensor->toolTip()), GSensorGaugeHint());
  EXPECT_EQ(S(F.TrackBarVolume->toolTip()), Translate("Volume"));
  EXPECT_EQ(S(F.CheckBoxLoop->text()), Translate("N_View_Time_LoopAB"));
  // The button shows the menu text without its key: "Zoom In   \t+" is cut at the tab and trimmed
  // to "Zoom In".
  EXPECT_EQ(S(F.ButtonVideoZoomIn->toolTip()), S(F.N_VideoZoom_ZoomIn->text().section('\t', 0, 0).trimmed()));
  EXPECT_EQ(S(FormDetails->LabelFileCaption->text()), Translate("File") + ":");
  EXPECT_EQ(S(FormDetails->LabelGPSTrackCaption->text()), Translate("Details_Track_Length") + ":");
  EXPECT_EQ(S(FormCropping->windowTitle()), Translate("Cropping_Title"));
  EXPECT_EQ(S(FormGPSLog->windowTitle()), Translate("GPSLog_Title"));
  EXPECT_EQ(S(FormSelectFolder->windowTitle()), Translate("SelectFolder"));
  EXPECT_EQ(S(FormGroup->windowTitle()), Translate("Grouping_Title"));
  EXPECT_EQ(S(FormWhatsNew->windowTitle()), Translate("N_Help_WhatsNew") + " - Kamvor Viewer 3.0");
  EXPECT_EQ(S(FormAutoUpdate->windowTitle()), Translate("Update_Title"));
  EXPECT_EQ(S(FormSetupDevice->windowTitle()), Translate("SetupDevice_Title"));
  EXPECT_EQ(S(F.N_View_TimeZone_Local->text()), LocalZoneText(LocalTimeOffset));
}

TEST_F(LanguagePass, RussianThenEnglishOverTheWholeTree) {
  auto f = NewWindow(Dir);
  // Null means that no language item was picked; the pass just runs.
  f->ApplyLanguage(nullptr);
  ExpectTextsOfTheLanguage(*f, "en");
  // Literal words, because the walk above takes its expected texts from the same lookup as the
  // window and would not notice a wrong entry there.
  EXPECT_EQ(S(f->findChild<QAction*>("N_FileList_Refresh2")->text()), "Refresh File List");
  EXPECT_EQ(S(f->ImageSpeed->toolTip()), "- Altitude, m\n- Track Length, m\n- Speed, km/h");
  EXPECT_EQ(S(f->ButtonFramePrev->toolTip()), "Back Frames (B)");

  // Fixed texts before the switch.
  std::map<QAction*, QString> kept;
  for (QAction* a : f->N_View_Language->actions()) kept[a] = a->text();
  // The local zone is left out since its caption is translated; the other zones must come through
  // the switch unchanged.
  for (QAction* a : f->N_View_TimeZone->actions())
    if (a != f->N_View_TimeZone_Local) kept[a] = a->text();
  for (QAction* a : f->N_VideoZoom_Percents) kept[a] = a->text();

  auto* ru = f->findChild<QAction*>("N_View_Language_ru");
  ASSERT_TRUE(ru);
  // Triggering takes the same path as a user's click, including the change of CurrentLanguage.
  ru->trigger();
  EXPECT_EQ(CurrentLanguage.load(), 1);
  ExpectTextsOfTheLanguage(*f, "ru");
  // If the Russian lookup fell back to English, the walk would still agree with itself. This line
  // catches that.
  EXPECT_NE(S(f->findChild<QAction*>("N_FileList_Refresh2")->text()), "Refresh File List");
  // The "(0)" here and after the switch back holds only when the process runs at a zero offset
  // from UTC.
  EXPECT_EQ(f->N_View_TimeZone_Local->text(), Q(Translate("N_View_TimeZone_Local")) + " (0)");
  for (const auto& [a, text] : kept) EXPECT_EQ(a->text(), text) << S(a->objectName());
  EXPECT_EQ(S(f->N_View_Language->actions()[1]->text()), "(ru) " + Languages[1].LangName);
  EXPECT_EQ(S(f->N_VideoZoom_100->text()), "100%" + std::string(22, ' ') + "*");

  // Going back shows that nothing of the Russian pass sticks to the texts.
  f->findChild<QAction*>("N_View_Language_en")->trigger();
  EXPECT_EQ(CurrentLanguage.load(), 0);
  ExpectTextsOfTheLanguage(*f, "en back");
  EXPECT_EQ(S(f->N_View_TimeZone_Local->text()), "Local System (0)");
  for (const auto& [a, text] : kept) EXPECT_EQ(a->text(), text) << S(a->objectName());
}

TEST_F(LanguagePass, ZoomItemsKeepTheirNumbersAndDecorationsOnce) {
  auto f = NewWindow(Dir);
  f->N_VideoZoom_Custom->setChecked(true);
  f->VideoZoom = 1.5;
  // The second pass catches decorations that are appended to the old text instead of built anew,
  // which would give "Custom (150%) (150%)".
  for (int pass = 0; pass < 2; ++pass) {
    f->ApplyLanguage(nullptr);
    EXPECT_EQ(S(f->N_VideoZoom_100->text()), "100%" + std::string(22, ' ') + "*") << pass;
    EXPECT_EQ(S(f->N_VideoZoom_Percents.front()->text()), "800%");
    EXPECT_EQ(S(f->N_VideoZoom_ZoomIn->text()), "Zoom In   \t+") << pass;
    EXPECT_EQ(S(f->N_VideoZoom_ZoomOut->text()), "Zoom Out  \t-") << pass;
    EXPECT_EQ(S(f->N_VideoZoom_Other->text()), "Other . . .") << pass;
    EXPECT_EQ(S(f->N_VideoZoom_Custom->text()), "Custom (150%)") << pass;
  }
  f->findChild<QAction*>("N_View_Language_ru")->trigger();
  EXPECT_EQ(S(f->N_VideoZoom_Custom->text()), Translate("N_VideoZoom_Custom") + " (150%)");
  EXPECT_EQ(S(f->N_VideoZoom_100->text()), "100%" + std::string(22, ' ') + "*");
  // The renderer suffix shows only on the disabled item.
  for (QAction* a : {f->N_VideoZoom_NotLinear, f->N_VideoZoom_FlipV}) {
    const std::string t = S(a->text());
    if (a->isEnabled())
      EXPECT_EQ(t.find(" ("), std::string::npos) << t;
    else
      EXPECT_NE(t.find(" (" + Translate(a == f->N_VideoZoom_NotLinear ? "EVROnly" : "VMROnly") + ")"),
                std::string::npos)
          << t;
  }
}

TEST_F(LanguagePass, AnAmpersandIsShownNotTakenAsAMnemonic) {
  auto f = NewWindow(Dir);
  // The item has the window as its parent but lives on the stack. It is declared after the window,
  // so it is destroyed first and detaches itself.
  QAction item(f.get());
  item.setObjectName("N_Fish&Chips");  // no table has it: the name is the text
  f->TranslateMenuItem(&item);
  EXPECT_EQ(S(item.text()), "N_Fish&&Chips");
  // Qt derives the icon text from the text by stripping mnemonics, so "&&" comes out as the single
  // "&" a user sees.
  EXPECT_EQ(S(item.iconText()), "N_Fish&Chips") << "what the menu shows";
}

TEST_F(LanguagePass, BeforeTheToolWindowsNothingChanges) {
  auto f = NewWindow(Dir);
  TFormSelectFolder* folder = FormSelectFolder;
  FormSelectFolder = nullptr;  // as during the creation of the windows
  std::map<QAction*, QString> before;
  for (const TWalked& w : WalkAll(*f)) before[w.Action] = w.Action->text();
  const QString hint = f->ImageSpeed->toolTip();
  // Set directly, not through the menu, so that a pass which did run would put Russian texts on
  // the items and show up as a difference.
  CurrentLanguage = 1;
  f->ApplyLanguage(nullptr);
  CurrentLanguage = 0;
  // Put back before the checks: later tests and the suite's teardown use the same tool windows.
  FormSelectFolder = folder;
  for (const auto& [a, text] : before) EXPECT_EQ(a->text(), text) << S(a->objectName());
  EXPECT_EQ(f->ImageSpeed->toolTip(), hint);
  EXPECT_TRUE(f->findChild<QAction*>("N_View_Language_en")->isChecked());
}

TEST_F(LanguagePass, BritishUnitsChangeTheUnitWords) {
  auto f = NewWindow(Dir);
  f->ApplyLanguage(nullptr);
  f->N_View_Measu_British->trigger();
  auto* model = f->ListView->ListModel();
  EXPECT_EQ(S(model->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString()), "Speed (avg), mph");
  // In the main list this column has no unit in its heading, while the GPS log's track column
  // below names it.
  EXPECT_EQ(S(model->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString()), "Track");
  EXPECT_EQ(S(f->ImageSpeed->toolTip()), "- Altitude, feet\n- Track Length, miles\n- Speed, mph");
  EXPECT_EQ(S(FormGPSLog->ListViewFiles->headerItem()->text(3)), "Track, miles");
  // Going back checks the other direction and also leaves the shared GPS log window in metric
  // units for the tests that follow.
  f->N_View_Measu_Metric->trigger();
  EXPECT_EQ(S(model->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString()), "Speed (avg), km/h");
  EXPECT_EQ(S(f->ImageSpeed->toolTip()), "- Altitude, m\n- Track Length, m\n- Speed, km/h");
  EXPECT_EQ(S(FormGPSLog->ListViewFiles->headerItem()->text(3)), "Track, km");
}

TEST_F(LanguagePass, QtsOwnButtonsFollowTheLanguage) {
  // Qt's own button texts come from its translation file, which may not be installed; without it
  // the test is skipped, not failed.
  const QString qm = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ru.qm";
  if (!QFile::exists(qm)) GTEST_SKIP() << "no " << S(qm) << " (qt6-translations-l10n)";
  auto f = NewWindow(Dir);
  // Each call builds a new box, so the text comes from the translators installed at that moment.
  // The "&" is removed because some styles add a mnemonic, as in "&Cancel".
  const auto cancel = [] {
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text().remove('&');
  };
  EXPECT_EQ(cancel(), "Cancel");
  f->findChild<QAction*>("N_View_Language_ru")->trigger();
  EXPECT_NE(cancel(), "Cancel");
  // An empty text would also differ from "Cancel", so it is ruled out separately.
  EXPECT_FALSE(cancel().isEmpty());
  f->findChild<QAction*>("N_View_Language_en")->trigger();
  EXPECT_EQ(cancel(), "Cancel");
}

TEST_F(LanguagePass, ChosenLanguageIsStoredEvenWhenItIsTheSystemOne) {
  InitLanguages("ru");  // a Russian desktop
  {
    auto f = NewWindow(Dir);
    auto* ru = f->findChild<QAction*>("N_View_Language_ru");
    ASSERT_TRUE(ru->isChecked()) << "built checked for the system language";
    // The item is checked already, so its mark does not change, yet the choice must still be
    // written.
    ru->trigger();
    EXPECT_EQ(ReadSetting("N_View_Language_ru", "absent"), "true");
    // "absent" is the fallback given to ReadSetting, which tells a key that is not there from one
    // stored as "false".
    EXPECT_EQ(ReadSetting("N_View_Language_en", "absent"), "absent");
  }
  InitLanguages("");  // then LANG=C
  {
    // A second window over the same settings folder stands for the next start of the program. The
    // first one was destroyed at the end of its block.
    auto f = NewWindow(Dir);
    f->ApplyLanguage(nullptr);
    EXPECT_TRUE(f->findChild<QAction*>("N_View_Language_ru")->isChecked());
    EXPECT_FALSE(f->findChild<QAction*>("N_View_Language_en")->isChecked());
    // The stored choice wins over the language the program started with.
    EXPECT_EQ(CurrentLanguage.load(), 1);
    EXPECT_EQ(S(f->menuBar()->findChild<QMenu*>("N_File")->title()), Translate("N_File"));
    // Choosing English stores it and forgets Russian.
    f->findChild<QAction*>("N_View_Language_en")->trigger();
    EXPECT_EQ(ReadSetting("N_View_Language_en", "absent"), "true");
    EXPECT_EQ(ReadSetting("N_View_Language_ru", "absent"), "absent");
  }
}

TEST_F(LanguagePass, HandEditedSettingsWithoutAMarkKeepTheLanguageInUse) {
  // Both languages are stored as not chosen, so the settings name none and the current one, index
  // 0, has to stay and get the mark.
  WriteBoolSetting("N_View_Language_en", false);
  WriteBoolSetting("N_View_Language_ru", false);
  auto f = NewWindow(Dir);
  f->ApplyLanguage(nullptr);
  EXPECT_EQ(CurrentLanguage.load(), 0);
  EXPECT_TRUE(f->findChild<QAction*>("N_View_Language_en")->isChecked());
}

TEST_F(LanguagePass, HelpPagesOpenThroughTheOpener) {
  auto f = NewWindow(Dir);
  std::vector<std::string> opened;
  // Replaces the opener, so addresses are collected and no browser starts.
  f->OpenUrl = [&](const QUrl& U) { opened.push_back(S(U.toString())); };
  EXPECT_STREQ(ProgramVersion, "3.0") << "the project's version";
  // Both addresses must be set before the pass, because the pass decides whether the items are
  // visible.
  f->SiteAddress = "https://site.example";
  f->DonateAddress = "https://pay.example";
  f->ApplyLanguage(nullptr);
  EXPECT_TRUE(f->N_Help_Site->isVisible());
  EXPECT_TRUE(f->N_Help_Donate->isVisible());
  f->N_Help_Site->trigger();
  f->N_Help_Donate->trigger();
  f->findChild<QAction*>("N_View_Language_ru")->trigger();
  f->N_Help_Donate->trigger();
  // In order: the site, the donation in English, which goes to DonateAddress with a langid, and
  // the donation in Russian, which goes to a page under SiteAddress.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://site.example",
                                              "https://pay.example/url_donatekamvorviewer?langid=en",
                                              "https://site.example/donate.html"}));
  // No address, no item.
  f->SiteAddress.clear();
  // The language is still Russian here, so clearing the site's address alone hides both items.
  // After the switch to English the donation item depends on DonateAddress instead.
  f->ApplyLanguage(nullptr);
  EXPECT_FALSE(f->N_Help_Site->isVisible());
  EXPECT_FALSE(f->N_Help_Donate->isVisible()) << "Russian donations go through the site";
  f->findChild<QAction*>("N_View_Language_en")->trigger();
  EXPECT_TRUE(f->N_Help_Donate->isVisible());
  f->DonateAddress.clear();
  f->ApplyLanguage(nullptr);
  EXPECT_FALSE(f->N_Help_Donate->isVisible());
  // Forgets the three earlier addresses, so the last check speaks only of the two triggers below,
  // made while both items are hidden.
  opened.clear();
  f->N_Help_Site->trigger();
  f->N_Help_Donate->trigger();
  EXPECT_TRUE(opened.empty());
}

TEST_F(LanguagePass, FileItemsInPlaceAndTheDeviceSetupWaitsForItsWindow) {
  auto f = NewWindow(Dir);
  f->ApplyLanguage(nullptr);
  QMenu* file = f->menuBar()->findChild<QMenu*>("N_File");
  std::vector<std::string> names;
  // Separators become "-", so the comparison covers the grouping as well as the order.
  for (QAction* a : file->actions()) names.push_back(a->isSeparator() ? "-" : S(a->objectName()));
  EXPECT_EQ(names, (std::vector<std::string>{"N_File_Open", "N_FileList_Refresh2", "N_FileList_Clear2",
                                             "N_File_Save_Video", "-", "N_File_Convert_GPS", "-", "N_SetupDevice", "-",
                                             "N_Settings_Clear", "-", "N_File_Exit"}));
  EXPECT_EQ(file->actions().back()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F4));
  // The item is enabled exactly when the window is not a TPlainForm. The cast to QWidget first
  // makes this a run-time question, whatever type the pointer is declared with.
  EXPECT_EQ(f->N_SetupDevice->isEnabled(), dynamic_cast<TPlainForm*>(static_cast<QWidget*>(FormSetupDevice)) == nullptr);
}

// ---- save selected fragment ----

struct SaveFragment : LanguagePass {
  // One source clip in the shared clip folder; the test copies it into its own folder before
  // loading or adding it.
  static std::string Clip() { return test::ClipDir() + "/FILE0001.MOV"; }
  struct TCall {
    Extended A = -1, B = -1;
    std::string File;
    // Borrowed pointers, kept to compare identity with the player's own tracks. They are valid
    // only as long as the player keeps those tracks.
    std::vector<const TMovingInfo*> Tracks;
  };
};

TEST_F(SaveFragment, NoticeWithoutASelectionAndTheHandOver) {
  ASSERT_TRUE(test::MakeClip(Clip(), 3));
  std::vector<QString> notices;
  std::vector<TCall> calls;
  int beeps = 0;
  std::string answer;
  // Puts recorders in place of the notice, the beep and the cropping window, so nothing waits for
  // a user. They refer to this test's locals, and both windows below add to the same counters.
  const auto hook = [&](TFormMain& F) {
    F.ShowNotice = [&](const QString& T) { notices.push_back(T); };
    F.Beep = [&] { ++beeps; };
    F.RunCropping = [&](Extended A, Extended B, const TFileItem& Item, const std::vector<const TMovingInfo*>& T) {
      calls.push_back({A, B, Item.Summary.Video.FileName, T});
      return answer;
    };
  };
  {
    auto f = NewWindow(Dir);  // nothing loaded
    hook(*f);
    f->N_File_Save_Video->trigger();
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_TRUE(calls.empty());
  }
  const std::string clip = Dir + "/FILE0001.MOV";
  fs::copy_file(Clip(), clip);
  auto f = NewWindow(Dir, {clip});
  hook(*f);
  ASSERT_TRUE(f->Player->Loaded());
  // Equal marks select nothing, so a loaded clip gets the same notice as no clip, and the count
  // goes from 1 to 2.
  f->MarkA = f->MarkB = 0.25;
  f->N_File_Save_Video->trigger();
  EXPECT_EQ(notices.size(), 2u) << "A = B";
  ASSERT_TRUE(calls.empty());
  EXPECT_EQ(S(notices.back()), Translate("Cropping_Info"));

  // A < B: the selection, a copy of the row and the player's own tracks.
  f->MarkA = 0.25;
  f->MarkB = 0.75;
  const int rows = f->FileManager->GetCount();
  f->N_File_Save_Video->trigger();
  ASSERT_EQ(calls.size(), 1u);
  // 0.25 and 0.75 are exact in binary, so plain equality works in any floating type. A value such
  // as 0.1 would differ between double and long double.
  EXPECT_EQ(calls[0].A, 0.25L);
  EXPECT_EQ(calls[0].B, 0.75L);
  EXPECT_EQ(calls[0].File, clip);
  ASSERT_EQ(calls[0].Tracks.size(), f->Player->Tracks.size());
  // Compares addresses, not contents: the tracks must be handed over without being copied.
  for (std::size_t i = 0; i < calls[0].Tracks.size(); ++i) EXPECT_EQ(calls[0].Tracks[i], f->Player->Tracks[i].get());
  EXPECT_EQ(f->FileManager->GetCount(), rows) << "nothing written, nothing added";
  EXPECT_EQ(beeps, 0);

  // A written file is added as Open adds it, with one beep.
  answer = Dir + "/cut/FILE0001_cut.MOV";
  fs::create_directories(Dir + "/cut");
  fs::copy_file(Clip(), answer);
  f->N_File_Save_Video->trigger();
  EXPECT_EQ(f->FileManager->GetCount(), rows + 1);
  EXPECT_EQ(beeps, 1);
  bool found = false;
  // Looks through all rows, since the test does not fix where in the list the new file lands.
  for (int i = 0; i < f->FileManager->GetCount(); ++i)
    found = found || f->FileManager->GetItem(i).Part(0).Video.FileName == answer;
  EXPECT_TRUE(found);
}

// ---- keys and the designed menus ----

TEST_F(LanguagePass, NoKeyTwiceInOneContext) {
  auto f = NewWindow(Dir);
  f->ApplyLanguage(nullptr);
  // A set, because one action is often reached both as a child of the window and through a widget
  // that holds it; counted twice it would look like a clash.
  std::set<QAction*> actions;
  for (QAction* a : f->findChildren<QAction*>()) actions.insert(a);
  // findChildren misses actions that a widget holds but something outside the window owns, so the
  // widgets' own lists are read too.
  for (QWidget* w : f->findChildren<QWidget*>())
    for (QAction* a : w->actions()) actions.insert(a);
  if (FormFullScreen)
    for (QAction* a : FormFullScreen->actions()) actions.insert(a);
  // The scope of a key: the window for window shortcuts (the full-screen
  // window answers the main menu's keys), else the widgets that hold it. A
  // window's key overlaps every widget's in it.
  std::map<std::string, std::map<std::string, std::set<QAction*>>> seen;  // key -> scope -> actions
  for (QAction* a : actions) {
    if (a->isSeparator()) continue;
    for (const QKeySequence& k : a->shortcuts()) {
      if (k.isEmpty()) continue;
      if (a->shortcutContext() == Qt::WindowShortcut || a->shortcutContext() == Qt::ApplicationShortcut) {
        seen[S(k.toString())]["window"].insert(a);
      } else {
        // Menus are left out because they only display the item. The address is added to the name
        // so that two widgets without a name, or with the same one, stay separate scopes.
        for (QObject* o : a->associatedObjects())
          if (qobject_cast<QWidget*>(o) && !qobject_cast<QMenu*>(o))
            seen[S(k.toString())][S(o->objectName()) + "@" + std::to_string(reinterpret_cast<std::uintptr_t>(o))]
                .insert(a);
      }
    }
  }
  for (const auto& [key, scopes] : seen) {
    std::set<QAction*> clash;
    for (const auto& [scope, who] : scopes) {
      if (who.size() > 1) clash.insert(who.begin(), who.end());
      // With X on the window and Y on a list for the same key, both are reported. With X and Y on
      // two different widgets and nothing on the window, neither is.
      if (scope != "window" && scopes.count("window")) {
        clash.insert(who.begin(), who.end());
        clash.insert(scopes.at("window").begin(), scopes.at("window").end());
      }
    }
    if (clash.empty()) continue;
    std::string names;
    for (QAction* a : clash) names += S(a->objectName()) + " ";
    ADD_FAILURE() << key << ": " << names;
  }
  // Guards against a pass in which hardly any keys were collected.
  EXPECT_GT(seen.size(), 25u);
}

// The order of the tests matters: a submenu is named first, and an action in a group counts as
// "radio" only if it is checkable.
std::string Kind(const QAction* A) {
  if (A->menu()) return "submenu";
  if (A->actionGroup() && A->isCheckable()) return "radio";
  return A->isCheckable() ? "check" : "command";
}

// Gives one line per item with tab-separated fields: path, kind, mark and key. A checked radio
// item X under P with Ctrl+1 gives P/X, radio, on, Ctrl+1. A separator has only its path, and an
// item without a key ends in an empty field.
std::string ListingLine(const std::string& Parent, const QAction* A) {
  if (A->isSeparator()) return Parent + "/---";
  std::string name = S(A->objectName());
  if (name.empty() && A->menu()) name = S(A->menu()->objectName());
  return Parent + "/" + name + "\t" + Kind(A) + "\t" + (A->isChecked() ? "on" : "-") + "\t" +
         S(A->shortcut().toString(QKeySequence::PortableText));
}

// The path grows with the depth, so an item of the same name in two menus gives two different
// lines.
void ListMenu(const std::string& Path, QMenu* Menu, std::vector<std::string>& Out) {
  for (QAction* a : Menu->actions()) {
    Out.push_back(ListingLine(Path, a));
    if (a->menu()) ListMenu(Path + "/" + S(a->menu()->objectName()), a->menu(), Out);
  }
}

TEST_F(LanguagePass, MenusFollowTheirDesignedListing) {
  auto f = NewWindow(Dir);
  std::vector<std::string> built;
  for (QAction* top : f->menuBar()->actions()) {
    built.push_back(ListingLine("", top));
    ListMenu(S(top->menu()->objectName()), top->menu(), built);
  }
  ListMenu("PopupMenuGraphics", f->PopupMenuGraphics, built);
  if (f->PopupMenuListView) ListMenu("PopupMenuListView", f->PopupMenuListView, built);
  std::ifstream in(std::string(KAMVOR_SOURCE_DIR) + "/tests/player/data/menu_listing.txt");
  ASSERT_TRUE(in);
  std::vector<std::string> listing;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') listing.push_back(line);
  // Every built item is designed, in the designed order; designed items that
  // other work builds may be missing yet. Two separators in a row stand for one.
  std::size_t at = 0;
  std::string last;
  for (const std::string& line : built) {
    const bool sep = line.size() > 3 && line.compare(line.size() - 3, 3, "---") == 0;
    // Equal neighbours share the same path, so only separators that follow each other in one menu
    // are merged.
    if (sep && last == line) continue;
    last = line;
    // The search only goes forward from the last match. With the listing A, B, C and the menus A,
    // C, B, the match of C moves past B, and B is then reported.
    std::size_t i = at;
    while (i < listing.size() && listing[i] != line) ++i;
    if (i == listing.size()) {
      ADD_FAILURE() << "not designed here or out of order: " << line;
      // The position stays where it was, so one wrong item is reported once and does not make the
      // items after it fail.
      continue;
    }
    at = i + 1;
  }
  std::set<std::string> have(built.begin(), built.end());
  std::string missing;
  for (const std::string& line : listing)
    if (!have.count(line)) missing += "\n  " + line;
  // Only printed: a designed item that is not built does not fail the test.
  if (!missing.empty()) std::cout << "designed, not built yet:" << missing << "\n";
}

// ---- the Local System caption: the offset is fixed at start, so one zone a process ----

TEST(LocalCaption, ShowsTheZonesWholeHours) {
  // Holds the expected suffix with its parentheses, for example "(0)" for "Local System (0)".
  const QByteArray expected = qgetenv("KAMVOR_EXPECT_LOCAL");
  if (expected.isEmpty()) GTEST_SKIP() << "run with TZ and KAMVOR_EXPECT_LOCAL set";
  InitLanguages("en");
  // One process a zone, side by side: each its own settings folder.
  std::string suite = "LocalCaption-" + qgetenv("TZ").toStdString();
  // A zone such as Europe/Paris would otherwise add a folder level; it becomes
  // LocalCaption-Europe_Paris.
  std::replace(suite.begin(), suite.end(), '/', '_');
  const std::string dir = FreshSettings(suite.c_str());
  CreateToolForms();
  {
    auto f = NewWindow(dir);
    f->ApplyLanguage(nullptr);
    EXPECT_EQ(S(f->N_View_TimeZone_Local->text()), "Local System " + expected.toStdString());
    // No fixture clears the global here. The block then ends the window's life before the tool
    // windows are destroyed.
    FormMain = nullptr;
  }
  DestroyToolForms();
}

// ---- under a real X display: the window in Russian with the View menu open ----

TEST(Screens, MainWindowInRussianWithTheViewMenu) {
  // The picture is taken from the screen itself, which the offscreen platform does not have.
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs xvfb-run and QT_QPA_PLATFORM=xcb";
  const std::string clip = test::ClipDir() + "/FILE0001.MOV";
  ASSERT_TRUE(test::MakeClip(clip, 3));
  InitLanguages("ru");
  const std::string dir = FreshSettings("Screens");
  CreateToolForms();
  {
    auto f = NewWindow(dir, {clip});
    f->ApplyLanguage(nullptr);
    f->resize(1100, 700);
    f->move(0, 0);
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
    f->Player->PlayDown = false;
    f->ButtonPlayClick();
    // qWait keeps the event loop running, so playing and painting go on during the pause.
    QTest::qWait(500);
    // Opens the menu without a mouse click and returns, so the test can go on while the menu is
    // showing.
    f->menuBar()->setActiveAction(f->N_View->menuAction());
    QTest::qWait(500);
    EXPECT_TRUE(f->N_View->isVisible());
    EXPECT_EQ(S(f->N_View->title()), Translate("N_View"));
    // Takes the whole screen, because an open menu is a window of its own and would be missing
    // from a picture of the main window alone.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    fs::create_directories(std::string(KAMVOR_BINARY_DIR) + "/artefacts");
    EXPECT_TRUE(shot.save(QString(KAMVOR_BINARY_DIR) + "/artefacts/main-russian.png"));
    f->N_View->hide();
    FormMain = nullptr;
  }
  DestroyToolForms();
  // Done by hand since no fixture resets the language after this test.
  InitLanguages("en");
}

}  // namespace
}  // namespace kamvor

int main(int argc, char** argv) {
  // Must come before QApplication, which picks the platform in its constructor. A value already
  // set is kept, so the screen test can run under xcb.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Gives the suites a known language before their tool windows are built, which happens ahead of
  // any SetUp.
  kamvor::InitLanguages("en");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
