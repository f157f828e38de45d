// The grouping, property and device setup windows on a real display (under
// xvfb-run), kept as pictures in artefacts/: the grouping window over the main
// window with two previewed routes, one highlighted; the properties of a
// three-part group; the setup window over a fake card with a loaded file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardItemModel>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <filesystem>

#include "MapPageProbe.h"
#include "TestSupport.h"
#include "foundation/UnitReg.h"
#include "foundation/UnitTranslate.h"
#include "gps/UnitGpsConverters.h"
#include "player/UnitFormMain.h"
#include "player/UnitForms.h"
#include "recordings/FileManagerFixtures.h"

namespace kamvor {
namespace {

namespace fs = std::filesystem;
// One second as a fraction of a day, the unit of TDateTime: with i = 2, i * 3600 * kSec adds two
// hours, so that drive starts at 12:00.
constexpr double kSec = 1.0 / 86400;
const TDateTime kT0 = EncodeDateTime(2024, 5, 6, 10, 0, 0);

using test::Pump;

std::string Artefact(const std::string& Name) {
  const std::string dir = std::string(KAMVOR_BINARY_DIR) + "/artefacts";
  fs::create_directories(dir);
  return dir + "/" + Name;
}

TEST(ToolScreenshots, GroupingFilePropertyAndSetupDevice) {
  if (!test::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
  const std::string dir = std::string(KAMVOR_BINARY_DIR) + "/test-tool-screenshots";
  // The old tree is wiped and the XDG variables point into the new one before ReopenSettings, so
  // settings from an earlier run or from the user's own account cannot change the windows.
  fs::remove_all(dir);
  fs::create_directories(dir + "/config");
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir + "/config"));
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir + "/data"));
  qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(dir + "/cache"));
  ReopenSettings();
  // Four drives an hour apart, each a few kilometres on its own road.
  const std::string media = dir + "/card/DCIM/";
  for (int i = 1; i <= 4; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "FILE%04d", i);
    test::CopyFile(test::Clip(3), media + name + ".MOV");
    std::string dat = test::DatText(kT0 + i * 3600 * kSec, 120, 55.70 + i * 0.004, 0.0001);
    char lon[16];
    std::snprintf(lon, sizeof lon, "E%.6f", 37.600 + i * 0.01);
    // The new text, such as E37.610000 for the first drive, is as long as the ten characters it
    // replaces, so the records keep their layout. None of the four longitudes equals the searched
    // one, so the search can resume at the same position and still end.
    for (std::size_t at = dat.find("E37.617000"); at != std::string::npos; at = dat.find("E37.617000", at))
      dat.replace(at, 10, lon);
    test::WriteText(media + name + ".dat", dat);
    test::SetModified(media + name + ".MOV", kT0 + i * 3600 * kSec + 3 * kSec);
  }

  // The main window comes first because the grouping window is its child. The command line names a
  // file that is not created here.
  FormMain = new TFormMain(ParseCommandLine({dir + "/none.MOV"}));
  CreateToolForms();
  FormMain->move(0, 0);
  FormMain->resize(1270, 760);
  FormMain->show();
  FormMain->TimerOnStartTimer();
  ASSERT_TRUE(FormMain->MapView) << "the map view is switched off";
  ASSERT_TRUE(Pump([] { return FormMain->Map->MapReady; }, 60000)) << "the map page never became ready";
  ASSERT_TRUE(FormMain->FileManager);
  FormMain->FileManager->AddFolder(dir + "/card");
  ASSERT_TRUE(Pump([] { return FormMain->ListView->ListModel()->rowCount() == 4; }, 10000));

  // Rows 1 and 2 selected in the main list, row 2 current: both checked, 2 highlighted.
  QItemSelectionModel* sel = FormMain->ListView->selectionModel();
  sel->select(FormMain->ListView->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  sel->select(FormMain->ListView->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  FormGroup->Prepare(2);
  FormGroup->resize(560, 360);
  FormGroup->show();
  EXPECT_EQ(FormGroup->parentWidget(), static_cast<QWidget*>(FormMain));
  QString colours;
  ASSERT_TRUE(test::WaitForRouteColours(*FormMain->MapView, 2, colours)) << colours.toStdString();
  const QStringList list = colours.split(',');
  // Compared as sets, because the order in which the two colours are reported does not matter.
  EXPECT_EQ(QSet<QString>(list.begin(), list.end()), (QSet<QString>{"#FF0000", "#FF00FF"})) << colours.toStdString();
  // The condition is never true, so this runs the event loop for the full time and lets the
  // windows finish drawing.
  Pump([] { return false; }, 1500);
  // Window 0 is the whole screen, which shows the grouping window over the main one; grabbing a
  // single widget would leave the other out.
  EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(Artefact("grouping-window.png"))));

  // Group the four, then show the group's properties.
  for (int r = 0; r < 4; ++r) FormGroup->SetRowChecked(r, r < 3);
  FormGroup->ButtonGroupClick();
  // Rows 0 to 2 were checked and row 3 was not, so four entries become two: a group of three and
  // one left alone.
  ASSERT_EQ(FormMain->FileManager->GetCount(), 2);
  TFileItem group;
  for (int r = 0; r < 2; ++r)
    if (FormMain->FileManager->GetItem(r).PartCount() == 3) group = FormMain->FileManager->GetItem(r);
  ASSERT_EQ(group.PartCount(), 3u);
  TFormFileProperty* p = TFormFileProperty::ShowFileProperties(group);
  p->move(20, 20);
  p->resize(460, 600);
  Pump([] { return false; }, 500);
  EXPECT_TRUE(p->grab().save(QString::fromStdString(Artefact("file-property.png"))));
  p->close();

  // A fake card with a loaded "setup.cfg".
  TSystemRoots roots;
  const std::string card = dir + "/media/u/REC_CARD";
  fs::create_directories(card + "/DCIM");
  std::string cfg = SetupCfg::DefaultConfig();
  // Byte 7 is -3 when read as a signed char, and the time zone box is expected to show GMT-3
  // below.
  cfg[6] = 17;
  cfg[7] = static_cast<char>(0xFD);
  cfg[8] = 4;
  cfg[9] = 6;
  cfg[10] = 2;
  test::WriteText(card + "/SETUP.CFG", cfg);
  // As in the real sysfs, the partition lies inside its disk's folder: the partition file belongs
  // to sdb1, removable and size to the parent sdb. Size counts 512-byte sectors, so 31116288 is
  // about 15.9 GB.
  const std::string devPath = "devices/pci0000:00/0000:00:14.0/usb2/2-1/host6/block/sdb/sdb1";
  fs::create_directories(dir + "/sys/" + devPath);
  test::WriteText(dir + "/sys/" + devPath + "/partition", "1\n");
  test::WriteText(dir + "/sys/" + fs::path(devPath).parent_path().string() + "/removable", "1\n");
  test::WriteText(dir + "/sys/" + fs::path(devPath).parent_path().string() + "/size", "31116288\n");
  fs::create_directories(dir + "/sys/dev/block");
  // A relative link target starts from the link's own folder: two steps up from sys/dev/block is
  // sys. The name 8:17 is the device number that mountinfo gives for the card.
  fs::create_symlink("../../" + devPath, dir + "/sys/dev/block/8:17");
  fs::create_directories(dir + "/dev/disk/by-label");
  fs::create_symlink("../../sdb1", dir + "/dev/disk/by-label/REC_CARD");
  test::WriteText(dir + "/proc/self/mountinfo",
                  "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n30 22 8:17 / " + card + " rw - vfat /dev/sdb1 rw\n");
  roots.ProcDir = dir + "/proc";
  roots.SysDir = dir + "/sys";
  roots.DevDir = dir + "/dev";
  roots.MediaDirs = {dir + "/media/u"};
  // The fake roots must be in place before the click that fills the window; the former ones are
  // kept to be put back afterwards.
  const TSystemRoots old = SetSystemRoots(roots);
  FormMain->N_SetupDeviceClick();
  ASSERT_TRUE(FormSetupDevice->isVisible());
  EXPECT_EQ(FormSetupDevice->ComboBoxDevice->count(), 1);
  EXPECT_EQ(FormSetupDevice->ComboBoxTimeZone->currentText().toStdString(), "GMT-3");
  Pump([] { return false; }, 500);
  EXPECT_TRUE(FormSetupDevice->grab().save(QString::fromStdString(Artefact("setup-device.png"))));
  FormSetupDevice->close();
  SetSystemRoots(old);

  // The tool windows are destroyed before their parent, and the pointer is cleared so that nothing
  // keeps the deleted form.
  FormMain->CloseSequence();
  DestroyToolForms();
  delete FormMain;
  FormMain = nullptr;
}

}  // namespace
}  // namespace kamvor

// QApplication has to exist before any widget, and the language and converters are set up before
// the test builds its windows.
int main(int argc, char** argv) {
  QApplication App(argc, argv);
  kamvor::InitLanguages("en");
  kamvor::InitGpsConverters();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
