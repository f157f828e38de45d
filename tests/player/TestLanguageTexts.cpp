// The language pass's text rules without a window: menu keys and decorations,
// the Local System offset, the column texts, the gauge hints, the Help pages.
#include <gtest/gtest.h>

#include "foundation/UnitTranslate.h"
#include "player/UnitLanguageTexts.h"

namespace kamvor {
namespace {

// Compares the strings the text functions return with fixed English texts, then sets the global
// CurrentLanguage to 1 and compares them with what Translate gives for that table. The fixture
// loads the languages before each test and puts CurrentLanguage back to 0 afterwards, so a test
// that switches cannot affect the next one. Expectations for the second table are mostly built
// from Translate, which pins how a text is put together and not its wording.
struct LanguageTexts : ::testing::Test {
  void SetUp() override { InitLanguages("en"); }
  void TearDown() override { CurrentLanguage = 0; }
};

TEST_F(LanguageTexts, PercentItemsAreTheZoomNumbers) {
  // Leading zeros are accepted: 007 counts as a number above zero.
  for (const char* n : {"N_VideoZoom_800", "N_VideoZoom_100", "N_VideoZoom_10", "N_VideoZoom_007"})
    EXPECT_TRUE(IsPercentZoomItem(n)) << n;
  // The tail must be digits only with a value above zero, so an empty tail, 0, -5 and 10a fail.
  // N_View_100 shows that a number after another prefix is not enough.
  for (const char* n : {"N_VideoZoom_", "N_VideoZoom_0", "N_VideoZoom_Custom", "N_VideoZoom_-5", "N_VideoZoom_10a",
                        "N_View_100", "N_FileList_Refresh2"})
    EXPECT_FALSE(IsPercentZoomItem(n)) << n;
}

TEST_F(LanguageTexts, MenuKeyRuleAndDecorations) {
  struct {
    const char* Name;
    std::string En, Ru;
  } cases[] = {
      {"N_FileList_Refresh2", "Refresh File List", Translate("N_FileList_Refresh")},
      {"N_FileList_Clear2", "Clear File List", ""},
      // A known key ending in a digit is its own.
      {"N_View_TimePoints_1m", "1 minute", ""},
      {"N_View_Graphics_S4", "Speed", ""},
      {"N_VideoZoom_ZoomIn", "Zoom In   \t+", ""},
      {"N_VideoZoom_ZoomOut", "Zoom Out  \t-", ""},
      {"N_VideoZoom_Other", "Other . . .", ""},
      {"N_FileList_Group_With", "Group with . . .", ""},
      // No table knows it: the name, and a last digit dropped only to look up.
      {"N_No_Such_Item", "N_No_Such_Item", "N_No_Such_Item"},
      {"N_No_Such_Item7", "N_No_Such_Item", "N_No_Such_Item"},
  };
  for (const auto& c : cases) EXPECT_EQ(MenuItemText(c.Name), c.En) << c.Name;
  CurrentLanguage = 1;
  EXPECT_EQ(MenuItemText("N_FileList_Refresh2"), Translate("N_FileList_Refresh"));
  // Without this check the line above would also pass if both calls fell back to English.
  EXPECT_NE(MenuItemText("N_FileList_Refresh2"), "Refresh File List");
  // The spaces, tab and plus sign are appended to the translated text.
  EXPECT_EQ(MenuItemText("N_VideoZoom_ZoomIn"), Translate("N_VideoZoom_ZoomIn") + "  \t+");
  EXPECT_EQ(MenuItemText("N_No_Such_Item7"), "N_No_Such_Item");
}

TEST_F(LanguageTexts, LocalSystemShowsWholeHoursHalvesToEven) {
  struct {
    double Hours;
    const char* Out;
  } cases[] = {{0, "Local System (0)"},  {3, "Local System (+3)"},   {4.5, "Local System (+4)"},
               {5.5, "Local System (+6)"}, {-5, "Local System (-5)"}, {-3.5, "Local System (-4)"},
               {-0.4, "Local System (0)"}, {12.75, "Local System (+13)"}};
  // The function takes a fraction of a day, hence the division by 24. Halves go to the even hour:
  // 4.5 gives +4, 5.5 gives +6 and -3.5 gives -4. -0.4 rounds to zero and must show no sign.
  for (const auto& c : cases) EXPECT_EQ(LocalZoneText(c.Hours / 24), c.Out) << c.Hours;
}

TEST_F(LanguageTexts, ColumnsBothUnitsBothLanguages) {
  const char* en[] = {"Name", "Duration", "Date and Time", "Track", "Speed (avg), km/h", "File Location", "Size, Mb",
                      "Picture Size"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ListColumnText(i, false), en[i]) << i;
  EXPECT_EQ(ListColumnText(4, true), "Speed (avg), mph");
  EXPECT_EQ(ListColumnText(3, true), "Track") << "the cells carry their unit";
  // Index 8 is one past the last column and gives an empty text.
  EXPECT_EQ(ListColumnText(8, false), "");
  CurrentLanguage = 1;
  for (int i = 0; i < 8; ++i) {
    EXPECT_NE(ListColumnText(i, false), en[i]) << i;
    EXPECT_FALSE(ListColumnText(i, false).empty()) << i;
  }
  EXPECT_EQ(ListColumnText(4, true), Translate("AvgSpeed") + ", " + Translate("MilesPerH"));
  EXPECT_EQ(ListColumnText(4, false), Translate("AvgSpeed") + ", " + Translate("KmetersPerH"));
}

TEST_F(LanguageTexts, GaugeHints) {
  EXPECT_EQ(SpeedGaugeHint(false), "- Altitude, m\n- Track Length, m\n- Speed, km/h");
  EXPECT_EQ(SpeedGaugeHint(true), "- Altitude, feet\n- Track Length, miles\n- Speed, mph");
  EXPECT_EQ(GSensorGaugeHint(),
            "x - Acceleration Left-Right\ny - Acceleration Forward-Backward\nz - Acceleration Up-Down");
}

TEST_F(LanguageTexts, HelpPagesByLanguage) {
  const std::string site = "https://site.example", donate = "https://pay.example";
  EXPECT_EQ(SitePage(site), site);
  EXPECT_EQ(SitePage(""), "");
  EXPECT_EQ(DonatePage(site, donate, "en"), donate + "/url_donatekamvorviewer?langid=en");
  EXPECT_EQ(DonatePage(site, donate, "ru"), site + "/donate.html");
  // Without the address it needs there is no page (the item hides).
  EXPECT_EQ(DonatePage("", donate, "ru"), "");
  EXPECT_EQ(DonatePage(site, "", "en"), "");
  // The language argument chooses the address: "xx" is not "ru", so it takes the payment address.
  CurrentLanguage = 1;
  EXPECT_EQ(DonatePage(site, donate, "xx"), donate + "/url_donatekamvorviewer?langid=ru")
      << "the query names the current table's language";
}

}  // namespace
}  // namespace kamvor
