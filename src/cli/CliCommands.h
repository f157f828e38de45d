// Sub-commands of kamvor-cli, one group per subsystem.
#pragma once

#include <string>
#include <vector>

namespace kamvor::cli {

using TArgs = std::vector<std::string>;

// Prints "kamvor-cli: MESSAGE" on stderr; returns 1.
int Fail(const std::string& Message);

// A plain user error in one line instead of a report with a call stack: false,
// with Error set, when Path is missing, a folder, not a regular file or larger
// than a GPS file is read.
bool CheckGpsInput(const std::string& Path, std::string& Error);

// '"PATH" is not a GPS file of a supported format', or with a reader's reason
// ("GPX: line 12: latitude 91.5 out of range") '"PATH": REASON'.
std::string NotAGpsFile(const std::string& Path, const std::string& Why);

// "YYYY-MM-DD hh:mm:ss" (".zzz" with WithMs) of a stored local time; Zero for 0.
std::string TimeText(double Time, bool WithMs, const char* Zero);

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
