/*
 * Checks how a language table is parsed from text, how a key is resolved through the current
 * language, English and finally the key itself, and how the start language follows from the
 * locale. Parsing tests build TLang objects directly, while lookup tests replace the global
 * Languages and CurrentLanguage that Translate works from, so a fixture saves and restores both.
 * The later tests load the built-in tables with InitLanguages and hold them against a fixed key
 * list, sample texts and the keys scanned out of the sources. Where two tables are loaded, index 0
 * is English and index 1 is Russian.
 */
#include "foundation/UnitTranslate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <utility>

#include "foundation/UnitUtils.h"

namespace kamvor {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Turns the entries into plain pairs, which gtest can compare and print. Order and duplicate keys
// are kept, so a comparison also covers the sequence in which the lines were read.
Pairs EntriesOf(const TLang& lang) {
  Pairs out;
  for (const auto& e : lang.Entries) out.emplace_back(e.Key, e.Value);
  return out;
}

// Keeps the global tables of the other tests intact.
class TranslateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A full copy, because tests clear the tables or assign new ones. CurrentLanguage is read with
    // load() so that a plain integer can be kept.
    saved_ = Languages;
    savedCurrent_ = CurrentLanguage.load();
  }
  // gtest runs this even after a fatal assertion has left the test body early, so the tables are
  // put back on that path too.
  void TearDown() override {
    Languages = saved_;
    CurrentLanguage = savedCurrent_;
  }
  std::vector<TLang> saved_;
  std::int32_t savedCurrent_ = 0;
};

// One table text with the pairs it must give. The name only serves to identify the row when a
// comparison fails.
struct ParseCase {
  const char* name;
  std::string text;
  Pairs expected;
};

TEST(TLangParse, TableOfLines) {
  // The unclosed quote rows show that the last character is cut off whatever it is: "abc gives ab,
  // and for Cyrillic both bytes of the letter go, so no half character remains. In the "no other
  // escape" row the text holds two backslashes before n; the second one forms the line break with
  // the n and the first stays as it is.
  const std::vector<ParseCase> cases = {
      {"bom counts as blanks", "\xEF\xBB\xBFLangID\ten\r\n", {{"langid", "en"}}},
      {"crlf, lf, cr and blank lines", "a\t1\r\nb\t2\nc\t3\rd\t4\r\n\r\n\n\re\t5",
       {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}}},
      {"quoted value with line break", "k\t\"A\\nB\"", {{"k", "A\nB"}}},
      {"four blanks and plain text", "k    plain text", {{"k", "plain text"}}},
      {"key-only line is left out", "a\t1\r\nlonely\r\nlonely2 \t \r\nb\t2", {{"a", "1"}, {"b", "2"}}},
      {"inner trailing blank kept", "N_VideoZoom_ZoomIn\t\"Zoom In \"", {{"n_videozoom_zoomin", "Zoom In "}}},
      {"blank after the closing quote trimmed first", "k\t\"Set A\" \t", {{"k", "Set A"}}},
      {"missing closing quote loses the last character", "k\t\"abc", {{"k", "ab"}}},
      {"missing closing quote loses a whole Cyrillic letter", "k\t\"абв", {{"k", "аб"}}},
      {"empty quotes give no entry", "k\t\"\"\r\nq\t\"", {}},
      {"key lower-cased, value kept", "MiXeD\tVaLuE", {{"mixed", "VaLuE"}}},
      {"tab inside the value kept", "k\ta\tb", {{"k", "a\tb"}}},
      {"surrounding blanks and control characters trimmed", " \t\x01k\tv\t \x7f", {{"k", "v\t \x7f"}}},
      {"no other escape", "k\t\"a\\tb\\\\n\"", {{"k", "a\\tb\\\n"}}},
      {"first match wins in lookup order", "k\tfirst\r\nK\tsecond", {{"k", "first"}, {"k", "second"}}},
  };
  for (const auto& c : cases) {
    // Each row gets a fresh table, so nothing carries over from the row before.
    TLang lang(c.text);
    EXPECT_EQ(EntriesOf(lang), c.expected) << c.name;
  }
  // Both lines end up under the key "k", and Lookup folds the case of its argument as well. The
  // capital K therefore finds the first line, not the second one that was spelled the same way.
  EXPECT_EQ(TLang("k\tfirst\r\nK\tsecond").Lookup("K"), "first");
}

