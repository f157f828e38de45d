// Sub-commands of kamvor-cli, one group per subsystem.
#pragma once

#include <string>
#include <vector>

namespace kamvor::cli {

using TArgs = std::vector<std::string>;

// Prints "kamvor-cli: MESSAGE" on stderr; returns 1.
int Fail(const std::string& Message);

// Each returns the exit status; 2 for a usage error. Args start after the group word.
int RunGps(const TArgs& Args);
extern const char kGpsUsage[];
int RunTrack(const TArgs& Args);
extern const char kTrackUsage[];
int RunMov(const TArgs& Args);
extern const char kMovUsage[];
int RunScan(const TArgs& Args);
extern const char kScanUsage[];

}  // namespace kamvor::cli
