/*
 * Tests the settings store, which keeps named values as text in an INI file under the
 * configuration home. The fixture points XDG_CONFIG_HOME and HOME at a fresh temporary folder and
 * calls ReopenSettings, so no test touches the user's own settings. Most tests write values, read
 * them through the open store, and read them again after a reopen or straight from the file to see
 * what reached the disk. Others put a hand-edited, malformed or non-regular file in its place and
 * check that reading falls back to defaults.
 */
#include "foundation/UnitReg.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>

#include "foundation/UnitUtils.h"

namespace kamvor {
namespace {

namespace fs = std::filesystem;

// Each test gets its own configuration and home folders.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the chosen name in place of the X characters.
    char tmpl[] = "/tmp/kamvor-reg-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ + "/config");
    fs::create_directories(dir_ + "/home");
    Save("XDG_CONFIG_HOME", dir_ + "/config");
    Save("HOME", dir_ + "/home");
    // Comes after both variables are set, so that the store is opened for the new folder and not
    // the one of the test before.
    ReopenSettings();
  }
  void TearDown() override {
    ReopenSettings();
    // A variable that was not set before is removed again, since an empty value is not the same as
    // none.
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    fs::remove_all(dir_);
  }
  void Save(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    // Copies the old value before setenv, which may invalidate the pointer getenv returned.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value.c_str(), 1);
  }
  std::string IniPath() const { return dir_ + "/config/kamvor-viewer/kamvor-viewer.ini"; }
  std::string IniText() const { return ReadFileText(IniPath()); }

  std::string dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(SettingsTest, FileLivesUnderTheConfigHome) {
  EXPECT_EQ(SettingsFileName(), IniPath());
  EXPECT_FALSE(fs::exists(IniPath()));  // reading creates nothing
  EXPECT_EQ(ReadSetting("gm_X", "30.315"), "30.315");
  EXPECT_FALSE(fs::exists(IniPath()));
  WriteSetting("gm_X", "31.000000");
  EXPECT_TRUE(fs::exists(IniPath()));  // written at once, folder made
  EXPECT_NE(IniText().find("[General]"), std::string::npos);
}

TEST_F(SettingsTest, StringsComeBackUnchanged) {
  const std::string longPath = "/media/user/" + std::string(4096, 'x') + "/DCIM";
  // Most of these values hold something that QSettings or the INI format gives a meaning: a comma
  // separates list items, a leading @ marks a typed value, a semicolon starts a comment and a
  // backslash starts an escape. Each must come back as the plain string that was written.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"windowsRoot", "C:\\"},
      {"commaList", "a, b"},
      {"quoted", "\"quoted\""},
      {"leadingAt", "@Variant(1)"},
      {"equals", "=a=b="},
      {"semicolon", ";not a comment"},
      {"hash", "#not a comment"},
      {"blanks", "  leading and trailing  "},
      {"cyrillic", "/home/водитель/Видео/Поездка"},
      {"longPath", longPath},
      {"lineBreak", "one\ntwo"},
      {"backslashes", "\\\\server\\share\\"},
  };
  for (const auto& [name, value] : cases) WriteSetting(name, value);
  for (const auto& [name, value] : cases) EXPECT_EQ(ReadSetting(name, "default"), value) << name;
  ReopenSettings();  // read back from the file, not the cache
  for (const auto& [name, value] : cases) EXPECT_EQ(ReadSetting(name, "default"), value) << name;
  EXPECT_EQ(ReadSetting("missing", "default"), "default");
}

TEST_F(SettingsTest, NamesKeepTheirCase) {
  WriteBoolSetting("N_View_Graphics_S", false);
  EXPECT_EQ(ReadSetting("N_View_Graphics_S", ""), "false");
  EXPECT_EQ(ReadSetting("n_view_graphics_s", "default"), "default");
}

TEST_F(SettingsTest, Booleans) {
  // Only the exact texts "true" and "false" count. Anything else gives the default: "True" and "1"
  // with default false stay false, and an empty text with default true stays true.
  const std::vector<std::tuple<const char*, bool, bool>> cases = {
      // stored text, default, expected
      {"true", false, true}, {"false", true, false}, {"True", false, false}, {"TRUE", true, true},
      {"1", false, false},   {"", true, true},       {" true", false, false},
  };
  for (const auto& [text, def, expected] : cases) {
    WriteSetting("flag", text);
    EXPECT_EQ(ReadBoolSetting("flag", def), expected) << '"' << text << '"';
  }
  EXPECT_TRUE(ReadBoolSetting("missing", true));
  WriteBoolSetting("flag", true);
  EXPECT_EQ(ReadSetting("flag", ""), "true");
  WriteBoolSetting("flag", false);
  EXPECT_EQ(ReadSetting("flag", ""), "false");
}