TEST(TLangParse, HeaderIntegers) {
  TLang good("LangCharSet\t204\r\nLangCodePage\t1251\r\nLangSystemID\t1049\r\nLangID\tru\r\nLangName\t\"Русский\"");
  EXPECT_EQ(good.CharSet, 204);
  EXPECT_EQ(good.CodePage, 1251);
  EXPECT_EQ(good.SystemID, 1049);
  EXPECT_EQ(good.LangID, "ru");
  EXPECT_EQ(good.LangName, "Русский");

  // A number must be readable as a whole and fit its field: 12x does not count as 12, and
  // 99999999999 is too large for 32 bits, so each of them gives 0. An absent LangID stays empty.
  TLang bad("LangCharSet\tabc\r\nLangCodePage\t12x\r\nLangSystemID\t99999999999\r\n");
  EXPECT_EQ(bad.CharSet, 0);
  EXPECT_EQ(bad.CodePage, 0);
  EXPECT_EQ(bad.SystemID, 0);
  EXPECT_EQ(bad.LangID, "");

  TLang empty("");
  EXPECT_TRUE(empty.Entries.empty());
  EXPECT_EQ(empty.CodePage, 0);
}

TEST_F(TranslateTest, FallsBackToEnglishThenToTheKey) {
  // One key stands in both tables and one in each table alone, so every step of the fallback can
  // be told apart by the text that comes back.
  Languages = {TLang("LangID\ten\r\nboth\tBoth-en\r\nonly_en\tEnglish only"),
               TLang("LangID\tru\r\nboth\tОба\r\nonly_ru\tТолько русский")};
  CurrentLanguage = 1;
  EXPECT_EQ(Translate("both"), "Оба");
  EXPECT_EQ(Translate("only_en"), "English only");
  // The key comes back in the spelling of the caller, although the tables store keys in lower
  // case.
  EXPECT_EQ(Translate("Nowhere_Key"), "Nowhere_Key");
  CurrentLanguage = 0;
  EXPECT_EQ(Translate("both"), "Both-en");
  EXPECT_EQ(Translate("only_ru"), "only_ru");  // English is not consulted twice, Russian never
  // Header lines are ordinary entries as well, so the language code can be looked up like any
  // text, in any case, and follows the current language.
  EXPECT_EQ(Translate("langid"), "en");
  EXPECT_EQ(Translate("LANGID"), "en");
  CurrentLanguage = 1;
  EXPECT_EQ(Translate("LangId"), "ru");
}

TEST_F(TranslateTest, NoTablesOrBadIndexGiveTheKey) {
  // With no table at all, even index 0 is out of range, and Translate must get by without touching
  // an element.
  Languages.clear();
  CurrentLanguage = 0;
  EXPECT_EQ(Translate("Cancel"), "Cancel");
  Languages = {TLang("cancel\tCancel")};
  // Index 5 lies beyond the single table. The lookup must not read past the end of Languages, and
  // an unknown key still comes back unchanged.
  CurrentLanguage = 5;
  EXPECT_EQ(Translate("Cancel"), "Cancel");
  EXPECT_EQ(Translate("Other"), "Other");
}

TEST_F(TranslateTest, StartLanguageFromTheLocale) {
  // Only the language part of the locale decides, so ru_UA selects Russian. German has no table
  // here and falls to index 0, as do the C and POSIX locales and an empty one.
  const std::vector<std::pair<const char*, int>> cases = {
      {"ru_RU.UTF-8", 1}, {"ru", 1}, {"ru_UA", 1}, {"de_DE.UTF-8", 0}, {"en_US.UTF-8", 0},
      {"C", 0},           {"C.UTF-8", 0},          {"POSIX", 0},      {"", 0},
  };
  for (const auto& [locale, expected] : cases) {
    // 7 is none of the expected results, so a row passes only if InitLanguages really sets the
    // index.
    CurrentLanguage = 7;
    InitLanguages(LanguageCodeFromLocale(locale));
    EXPECT_EQ(CurrentLanguage.load(), expected) << locale;
  }
}

