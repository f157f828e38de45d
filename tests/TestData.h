// The folder of real files from other programs and the published schemas that
// some tests read: the CMake cache path KAMVOR_TESTDATA_DIR (see the README).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kamvor::test {

inline std::filesystem::path TestDataDir() { return KAMVOR_TESTDATA_DIR; }

}  // namespace kamvor::test

// Skips the rest of the running test, with a message, when REL is missing
// below the test data folder. Use it in the test body, before the data is read.
#define KAMVOR_NEED_TESTDATA(REL)                                                                  \
  do {                                                                                             \
    const std::filesystem::path kamvorNeeded_ = ::kamvor::test::TestDataDir() / (REL);             \
    if (!std::filesystem::exists(kamvorNeeded_))                                                   \
      GTEST_SKIP() << "test data missing: " << kamvorNeeded_.string()                              \
                   << " (point the CMake cache path KAMVOR_TESTDATA_DIR at the test data folder)"; \
  } while (0)