TEST_F(SettingsTest, Integers) {
  // The whole text must be a decimal number within 32 bits. A value out of range is not clamped:
  // "-2147483649", one below the minimum, gives the default 100, as do "12x" and "0x10".
  const std::vector<std::pair<const char*, std::int32_t>> cases = {
      {"42", 42},  {"-7", -7},          {"0", 0},           {"2147483647", 2147483647},
      {"", 100},   {"abc", 100},        {"1.5", 100},       {"99999999999", 100},
      {"12x", 100}, {"-2147483649", 100}, {"0x10", 100},
  };
  for (const auto& [text, expected] : cases) {
    WriteSetting("volume", text);
    EXPECT_EQ(ReadIntSetting("volume", 100), expected) << '"' << text << '"';
  }
  WriteIntSetting("pos_Left", -1920);
  EXPECT_EQ(ReadSetting("pos_Left", ""), "-1920");
  EXPECT_EQ(ReadIntSetting("pos_Left", 0), -1920);
}

TEST_F(SettingsTest, Reals) {
  // A decimal comma reads like a point. 0.5 and 0.25 are exact in binary, so the results can be
  // compared for equality.
  const std::vector<std::pair<const char*, Extended>> cases = {
      {"0.5", 0.5L}, {"0,5", 0.5L}, {"0.500", 0.5L}, {"abc", 0.25L}, {"", 0.25L},
  };
  for (const auto& [text, expected] : cases) {
    WriteSetting("panel_Browser", text);
    EXPECT_EQ(ReadFloatSetting("panel_Browser", 0.25L), expected) << '"' << text << '"';
  }
}

TEST_F(SettingsTest, HandEditedValuesReadAsTheirRawText) {
  fs::create_directories(dir_ + "/config/kamvor-viewer");
  std::string ini = IniPath();
  WriteFileText(ini,
                "[General]\n"
                "volume=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5)\n"
                "copyFolder=a, b\n"
                "pos_Left=@Point(10 20)\n"
                "panel_Browser = 0,5 \n"
                "gm_T=\n"
                "gm_Z=15\n"
                "N_View_Details=false\n"
                "[Other]\n"
                "col0_w=1,2\n");
  // The file was written past the open store, so the store must be reopened to read it.
  ReopenSettings();
  // Not a number as it stands: the default.
  EXPECT_EQ(ReadIntSetting("volume", 100), 100);
  EXPECT_EQ(ReadIntSetting("pos_Left", -1), -1);
  // The INI reader's list is the text the user typed.
  EXPECT_EQ(ReadSetting("copyFolder", "/home"), "a, b");
  EXPECT_EQ(ReadFloatSetting("panel_Browser", 0.25L), 0.5L) << "a decimal comma typed by hand";
  EXPECT_EQ(ReadSetting("col0_w", "absent"), "absent") << "only the program's own section";
  EXPECT_EQ(ReadSetting("gm_T", "default"), "");  // an existing empty string
  EXPECT_EQ(ReadSetting("gm_Z", "14"), "15");
  EXPECT_FALSE(ReadBoolSetting("N_View_Details", true));
  // The next write replaces the odd value with a string.
  WriteSetting("copyFolder", "/media/card");
  ReopenSettings();
  EXPECT_EQ(ReadSetting("copyFolder", ""), "/media/card");
}

TEST_F(SettingsTest, DeleteSetting) {
  WriteIntSetting("volume", 40);
  DeleteSetting("volume");
  EXPECT_EQ(ReadIntSetting("volume", 100), 100);
  DeleteSetting("never_written");  // no failure
  // The file is read directly, with no reopen in between, so the deletion must already be on disk.
  EXPECT_EQ(IniText().find("volume"), std::string::npos);
}

TEST_F(SettingsTest, ClearSettingsRemovesEverythingAndFreezesTheStore) {
  WriteSetting("gm_X", "31.5");
  WriteBoolSetting("N_View_FileList", false);
  WriteIntSetting("col_sort", 3);
  ClearSettings();
  EXPECT_EQ(ReadSetting("gm_X", "30.315"), "30.315");
  EXPECT_TRUE(ReadBoolSetting("N_View_FileList", true));
  EXPECT_EQ(ReadIntSetting("col_sort", 0), 0);
  for (const char* name : {"gm_X", "N_View_FileList", "col_sort"})
    EXPECT_EQ(IniText().find(name), std::string::npos) << name;
  // A late write of the exiting instance must not come back after the restart.
  WriteSetting("pos_Left", "10");
  // Reopening ends the freeze. The first read shows that the late write never reached the file;
  // the write after it is kept again.
  ReopenSettings();
  EXPECT_EQ(ReadSetting("pos_Left", "none"), "none");
  WriteSetting("pos_Left", "10");
  EXPECT_EQ(ReadSetting("pos_Left", "none"), "10");
}

