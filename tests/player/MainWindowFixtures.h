// The main window's list tests: a private settings folder per test, recordings
// with their DOD side files, the window after its start step.
#pragma once

#include <QByteArray>
#include <QCoreApplication>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "TestClips.h"
#include "foundation/UnitReg.h"
#include "player/UnitFormMain.h"
#include "recordings/FileManagerFixtures.h"

namespace kamvor::test {

inline std::string ReadAll(const std::string& P) {
  std::ifstream in(P, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// An empty folder of the running test under Base, whose config, data and cache
// folders the settings and the desktop are pointed at.
inline std::string FreshTestFolder(const std::string& Base, const std::string& Cache = "cache") {
  namespace fs = std::filesystem;
  const std::string dir = std::string(KAMVOR_BINARY_DIR) + "/" + Base + "/" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::remove_all(dir);
  fs::create_directories(dir + "/config");
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir + "/config"));
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir + "/data"));
  qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(dir + "/" + Cache));
  ReopenSettings();
  return dir;
}

// A recording Dir/Sub/Name.MOV of 3 s at Start + 17..20 s beside its DOD side
// file of Fixes fixes from Start (none when Fixes is 0).
inline std::string PutRecording(const std::string& Dir, const std::string& Name, TDateTime Start, int Fixes,
                                const std::string& Sub) {
  const std::string mov = Dir + "/" + Sub + "/" + Name + ".MOV";
  CopyFile(ClipDir() + "/FILE0001.MOV", mov);
  ::chmod(mov.c_str(), 0644);
  if (Fixes > 0) WriteText(Dir + "/" + Sub + "/" + Name + ".dat", DatText(Start, Fixes));
  SetModified(mov, Start + 20 * (1.0 / 86400));
  return mov;
}

// Runs the window's start step here (not again when shown) and stops what it played.
inline void RunStartStep(TFormMain& F) {
  F.Started = true;
  F.TimerOnStartTimer();
  QCoreApplication::processEvents();
  F.ButtonStopClick();
}

}  // namespace kamvor::test
