// The GPS log window's preview on the real main window's map, under xvfb-run:
// one log checked and another selected draw two routes, the selected one in
// the highlight colour. The screen is kept as artefacts/gpslog-preview.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <filesystem>

#include "GPSLogTestSupport.h"
#include "MapPageProbe.h"
#include "foundation/UnitReg.h"
#include "foundation/UnitTranslate.h"
#include "player/UnitFormMain.h"
#include "player/UnitForms.h"

namespace kamvor {
namespace {

namespace fs = std::filesystem;

using test::Pump;

TEST(GPSLogPreview, TwoTracksOnTheMainWindowsMapOneHighlighted) {
  const std::string dir = std::string(KAMVOR_BINARY_DIR) + "/test-gpslog-preview";
  fs::remove_all(dir);
  fs::create_directories(dir + "/config");
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir + "/config"));
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir + "/data"));
  qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(dir + "/cache"));
  ReopenSettings();
  const std::string a = dir + "/2012_05_06_a.log", b = dir + "/2012_05_06_b.log";
  {
    std::ofstream(a, std::ios::binary) << test::DodLogText(300, 7, 59.9390, 30.3150);
    std::ofstream(b, std::ios::binary) << test::DodLogText(300, 8, 59.9400, 30.3300);
  }

  FormMain = new TFormMain(ParseCommandLine({dir + "/none.MOV"}));
  CreateToolForms();
  FormMain->show();
  FormMain->TimerOnStartTimer();
  ASSERT_TRUE(FormMain->MapView) << "the map view is switched off";
  ASSERT_TRUE(Pump([] { return FormMain->Map->MapReady; }, 60000)) << "the map page never became ready";

  FormGPSLog->ShowFiles({a, b});
  // A transient child of the main window, placed from its corner.
  EXPECT_EQ(FormGPSLog->parentWidget(), static_cast<QWidget*>(FormMain));
  EXPECT_TRUE(FormGPSLog->isWindow());
  EXPECT_EQ(FormGPSLog->pos(), FormMain->pos() + QPoint(30, 70));
  FormGPSLog->ListViewFiles->topLevelItem(0)->setCheckState(0, Qt::Checked);
  FormGPSLog->ListViewFiles->topLevelItem(1)->setSelected(true);
  QString colours;
  ASSERT_TRUE(test::WaitForRouteColours(*FormMain->MapView, 2, colours)) << colours.toStdString();
  const QStringList list = colours.split(',');
  // The checked row in the route colour, the selected one highlighted.
  EXPECT_EQ(QSet<QString>(list.begin(), list.end()), (QSet<QString>{"#FF0000", "#FF00FF"})) << colours.toStdString();
  Pump([] { return false; }, 1500);

  fs::create_directories(std::string(KAMVOR_BINARY_DIR) + "/artefacts");
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
  EXPECT_TRUE(shot.save(QString::fromStdString(std::string(KAMVOR_BINARY_DIR) + "/artefacts/gpslog-preview.png")));

  FormMain->CloseSequence();
  DestroyToolForms();
  delete FormMain;
  FormMain = nullptr;
}

}  // namespace
}  // namespace kamvor

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  kamvor::InitLanguages("en");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
