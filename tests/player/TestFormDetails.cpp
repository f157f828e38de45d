// The details popup: its value texts, and the window offscreen over a fake
// main window (filling, the magnified graph, profiles, placement).
#include <gtest/gtest.h>

#include <QMouseEvent>

#include <QApplication>
#include <QCursor>
#include <QScreen>

#include "foundation/UnitTranslate.h"
#include "foundation/UnitUtils.h"
#include "player/UnitFormDetails.h"

namespace kamvor {
namespace {

// ---- texts ----

TEST(DetailsText, Distance) {
  // Metric distances are rounded to whole metres, and one blank goes before the last three digits,
  // so 1234567 gives "1234 567 m" with no second blank. British distances are metres divided by
  // 1609.344, with three decimals.
  struct {
    Extended Metres;
    bool British;
    std::string Out;
  } cases[] = {
      {12345, false, "12 345 m"},
      {999, false, "999 m"},
      {1000, false, "1 000 m"},
      {999.5, false, "1 000 m"},  // rounded before the blank goes in
      {1234567, false, "1234 567 m"},
      {0, false, "0 m"},
      {1609.344, true, "1.000 miles"},
      {0, true, "0.000 miles"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DetailsDistanceText(c.Metres, c.British, "miles", "m"), c.Out) << static_cast<double>(c.Metres);
}

TEST(DetailsText, AltitudeSpeedCourse) {
  // An altitude of exactly zero gives an empty text in both units, unlike a distance, whose zero
  // is printed. Other values are rounded to whole units: 100 m is 328.08 feet and shows as 328.
  EXPECT_EQ(DetailsAltitudeText(0, false, "feet", "m"), "");
  EXPECT_EQ(DetailsAltitudeText(0, true, "feet", "m"), "");
  EXPECT_EQ(DetailsAltitudeText(123.4, false, "feet", "m"), "123 m");
  EXPECT_EQ(DetailsAltitudeText(-5, false, "feet", "m"), "-5 m");
  EXPECT_EQ(DetailsAltitudeText(100, true, "feet", "m"), "328 feet");

  // Speeds are cut after the first decimal, not rounded: 61.27 shows as 61.2. A whole 60 km/h
  // shows without a decimal.
  EXPECT_EQ(DetailsSpeedText(61.27, false, "mph", "km/h"), "61.2 km/h");
  EXPECT_EQ(DetailsSpeedText(60, false, "mph", "km/h"), "60 km/h");
  EXPECT_EQ(DetailsSpeedText(100, true, "mph", "km/h"), "62.1 mph");

  // The course is rounded but not wrapped, so 359.6 becomes 360 and not 0.
  EXPECT_EQ(DetailsCourseText(359.6), "360\u00B0");
  EXPECT_EQ(DetailsCourseText(0), "0\u00B0");
}

// Values that are not negative start with a blank where the minus would stand, so the digits line
// up when the sign changes.
TEST(DetailsText, GValuesKeepTheSignColumn) {
  struct {
    Extended V;
    std::string Out;
  } cases[] = {{0.25, " 0.250"}, {-0.25, "-0.250"}, {0, " 0.000"}, {1.5, " 1.500"}, {-2, "-2.000"}};
  for (const auto& c : cases) EXPECT_EQ(DetailsGText(c.V), c.Out) << static_cast<double>(c.V);
}

TEST(DetailsText, CoordinatesAndPrefix) {
  // The sign picks the letter and is still printed, so a western longitude has both "W" and the
  // minus. Zero takes the first letter.
  EXPECT_EQ(DetailsCoordText(-12.5, 'E', 'W'), "W-12.500000");
  EXPECT_EQ(DetailsCoordText(37.617, 'E', 'W'), "E37.617000");
  EXPECT_EQ(DetailsCoordText(0, 'N', 'S'), "N0.000000");
  EXPECT_EQ(DetailsCoordText(-33.9, 'N', 'S'), "S-33.900000");
  EXPECT_EQ(DetailsPrefix(true), "");
  EXPECT_EQ(DetailsPrefix(false), "(?) ");
}

TEST(DetailsText, ShortenMiddle) {
  // 6 px a character (UTF-8 characters, not bytes).
  const auto width = [](const std::string& S) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a two-byte
    // Cyrillic letter is 6 px wide like a Latin one.
    int n = 0;
    for (unsigned char c : S) n += (c & 0xC0) != 0x80;
    return 6 * n;
  };
  // Each pass replaces the five middle characters, earlier dots included, with three dots, so the
  // text loses two characters a pass. For 42 px, "abcdefghij" goes from 10 characters to 8
  // ("abc...ij", 48 px) and then to 6 ("ab...j", 36 px). Seven would fit but are never reached
  // from an even length. The 29 characters of the path need five passes to come to 19, or 114 px.
  struct {
    std::string Text;
    int Available;
    std::string Out;
  } cases[] = {
      {"abcdefghij", 60, "abcdefghij"},                 // fits
      {"abcdefghij", 48, "abc...ij"},                   // five middle characters give way
      {"abcdefghij", 42, "ab...j"},                     // and again
      {"abcdefghij", 0, "..."},                         // stops when no longer shorter
      {"", 0, ""},
      {"/media/card/DCIM/FILE0001.MOV", 120, "/media/c...0001.MOV"},  
      {"Файлы/видео", 48, "Фа...ео"},                   // never splits a character
  };
  for (const auto& c : cases) {
    const std::string r = ShortenMiddle(c.Text, c.Available, width);
    EXPECT_EQ(r, c.Out) << c.Text << " " << c.Available;
  }
}

TEST(DetailsText, TopStaysOnTheWorkArea) {
  // The arguments are the mouse's y, the bottom of the work area and the popup's height. The popup
  // goes 20 px below the mouse: 460 gives 480, which just fits 120 px above 600. From 550 it would
  // end at 690, so it is moved up to 600 - 120.
  EXPECT_EQ(DetailsTop(100, 600, 120), 120);
  EXPECT_EQ(DetailsTop(460, 600, 120), 480);
  EXPECT_EQ(DetailsTop(550, 600, 120), 480);
}

// ---- the window ----

struct FakeHost : TDetailsHost {
  // Both are handed out unchanged for whatever position is asked. Tests edit them and call
  // ShowDetails again to see the new values; a Time of 0 stands for no data.
  TGpsPoint Point;
  TGsensorPoint Sample;
  bool Exact = true;
  std::string Title = "/media/card/DCIM/FILE0001.MOV";
  bool GpsG = true, Video = false;
  struct Fill {
    TGraphicKind Kind;
    int Width;
    Extended From, To;
  };
  // One entry for each graph the popup asks to have filled, so a test can check how often, how
  // wide and over which range.
  std::vector<Fill> Fills;