TEST_F(SettingsTest, PythonConfigparserReadsTheSameStrings) {
  WriteBoolSetting("N_View_Details", false);
  WriteBoolSetting("col_sort_dur", true);
  WriteSetting("panel_Browser", FloatToStrDot(3, true, 0.5L));
  WriteIntSetting("volume", 35);
  WriteSetting("copyFolder", "/home/водитель/Видео");
  // By default configparser lowers the case of names and gives "%" a special meaning;
  // optionxform=str and interpolation=None switch both off, so names and values are compared as
  // they stand in the file.
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None)\n"
      "c.optionxform=str\n"
      "c.read(sys.argv[1],encoding='utf-8')\n"
      "g=c['General']\n"
      "for k in ('N_View_Details','col_sort_dur','panel_Browser','volume','copyFolder'):\n"
      "  print(k+'='+g[k])\n";
  std::string scriptFile = dir_ + "/read.py";
  WriteFileText(scriptFile, script);
  std::string cmd = "python3 '" + scriptFile + "' '" + IniPath() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // pclose waits for the script and returns its status, so a name missing from the file, which
  // raises an error in Python, fails here.
  ASSERT_EQ(pclose(p), 0) << out;
  EXPECT_EQ(out,
            "N_View_Details=false\ncol_sort_dur=true\npanel_Browser=0.500\nvolume=35\n"
            "copyFolder=/home/водитель/Видео\n");
}

TEST_F(SettingsTest, DefaultCopyFolderIsVideosElseHome) {
  // No user-dirs.dirs file exists yet, so the home folder is the answer.
  EXPECT_EQ(DefaultCopyFolder(), dir_ + "/home");
  fs::create_directories(dir_ + "/home/Movies-here");
  std::string userDirs = dir_ + "/config/user-dirs.dirs";
  // $HOME in the entry must be expanded to the test's home folder. The next call sees the new file
  // without a reopen.
  WriteFileText(userDirs, "XDG_VIDEOS_DIR=\"$HOME/Movies-here\"\n");
  EXPECT_EQ(DefaultCopyFolder(), dir_ + "/home/Movies-here");
}

TEST_F(SettingsTest, MalformedFileReadsDefaultsAndIsRewrittenByTheNextWrite) {
  fs::create_directories(dir_ + "/config/kamvor-viewer");
  std::string ini = IniPath();
  WriteFileText(ini, std::string("[General\nvolume=40\n\x01\x02\xff\xfe garbage [[[\n=\n", 40));
  ReopenSettings();
  (void)ReadIntSetting("volume", 100);
  ASSERT_EQ(SettingsRegistry().status(), QSettings::FormatError);  // the case under test
  WriteIntSetting("col_sort", 2);
  ReopenSettings();
  EXPECT_EQ(ReadIntSetting("col_sort", 0), 2);
}

// A FIFO, a folder or a device where the settings file should be: the start goes
// on with defaults at once, writes are dropped, and the thing itself is untouched.
TEST_F(SettingsTest, NotARegularFileReadsDefaultsWithoutBlocking) {
  fs::create_directories(dir_ + "/config/kamvor-viewer");
  const std::string ini = IniPath();
  struct Case {
    const char* What;
    void (*Make)(const std::string&);
  } cases[] = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to a FIFO",
       [](const std::string& p) {
         ASSERT_EQ(::mkfifo((p + ".fifo").c_str(), 0600), 0);
         fs::create_symlink(p + ".fifo", p);
       }},
      {"folder", [](const std::string& p) { fs::create_directory(p); }},
      {"device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
  };
  for (const Case& c : cases) {
    // Removes what the case before left. remove_all deletes a link itself and does not follow it,
    // so /dev/zero is not touched.
    fs::remove_all(ini);
    fs::remove_all(ini + ".fifo");
    c.Make(ini);
    ReopenSettings();
    // Opening a FIFO for reading waits until a writer appears. In a thread of its own, such a wait
    // becomes a failure after ten seconds instead of a test that never ends.
    auto read = std::async(std::launch::async, [] {
      const int v = ReadIntSetting("volume", 77);
      WriteIntSetting("volume", 5);
      // Packs both reads into one number: with the write dropped it is 77 + 1000 * 77 = 77077; had
      // the 5 been stored it would be 5077.
      return v + 1000 * ReadIntSetting("volume", 77);
    });
    // The destructor of a future from std::async waits for its task, so leaving the test with the
    // reader still blocked would hang.
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Let the blocked open() return before failing.
      const int fd = ::open(ini.c_str(), O_WRONLY | O_NONBLOCK);
      // With O_NONBLOCK the open fails at once when no reader is waiting, so fd may be negative.
      if (fd >= 0) ::close(fd);
      FAIL() << c.What << ": reading the settings blocked";
    }
    EXPECT_EQ(read.get(), 77 + 1000 * 77) << c.What;
    struct stat st {};
    // lstat looks at the link itself, so a link that was replaced by a regular file would be
    // noticed.
    ASSERT_EQ(::lstat(ini.c_str(), &st), 0) << c.What;
    EXPECT_FALSE(S_ISREG(st.st_mode)) << c.What;
  }
  fs::remove_all(ini);
}

}  // namespace
}  // namespace kamvor
