// What a copy may leave behind in its target folder, for the copy tests.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kamvor::test {

// Names the copy leaves in a folder that are not targets (its dot-named
// temporary files).
inline std::vector<std::string> Leftovers(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind(".", 0) == 0) out.push_back(e.path().string());
  return out;
}

}  // namespace kamvor::test