  FakeHost() {
    Point.Time = 45000.5;
    Point.Longitude = -12.5;
    Point.Latitude = 55.75;
    Point.Altitude = 150;
    Point.Speed = 61.27;
    Point.Course = 90;
    Point.Distance = 12345;
    Point.Index = 7;
    Sample.Time = 45000.5;
    Sample.X = 0.25;
    Sample.Y = -0.25;
    Sample.Z = 1;
    // A free value, not the length of the three axes above (that would be about 1.061), so the
    // label must come from this field.
    Sample.Magnitude = 1.0625;
    Sample.Index = 3;
  }
  void GetPointAt(Extended, TGpsPoint& P, TGsensorPoint& S, bool& E) override {
    P = Point;
    S = Sample;
    E = Exact;
  }
  TDateTime GroupPosToDateTime(Extended) override { return 45000.5; }
  // 61234 ms is 1 min 1.234 s, the "0:01:01.234" expected in the video time label.
  std::int64_t GroupPosToMs(Extended) override { return 61234; }
  std::string PartTitleAt(Extended) override { return Title; }
  TSeekMarks GetSeekMarks(int, Extended, Extended) override { return {}; }
  // As the main window does for a part without samples: empty columns.
  void FillGraph(TMyGraphic& Graph, int Width, Extended From, Extended To, const TSeekMarks& Marks) override {
    Fills.push_back({Graph.Kind(), Width, From, To});
    TGraphicItems Items(static_cast<std::size_t>(Width));
    Graph.DrawGraph(Items, From, To, Marks.Gaps, Marks.Special, Marks.AB);
  }
  bool ProfileGpsG() override { return GpsG; }
  bool ProfileVideo() override { return Video; }
};

std::string Text(const QLabel* L) { return L->text().toStdString(); }
int Bottom(const QWidget* W) { return W->y() + W->height(); }

// Each test gets a fresh popup and host. Host is declared before Form so that it is destroyed
// after it: the popup holds a plain pointer to the host.
struct FormDetailsTest : ::testing::Test {
  FakeHost Host;
  std::unique_ptr<TFormDetails> Form = std::make_unique<TFormDetails>();
  void SetUp() override {
    Form->Host = &Host;
    QCursor::setPos(100, 100);
  }
  // The unit switch is global and outlives the fixture. Without the reset, a test that turns it on
  // would change the texts expected by the tests after it.
  void TearDown() override { BritishUnits = false; }
};

TEST_F(FormDetailsTest, WithoutHostNothingShows) {
  Form->Host = nullptr;
  Form->ShowDetails(std::nullopt, 0.5, 0.01, 0.4);
  EXPECT_FALSE(Form->Shown);
  EXPECT_FALSE(Form->isVisible());
}

TEST_F(FormDetailsTest, FillsTheLabelsAndShows) {
  // An inexact point puts "(?) " before the GPS values. The index and the G-sensor values stay
  // without it.
  Host.Exact = false;
  Form->ShowDetails(std::nullopt, 0.5, 0.01, 0.4);
  EXPECT_TRUE(Form->Shown);
  EXPECT_TRUE(Form->isVisible());
  EXPECT_EQ(Text(Form->LabelVideoTime), "0:01:01.234");
  EXPECT_FALSE(Text(Form->LabelSystemTime).empty());
  EXPECT_EQ(Text(Form->LabelFile), Host.Title);
  EXPECT_EQ(Text(Form->LabelGPSIndex), "[7]");
  EXPECT_EQ(Text(Form->LabelGPSX), "(?) W-12.500000");
  EXPECT_EQ(Text(Form->LabelGPSY), "(?) N55.750000");
  EXPECT_EQ(Text(Form->LabelGPSAltitude), "(?) 150 m");
  EXPECT_EQ(Text(Form->LabelGPSSpeed), "(?) 61.2 km/h");
  EXPECT_EQ(Text(Form->LabelGPSAzimut), "(?) 90\u00B0");
  EXPECT_EQ(Text(Form->LabelGPSTrack), "(?) 12 345 m");
  EXPECT_EQ(Text(Form->LabelGSensorIndex), "[3]");
  EXPECT_EQ(Text(Form->LabelGSensorX), " 0.250");
  EXPECT_EQ(Text(Form->LabelGSensorY), "-0.250");
  EXPECT_EQ(Text(Form->LabelGSensorZ), " 1.000");
  EXPECT_EQ(Text(Form->LabelGSensorG), " 1.063");  // 1.0625 is exact: the half goes away from zero
  // Captions sit 2 px before their values.
  EXPECT_EQ(Form->LabelGPSXCaption->x() + Form->LabelGPSXCaption->width(), Form->LabelGPSX->x() - 2);
  // The value starts 4 px after the wider of the two time captions, not after its own.
  EXPECT_EQ(Form->LabelSystemTime->x(),
            std::max(Form->LabelSystemTimeCaption->width(), Form->LabelVideoTimeCaption->width()) + 4);
  // Nothing is cut off at the right edge, the prefixed values included.
  for (const QLabel* L : Form->findChildren<QLabel*>()) {
    if (L->isHidden()) continue;
    EXPECT_LE(L->x() + L->width(), Form->width()) << L->objectName().toStdString();
  }
  EXPECT_GE(Form->width(), TFormDetails::DesignClientWidth);
  // No graph: the popup ends 2 px below the track row.
  EXPECT_FALSE(Form->Graph);
  EXPECT_TRUE(Form->Image->isHidden());
  EXPECT_EQ(Text(Form->LabelGraphicName), "");
  EXPECT_EQ(Form->height(), Bottom(Form->LabelGPSTrack) + 2);

  // Exact, British, no samples.
  Host.Exact = true;
  // The new unit is seen at the next ShowDetails. 150 m is 492.1 feet, 61.27 km/h is 38.07 mph and
  // is cut to 38.0, and 12345 m is 7.6708 miles.
  BritishUnits = true;
  Form->ShowDetails(std::nullopt, 0.5, 0.01, 0.4);
  EXPECT_EQ(Text(Form->LabelGPSX), "W-12.500000");
  EXPECT_EQ(Text(Form->LabelGPSAltitude), "492 feet");
  EXPECT_EQ(Text(Form->LabelGPSSpeed), "38.0 mph");
  EXPECT_EQ(Text(Form->LabelGPSTrack), "7.671 miles");
  // Only the times are cleared. The other fields keep their old numbers, so the labels must be
  // emptied because of the time alone.
  Host.Point.Time = 0;
  Host.Sample.Time = 0;
  Form->ShowDetails(std::nullopt, 0.5, 0.01, 0.4);
  for (const QLabel* L : {Form->LabelGPSIndex, Form->LabelGPSX, Form->LabelGPSY, Form->LabelGPSAltitude,
                          Form->LabelGPSSpeed, Form->LabelGPSAzimut, Form->LabelGPSTrack, Form->LabelGSensorIndex,
                          Form->LabelGSensorX, Form->LabelGSensorY, Form->LabelGSensorZ, Form->LabelGSensorG})
    EXPECT_EQ(Text(L), "") << L->objectName().toStdString();
}

TEST_F(FormDetailsTest, LongFileIsCutInTheMiddle) {
  Host.Title = "/media/user/CARD/DCIM/100MEDIA/" + std::string(80, 'x') + "/FILE0001.MOV";
  Form->ShowDetails(std::nullopt, 0.5, 0.01, 0.4);
  const std::string t = Text(Form->LabelFile);
  EXPECT_NE(t.find("..."), std::string::npos);
  EXPECT_EQ(t.substr(0, 6), "/media");
  EXPECT_LE(Form->LabelFile->x() + Form->LabelFile->width(), Form->width());
}

TEST_F(FormDetailsTest, MagnifiedGraphFollowsTheClass) {
  // The last argument is the centre of the magnified range and the third its span: 0.4 and 0.02
  // give 0.39 to 0.41. The second is the playback cursor, at (0.402 - 0.39) / 0.02 = 0.6 of the
  // band.
  Form->ShowDetails(TGraphicKind::Speed, 0.402, 0.02, 0.4);
  ASSERT_TRUE(Form->Graph);
  EXPECT_EQ(Form->Graph->Kind(), TGraphicKind::Speed);
  EXPECT_EQ(Form->GraphClass, TGraphicKind::Speed);
  EXPECT_FALSE(Form->Image->isHidden());
  EXPECT_EQ(Form->Image->height(), 90);
  EXPECT_EQ(Form->Image->y(), Bottom(Form->LabelGraphicName) + 1);
  EXPECT_EQ(Form->height(), Bottom(Form->Image) + 1);
  EXPECT_EQ(Text(Form->LabelGraphicName), Translate("N_View_Graphics_S"));
  ASSERT_EQ(Host.Fills.size(), 1u);
  // The band leaves 20 px free on each side of the picture, which is why cursorAt below adds 20 to
  // its x.
  EXPECT_EQ(Host.Fills[0].Width, Form->Image->width() - 40);
  EXPECT_DOUBLE_EQ(static_cast<double>(Host.Fills[0].From), 0.39);
  EXPECT_DOUBLE_EQ(static_cast<double>(Host.Fills[0].To), 0.41);
  // The grey mouse line in the middle, the cursor at 60 % of the band.
  const QImage& pic = Form->Image->Picture;
  const int W = pic.width(), band = W - 40;
  EXPECT_EQ(pic.pixelColor(W / 2, 45), QColor(100, 100, 100));
  // Any pixel that is not white counts as the cursor. This works because the fake host draws empty
  // columns; a fraction of 0.5 would hit the grey mouse line instead.
  const auto cursorAt = [&](Extended F) {
    const int x = static_cast<int>(std::lround(static_cast<double>(band * F))) + 20;
    return Form->Image->Picture.pixelColor(x, 45) != QColor(Qt::white);
  };
  EXPECT_TRUE(cursorAt(0.6));
  EXPECT_FALSE(cursorAt(0.2));
  // Every tick moves the cursor.
  Form->UpdateCursor(0.394);
  EXPECT_TRUE(cursorAt(0.2));
  EXPECT_FALSE(cursorAt(0.6));
  const int graphHeight = Form->height();

  // The same class keeps the graph; another class replaces it.
  const TMyGraphic* first = Form->Graph.get();
  Form->ShowDetails(TGraphicKind::Speed, 0.405, 0.02, 0.4);
  EXPECT_EQ(Form->Graph.get(), first);
  // From here on the saved pointer may dangle, and a new graph could even get the same address, so
  // the replacement is checked by its kind.
  Form->ShowDetails(TGraphicKind::Altitude, 0.405, 0.02, 0.4);
  ASSERT_TRUE(Form->Graph);
  EXPECT_EQ(Form->Graph->Kind(), TGraphicKind::Altitude);
  EXPECT_EQ(Text(Form->LabelGraphicName), Translate("N_View_Graphics_H"));

  // Back over the timeline: no graph, and the popup shrinks.
  Form->ShowDetails(std::nullopt, 0.405, 0.02, 0.4);
  EXPECT_FALSE(Form->Graph);
  EXPECT_FALSE(Form->GraphClass);
  EXPECT_TRUE(Form->Image->isHidden());
  EXPECT_EQ(Text(Form->LabelGraphicName), "");
  EXPECT_LT(Form->height(), graphHeight);
  EXPECT_EQ(Form->height(), Bottom(Form->LabelGPSTrack) + 2);
  Form->UpdateCursor(0.4);  // no graph: nothing to draw on
}

TEST_F(FormDetailsTest, MagnifiedGraphHasItsFrameLines) {
  Form->ShowDetails(TGraphicKind::Speed, 0.402, 0.02, 0.4);
  ASSERT_TRUE(Form->Graph);
  const QImage& pic = Form->Image->Picture;
  // Column 5 lies in the 20 px margin left of the band, so the frame lines must run across the
  // margins too.
  EXPECT_EQ(pic.pixelColor(5, 0), QColor(100, 100, 100)) << "top edge";
  EXPECT_EQ(pic.pixelColor(5, pic.height() - 1), QColor(200, 200, 200)) << "bottom edge";
}

TEST_F(FormDetailsTest, AMoveOverALabelOrTheBorderMovesThePopupAway) {
  Form->ShowDetails(std::nullopt, 0.4, 0.02, 0.4);
  ASSERT_TRUE(Form->isVisible());
  // Qt delivers a mouse move to the child widget under the pointer, not to the popup itself, so a
  // move over a child must be passed on.
  for (QWidget* under : {static_cast<QWidget*>(Form->LabelGPSXCaption), static_cast<QWidget*>(Form->ShapeBorder)}) {
    // Taken anew in each round, because the popup has moved since the last one.
    const QPoint global = Form->pos() + QPoint(30, 40);
    QMouseEvent move(QEvent::MouseMove, under->mapFromGlobal(QPointF(global)), QPointF(global), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(under, &move);
    // The real cursor is not moved here, so the new place must come from the event: 30 px into the
    // popup plus the 16 px gap puts it 46 px further right.
    EXPECT_EQ(Form->x(), global.x() + 16) << under->objectName().toStdString();
  }
}

TEST_F(FormDetailsTest, HideDetails) {
  Form->HideDetails();  // not shown: nothing happens
  EXPECT_FALSE(Form->Shown);
  Form->ShowDetails(TGraphicKind::GsensorX, 0.4, 0.02, 0.4);
  Form->HideDetails();
  EXPECT_FALSE(Form->Shown);
  EXPECT_FALSE(Form->isVisible());
  Form->UpdateCursor(0.41);  // hidden: ignored
  Form->ShowDetails(std::nullopt, 0.4, 0.02, 0.4);
  EXPECT_TRUE(Form->isVisible());
}

TEST_F(FormDetailsTest, ProfilesHideLabels) {
  Form->ShowDetails(std::nullopt, 0.5, 0.01, 0.4);
  const int full = Form->height();

  // Video only: no GPS and no G-sensor labels; the popup ends below the time rows.
  Host.Video = true;
  Host.GpsG = false;
  // Called after each change of the host's profile answers. It hides and places the labels by
  // itself: the second half of this test checks them without another ShowDetails.
  Form->ApplyProfile();
  Form->ShowDetails(std::nullopt, 0.5, 0.01, 0.4);
  for (const QLabel* L : {Form->LabelGPS, Form->LabelGPSIndex, Form->LabelGPSX, Form->LabelGPSXCaption,
                          Form->LabelGPSTrack, Form->LabelGPSTrackCaption, Form->LabelGSensor, Form->LabelGSensorX,
                          Form->LabelGSensorGCaption})
    EXPECT_TRUE(L->isHidden()) << L->objectName().toStdString();
  EXPECT_FALSE(Form->LabelFile->isHidden());
  EXPECT_FALSE(Form->LabelVideoTime->isHidden());
  // The track label is hidden here but still moved up to the video time row, because the popup's
  // height without a graph is its bottom plus 2 px. Left in its old place, it would keep the popup
  // tall.
  EXPECT_EQ(Form->LabelGPSTrack->y(), Form->LabelVideoTime->y());
  EXPECT_EQ(Form->height(), Bottom(Form->LabelGPSTrack) + 2);
  EXPECT_LT(Form->height(), full);

  // GPS without G-sensor.
  Host.Video = false;
  Form->ApplyProfile();
  EXPECT_FALSE(Form->LabelGPSX->isHidden());
  EXPECT_TRUE(Form->LabelGSensorX->isHidden());
  EXPECT_EQ(Form->LabelGPSTrack->y(), Form->LabelGPSTrackCaption->y());
}

TEST_F(FormDetailsTest, PlacementKeepsTheBottomOnTheWorkArea) {
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  QCursor::setPos(work.x() + 100, work.y() + 100);
  // Some platforms ignore setPos, and the expected places below are counted from the cursor.
  if (QCursor::pos() != QPoint(work.x() + 100, work.y() + 100)) GTEST_SKIP() << "the platform cannot move the cursor";
  Form->ShowDetails(TGraphicKind::Speed, 0.4, 0.02, 0.4);
  EXPECT_EQ(Form->x(), work.x() + 116);
  EXPECT_EQ(Form->y(), work.y() + 120);

  // Only 5 px remain under the mouse, so the popup is moved up until its bottom meets that of the
  // work area. Its x still follows the mouse.
  QCursor::setPos(work.x() + 100, work.y() + work.height() - 5);
  Form->ShowDetails(TGraphicKind::Speed, 0.4, 0.02, 0.4);
  EXPECT_EQ(Form->y() + Form->height(), work.y() + work.height());
  EXPECT_EQ(Form->x(), work.x() + 116);
}

}  // namespace
}  // namespace kamvor

int main(int argc, char** argv) {
  // Both variables must be set before QApplication is built, which reads them. A scale factor of 1
  // keeps the pixel sizes and colours checked above independent of the desktop's settings.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_SCALE_FACTOR", "1");
  QApplication App(argc, argv);
  // The expected unit words, such as "feet" and "km/h", are the English ones, so the language is
  // fixed before any test runs.
  kamvor::InitLanguages("en");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