// Sets or clears environment variables for one test and puts them back.
class EnvGuard {
 public:
  // A null value in the list removes the variable, which is different from setting it to an empty
  // text. Each name must be listed once: a second entry would save the value set by the first and
  // put that back at the end.
  explicit EnvGuard(std::vector<std::pair<const char*, const char*>> vars) {
    for (auto& [name, value] : vars) {
      const char* old = std::getenv(name);
      // The old text is copied before setenv runs, because the pointer from getenv may no longer
      // be valid afterwards. nullopt records that the variable was not set at all.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
  }
  // Variables that were absent before are removed again rather than left empty, so later tests see
  // the environment as it was.
  ~EnvGuard() {
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(SystemLanguage, EnvironmentPrecedence) {
  {
    // All four variables are given in each block, so the settings of the machine that runs the
    // test cannot influence the result. The guard ends with its block, before the next combination
    // is set.
    EnvGuard env({{"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANGUAGE", nullptr}, {"LANG", "ru_RU.UTF-8"}});
    EXPECT_EQ(SystemLanguageCode(), "ru");
  }
  {
    EnvGuard env({{"LC_ALL", "C.UTF-8"}, {"LC_MESSAGES", nullptr}, {"LANGUAGE", "ru"}, {"LANG", "ru_RU.UTF-8"}});
    EXPECT_EQ(SystemLanguageCode(), "");  // the C locale ignores LANGUAGE
  }
  {
    // LC_MESSAGES ranks above LANG, so the answer is de and not ru.
    EnvGuard env({{"LC_ALL", nullptr}, {"LC_MESSAGES", "de_DE.UTF-8"}, {"LANGUAGE", nullptr}, {"LANG", "ru_RU.UTF-8"}});
    EXPECT_EQ(SystemLanguageCode(), "de");
  }
  {
    // LANGUAGE is a list separated by colons. Its empty first element is skipped, ru_RU is
    // shortened to ru, and the list wins over the English LANG.
    EnvGuard env({{"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANGUAGE", ":ru_RU:en"}, {"LANG", "en_GB.UTF-8"}});
    EXPECT_EQ(SystemLanguageCode(), "ru");
  }
}

// The position counts as well as the name: entry i of each built-in table must carry key i of this
// list. A new key therefore has to go into the same place in both tables and here, and the
// expected count of 236 has to change with it. The first five are the header fields, which the
// completeness test skips by index.
const std::vector<std::string> kExpectedKeys = {
    "LangCharSet", "LangCodePage", "LangSystemID", "LangID", "LangName", "Cancel", "Kb", "Mb",
    "Gb", "byte", "Mbytepsec", "Size", "disk_free", "Video", "Audio", "MetaInfo", "Name", "File",
    "Grouped", "Locked", "Locked_true", "Locked_partial", "Speed", "AvgSpeed", "Remains",
    "Pause", "Volume", "PlaySpeed", "DateTime", "Time", "SystemTime", "VideoTime", "Started",
    "Finished", "Duration", "PlayLength", "today", "yesterday", "Points", "Longitude",
    "Latitude", "Altitude", "Azimut", "Meters", "Kmeters", "KmetersPerH", "Feets", "Miles",
    "MilesPerH", "FileList_Track_Length", "FileFullPath", "Initializing", "Searching", "Preview",
    "PictureSize", "Copying_Title", "SelectFolderFor", "SelectFolder", "OpenFolder", "Show",
    "CreateFolder", "NewFolder", "Cropping_Title", "Cropping_BtnStart", "Cropping_Open",
    "Cropping_Copping", "Cropping_MetaInfo", "Cropping_Finish", "Cropping_Info",
    "Grouping_Title", "Grouping_Btn", "Details_Track_Length", "Property_Title",
    "Property_Track_Length", "Property_CopyAll", "GPSLog_Title", "GPSLog_Convert",
    "GPSLog_SelectAll", "GPSLog_ShowTrack", "GPSLog_SelectToProcess", "Update_Title",
    "Update_NewVersion", "Update_WantDownload", "Update_Btn_Auto", "Update_Btn_Browser",
    "SetupDevice_Title", "SetupDevice_Device", "SetupDevice_OtherSize", "SetupDevice_EnterOther",
    "SetupDevice_TimeZone", "SetupDevice_GSensor", "SetupDevice_BtnWrite",
    "SetupDevice_NoConfig", "SendMail", "MyCity", "MyName", "N_File", "N_File_Open",
    "N_File_Convert_GPS", "N_File_Save_Video", "N_File_Exit", "N_SetupDevice",
    "N_Settings_Clear", "N_View", "N_View_Profile", "N_View_Profile_GPS_G", "N_View_Profile_GPS",
    "N_View_Profile_Video", "N_View_FileList", "N_View_GoogleMaps", "N_View_ControlPanel",
    "N_View_Details", "N_View_Graphics", "N_View_Graphics_S", "N_View_Graphics_H",
    "N_View_Graphics_G", "N_View_Graphics_X", "N_View_Graphics_Y", "N_View_Graphics_Z",
    "N_View_Graphics_Show", "N_View_Graphics_Hide", "N_View_Time", "N_View_Time_ZoomIn",
    "N_View_Time_ZoomOut", "N_View_Time_SetA", "N_View_Time_SetB", "N_View_Time_LoopAB",
    "N_View_Time_LoopABHint", "N_View_Refresh", "N_View_Refresh_Fast", "N_View_Refresh_Norm",
    "N_View_Refresh_Slow", "N_View_Arrow", "N_View_Arrow_Small", "N_View_Arrow_Normal",
    "N_View_Arrow_Big", "N_View_Measurement", "N_View_Measu_Metric", "N_View_Measu_British",
    "N_View_TimeZone", "N_View_TimeZone_Local", "N_View_TimePoints", "N_View_TimePoints_1m",
    "N_View_TimePoints_5m", "N_View_TimePoints_20m", "N_View_TimePoints_Never",
    "N_View_Language", "N_Playback", "N_Playback_Play", "N_Playback_Stop", "N_FullScreen",
    "N_Playback_PauseOnClick", "N_Playback_Left", "N_Playback_Right", "N_Playback_Frame_Prev",
    "N_Playback_Frame_Next", "N_Playback_Save_Frame", "N_Playback_Save_Wind",
    "N_Playback_Renderer", "N_Playback_Renderer_nul", "N_Playback_Renderer_WMR",
    "N_Playback_Renderer_EVR", "EVROnly", "VMROnly", "N_VideoZoom", "N_VideoZoom_Custom",
    "N_VideoZoom_Letterbox", "N_VideoZoom_PanAndScan", "N_VideoZoom_Stretch",
    "N_VideoZoom_NotLinear", "N_VideoZoom_ZoomIn", "N_VideoZoom_ZoomOut", "N_VideoZoom_Other",
    "N_VideoZoom_FlipV", "N_VideoZoom_FlipH", "N_Help", "N_Help_About", "N_Help_WhatsNew",
    "N_Help_Site", "N_Help_Donate", "N_FileList_Open", "N_FileList_Add", "N_FileList_Del",
    "N_FileList_Refresh", "N_FileList_Clear", "N_FileList_Copy", "N_FileList_DelDisk",
    "N_FileList_DelDiskAll", "N_FileList_DelDiskLogs", "N_FileList_SetLock",
    "N_FileList_UnsetLock", "N_FileList_Group_With", "N_FileList_Ungroup",
    "N_FileList_Group_Auto", "N_FileList_Ungroup_All", "N_FileList_Track_Google",
    "N_FileList_Track_Export", "N_FileList_Track_Set", "N_FileList_Track_Move",
    "N_FileList_Track_GPSLog", "N_FileList_ShowExplorer", "N_FileList_Property",
    "Mes_CannotOpen_Video", "Mes_CannotOpen_Splitter", "Mes_CannotOpen_Codec",
    "Mes_CannotOpen_SysCodec", "Mes_NoWayToBack", "Mes_SureToDelFile", "Mes_SureToDelAllFiles",
    "Mes_SureToDelAllFiles2", "Mes_SureToDelAllGPSLogs", "Mes_NoGPSInfo",
    "Mes_CannotDelete", "Mes_CannotLock", "Mes_LockedKept", "Mes_CannotWrite", "Mes_NoProgramFor", "Mes_CustomZoomTitle",
    "Mes_CustomZoomText", "Mes_FileExists", "Mes_SureToReplace", "Mes_ClearSettings",
    "Mes_EVR_Screenshot", "Copy_NoSpace", "Copy_Needed", "Copy_NameClash", "Copy_SkipLater",
    "Copy_FolderError", "Copy_FileError", "Copy_SourceGone", "Copy_NotLocal",
    "Cropping_Unreadable", "Cropping_CutWithout", "Cropping_NothingToCut", "Cropping_IsSource", "Cropping_Replace",
};

// Looks for a two-byte UTF-8 sequence led by D0 or D1, such as D0 9F, the first letter of "Поиск".
// The bound is written as i + 1 < size, since size() - 1 would wrap around for an empty text.
bool HasCyrillic(const std::string& s) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    // Where char is signed, the byte D0 is negative and would never equal 0xD0 without the cast.
    unsigned char a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
    if ((a == 0xD0 || a == 0xD1) && b >= 0x80 && b <= 0xBF) return true;  // U+0400..U+047F
  }
  return false;
}

// True for an empty text. The cast is needed for the same reason as above: a signed char never
// reaches 0x80.
bool IsAscii(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

TEST_F(TranslateTest, BuiltInTablesHoldTheListedKeysInOrder) {
  InitLanguages("");
  ASSERT_EQ(Languages.size(), 2u);
  ASSERT_EQ(kExpectedKeys.size(), 236u);
  for (const TLang& lang : Languages) {
    // Fatal on purpose, as the loop below indexes Entries with the positions of the expected list
    // and would run past the end of a shorter table.
    ASSERT_EQ(lang.Entries.size(), 236u) << lang.LangID;
    for (std::size_t i = 0; i < kExpectedKeys.size(); ++i)
      EXPECT_EQ(lang.Entries[i].Key, LowerAscii(kExpectedKeys[i])) << lang.LangID << " entry " << i;
  }
  const TLang& en = Languages[0];
  const TLang& ru = Languages[1];
  EXPECT_EQ(std::make_tuple(en.CharSet, en.CodePage, en.SystemID, en.LangID, en.LangName),
            std::make_tuple(0, 0, 0, std::string("en"), std::string("English")));
  EXPECT_EQ(std::make_tuple(ru.CharSet, ru.CodePage, ru.SystemID, ru.LangID, ru.LangName),
            std::make_tuple(204, 1251, 1049, std::string("ru"), std::string("Русский")));
}

TEST_F(TranslateTest, BuiltInTextsAreComplete) {
  InitLanguages("");
  const TLang& en = Languages[0];
  const TLang& ru = Languages[1];
  // Russian texts that are names or signs rather than words.
  const std::vector<std::string> noCyrillic = {"n_help", "n_playback_renderer_wmr"};
  // Starts after the five header entries, whose values are mostly numbers or codes and need not
  // contain Cyrillic.
  for (std::size_t i = 5; i < ru.Entries.size(); ++i) {
    const auto& e = ru.Entries[i];
    EXPECT_FALSE(e.Value.empty()) << e.Key;
    // A carriage return here would mean that part of a line end had slipped into the value.
    EXPECT_EQ(e.Value.find('\r'), std::string::npos) << e.Key;
    // The exempt keys are written in lower case because that is how the parser stores them.
    bool exempt = std::find(noCyrillic.begin(), noCyrillic.end(), e.Key) != noCyrillic.end();
    if (!exempt) {
      EXPECT_TRUE(HasCyrillic(e.Value)) << e.Key << ": " << e.Value;
    }
  }
  for (const auto& e : en.Entries) {
    EXPECT_TRUE(IsAscii(e.Value)) << e.Key;
    EXPECT_FALSE(HasCyrillic(e.Value)) << e.Key;
  }
}

TEST_F(TranslateTest, EnglishTextsTheWindowsQuote) {
  InitLanguages("");
  CurrentLanguage = 0;
  // Some keys differ in case from the expected list, such as "EVRonly" against "EVROnly", and must
  // still be found. The blank after "Zoom In" and the line break in the G-Sensor text belong to
  // the values.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Meters", "m"},
      {"Kmeters", "km"},
      {"KmetersPerH", "km/h"},
      {"Feets", "feet"},
      {"Miles", "miles"},
      {"MilesPerH", "mph"},
      {"Locked_true", "true"},
      {"Locked_partial", "partial"},
      {"Azimut", "Bearing"},
      {"N_Help", "?"},
      {"N_Playback_Renderer_NUL", "Simple"},
      {"EVRonly", "EVR only"},
      {"VMRonly", "VMR only"},
      {"SetupDevice_GSensor", "G-Sensor\nsensitivity"},
      {"Mes_SureToDelAllFiles2", "Count"},
      {"N_VideoZoom_ZoomIn", "Zoom In "},
      {"N_View_Time_SetA", "Set selection start (A) in current position"},
      {"DateTime", "Date and Time"},
      {"AvgSpeed", "Speed (avg)"},
      {"Mes_ClearSettings", "Are you sure to reset all application settings"},
      {"GPSLog_Title", "GPS Log Converter"},
  };
  for (const auto& [key, text] : cases) EXPECT_EQ(Translate(key), text) << key;
  // "Ok" is deliberately absent: the button reads "Ok" in every language.
  CurrentLanguage = 1;
  EXPECT_EQ(Translate("Ok"), "Ok");
  EXPECT_EQ(Translate("LangID"), "ru");
  EXPECT_EQ(Translate("SetupDevice_GSensor"), "Чувствительность\nG-сенсора");
  // The file list shows the first two letters of "Miles"; they must be one script.
  EXPECT_TRUE(HasCyrillic(Translate("Miles").substr(0, 4)));
}

// Every key the sources look up exists in both tables.
TEST_F(TranslateTest, EveryKeyUsedInTheSourcesExists) {
  InitLanguages("");
  // Matches only calls with a literal key free of backslashes; keys built at run time or held in a
  // variable are not seen. The raw string needs its own delimiter because the pattern itself
  // contains a closing parenthesis followed by a quote.
  const std::regex call(R"re(\bTranslate\(\s*"([^"\\]*)"\s*\))re");
  {
    // Tries the pattern on a known text first, with and without blanks inside the parentheses. A
    // pattern that matched nothing would otherwise let the whole test pass.
    std::string sample = R"(x = Translate("Cancel") + Translate( "N_File" );)";
    auto n = std::distance(std::sregex_iterator(sample.begin(), sample.end(), call), std::sregex_iterator());
    ASSERT_EQ(n, 2) << "the scanner itself";
  }
  int found = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(KAMVOR_SOURCE_DIR "/src")) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::ifstream in(entry.path());
    std::stringstream buffer;
    buffer << in.rdbuf();
    // Must be a named string that outlives the loop, since the regex iterators and their matches
    // point into it.
    const std::string text = buffer.str();
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
      const std::string key = (*it)[1];
      ++found;
      if (key == "Ok") continue;
      // Asks each table directly, because Translate would fall back to English or to the key and
      // hide a gap. An empty result means missing, as lines without a value give no entry.
      for (const TLang& lang : Languages)
        EXPECT_FALSE(lang.Lookup(key).empty()) << entry.path() << ": \"" << key << "\" missing in " << lang.LangID;
    }
  }
  // Only puts the count into the test report; no minimum is demanded.
  RecordProperty("keys_checked", found);
}

}  // namespace
}  // namespace kamvor
