// Small fixtures shared by the tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/UnitException.h"

namespace kamvor::test {

struct TempDir {
  std::filesystem::path Path;
  TempDir() {
    char tmpl[] = "/tmp/kamvor-test-XXXXXX";
    Path = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  std::string operator/(const std::string& name) const { return (Path / name).string(); }
  // Creates the file (and its folders) with the given content; returns its path.
  std::string Touch(const std::string& name, const std::string& data = "x") const {
    std::filesystem::path p = Path / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
    return p.string();
  }
};

struct ReportCollector {
  std::vector<std::string> Reports;
  TReportSink Old;
  ReportCollector() {
    Old = SetReportSink([this](const std::string& t) { Reports.push_back(t); });
  }
  ~ReportCollector() { SetReportSink(Old); }
};

}  // namespace kamvor::test
