// The list popup on a real display (xvfb-run): the KML for the desktop's viewer
// reaches a fake handler registered in the test's own XDG folders as one
// argument, and a screenshot of the popup over a locked and an unlocked row.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "TestClips.h"
#include "foundation/UnitReg.h"
#include "foundation/UnitTranslate.h"
#include "gps/GpsExchangeTestSupport.h"
#include "player/UnitFormMain.h"
#include "player/UnitForms.h"
#include "recordings/FileManagerFixtures.h"

namespace kamvor {
namespace {

namespace fs = std::filesystem;
// Runs the real main window on recordings made for each test and checks what reaches the desktop:
// the argument a KML handler receives and the popup as drawn on the screen. SetUp points the XDG
// folders into the test's own directory and reopens the settings, which has to happen before Start
// builds the form. Rec makes a recording from the shared clip and a matching .dat file, and Start
// passes such files to the form as command line arguments. The clip and the tool forms are made
// once for the suite.
constexpr double kSec = 1.0 / 86400;
const TDateTime T0 = EncodeDateTime(2024, 5, 1, 10, 0, 0);

// A file that cannot be opened gives an empty string, so callers check for that themselves.
std::string ReadAll(const std::string& P) {
  std::ifstream in(P, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct ListPopupXvfb : ::testing::Test {
  static void SetUpTestSuite() {
    ASSERT_TRUE(test::MakeClip(test::ClipDir() + "/FILE0001.MOV", 3));
    CreateToolForms();
  }
  static void TearDownTestSuite() { DestroyToolForms(); }
  std::string Dir;
  void SetUp() override {
    Dir = std::string(KAMVOR_BINARY_DIR) + "/test-list-xvfb/" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Output left from an earlier run would satisfy the wait for the handler's file at once.
    fs::remove_all(Dir);
    fs::create_directories(Dir + "/config");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(Dir + "/config"));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(Dir + "/data"));
    // The spaces are deliberate: a path passed on without proper quoting would reach the handler
    // as several arguments.
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(Dir + "/cache with space"));
    ReopenSettings();
  }
  std::string Rec(const std::string& Name, TDateTime Start) {
    const std::string mov = Dir + "/card/" + Name + ".MOV";
    test::CopyFile(test::ClipDir() + "/FILE0001.MOV", mov);
    ::chmod(mov.c_str(), 0644);
    test::WriteText(Dir + "/card/" + Name + ".dat", test::DatText(Start, 60));
    // Set after the copy, which gives the file a modified time of its own.
    test::SetModified(mov, Start + 20 * kSec);
    return mov;
  }
  std::unique_ptr<TFormMain> Start(std::vector<std::string> Args) {
    auto f = std::make_unique<TFormMain>(ParseCommandLine(Args));
    f->Started = true;  // the start step runs here, not again when shown
    // Calling the timer's handler directly makes the start step finish at a known point; the
    // player is then stopped so that the tests work on a form at rest.
    f->TimerOnStartTimer();
    QCoreApplication::processEvents();
    f->ButtonStopClick();
    return f;
  }
};

TEST_F(ListPopupXvfb, ViewerKmlReachesTheDesktopHandlerAsOneArgument) {
  if (!test::ToolExists("xdg-open")) GTEST_SKIP() << "xdg-open missing (xdg-utils)";
  // A fake viewer: its Exec writes each argument on a line of its own.
  const std::string out = Dir + "/handler-args.txt", script = Dir + "/handler.sh";
  // The script writes to a .part file and renames it when done, so the loop that waits for the
  // final name cannot read a half-written list.
  test::WriteText(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + ".part'\nmv '" +
                              out + ".part' '" + out + "'\n");
  ::chmod(script.c_str(), 0755);
  // A desktop may recognise a KML file only as XML or plain text, so the fake viewer is registered
  // for those types too.
  const std::string types = "application/vnd.google-earth.kml+xml;application/xml;text/xml;text/plain;";
  test::WriteText(Dir + "/data/applications/kamvor-fake-kml.desktop",
                  "[Desktop Entry]\nType=Application\nName=Fake KML viewer\nExec=" + script +
                      " %f\nMimeType=" + types + "\nNoDisplay=true\n");
  std::string defaults = "[Default Applications]\n";
  for (const char* t : {"application/vnd.google-earth.kml+xml", "application/xml", "text/xml", "text/plain"})
    defaults += std::string(t) + "=kamvor-fake-kml.desktop\n";
  test::WriteText(Dir + "/config/mimeapps.list", defaults);

  const std::string a = Rec("A", T0);
  auto f = Start({a});
  f->SelectRow(0);
  QCoreApplication::processEvents();
  f->ShowNotice = [](const QString& T) { ADD_FAILURE() << T.toStdString(); };
  f->N_FileList_Track_GoogleClick();
  // Waits up to 100 times 100 ms, about ten seconds, and keeps Qt's events running meanwhile.
  for (int i = 0; i < 100 && !fs::exists(out); ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(fs::exists(out)) << "the handler was not started";
  const std::string folder = TFormMain::ViewerKmlFolder();
  std::string arg = ReadAll(out);
  ASSERT_FALSE(arg.empty());
  // The script ends each argument with a newline. With the last one removed, a newline still in
  // the text means a second argument.
  arg.pop_back();
  EXPECT_EQ(arg.find('\n'), std::string::npos) << "one argument, spaces included: " << arg;
  // Searching backwards from position 0 tests for a prefix; the seconds in the name are left open.
  EXPECT_EQ(arg.rfind(folder + "/Track 2024-05-01 10-00-", 0), 0u) << arg;
  EXPECT_TRUE(fs::exists(arg));
  struct stat st {};
  ::stat(folder.c_str(), &st);
  // Only the owner may enter or list the folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  if (test::ToolExists("xmllint")) {
    EXPECT_EQ(test::SchemaErrors(arg, test::TestData("schemas/kml/kml22gx.xsd")), "");
  }
}

TEST_F(ListPopupXvfb, ScreenshotOfThePopupOverALockedAndAnUnlockedRow) {
  const std::string a = Rec("A", T0), b = Rec("B", T0 + 1.0 / 24);
  auto f = Start({a, b});
  // One locked and one unlocked row make a mixed selection, in which Lock and Unlock are both on
  // and deleting from disk is off.
  f->FileManager->SetLocked(f->FileManager->FindByFileName(b), true);
  QCoreApplication::processEvents();
  f->resize(900, 560);
  f->show();
  QApplication::setActiveWindow(f.get());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
  f->ListView->setFocus();
  f->ListView->selectAll();
  QCoreApplication::processEvents();
  ASSERT_EQ(f->SelectedRows().size(), 2u);
  const QRect row = f->ListView->visualRect(f->ListView->ListModel()->index(1, 0));
  const QPoint at = f->ListView->viewport()->mapToGlobal(row.center());
  // Queued, so the request is delivered inside the wait below and the test goes on even if the
  // menu runs an event loop of its own.
  QMetaObject::invokeMethod(f.get(), [&] { emit f->ListView->customContextMenuRequested(row.center()); },
                            Qt::QueuedConnection);
  QTest::qWait(400);
  ASSERT_TRUE(f->PopupMenuListView->isVisible());
  EXPECT_FALSE(f->N_FileList_DelDisk->isEnabled());
  EXPECT_TRUE(f->N_FileList_UnsetLock->isEnabled());
  EXPECT_TRUE(f->N_FileList_SetLock->isEnabled());
  EXPECT_FALSE(f->N_FileList_Open->isEnabled()) << "two rows";
  (void)at;
  // The popup is a window of its own and would be missing from a picture of the form, so the whole
  // screen is taken and then cropped.
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
  const std::string dir = std::string(KAMVOR_BINARY_DIR) + "/artefacts";
  fs::create_directories(dir);
  // The screen holds the window and the popup; keep the part they cover.
  const QRect area = f->frameGeometry().united(f->PopupMenuListView->geometry()).adjusted(-4, -4, 4, 4);
  ASSERT_TRUE(shot.copy(area).save(QString::fromStdString(dir + "/list-popup.png")));
  f->PopupMenuListView->hide();
}

}  // namespace
}  // namespace kamvor

int main(int argc, char** argv) {
  // The suite creates widgets, which need a QApplication that exists before them and outlives
  // them; hence this main instead of the one GoogleTest supplies.
  QApplication app(argc, argv);
  kamvor::InitLanguages("en");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
