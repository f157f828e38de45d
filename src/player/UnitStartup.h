// The pure parts of the program's start and end: first window bounds and the
// placement clamp, the column restore plan, the command line, the play-speed
// labels, the freedesktop registration texts and the guarded close sequence.
#pragma once

#include <functional>

#include <string>
#include <utility>
#include <vector>

#include "foundation/UnitUtils.h"

namespace kamvor {

struct TRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TRect&) const = default;
};

// 4/5 x 3/4 of the monitor, offset by 1/6 of the window's own size.
TRect FirstBounds(int MonitorWidth, int MonitorHeight);
// The size within the work area (at least kMinWindowSide, where the area allows);
// then at least 100 px of the width overlap the work area and the top is
// neither above it nor within 100 px of its bottom.
constexpr int kMinWindowSide = 100;
TRect ClampPlacement(TRect Bounds, const TRect& WorkArea);
// A stored panel size within Min..Max (Min when Max is smaller).
int ClampPanelSize(int Stored, int Min, int Max);
// A stored ratio within 0..1; Default when it is not a finite number.
Extended ClampRatio(Extended Stored, Extended Default);

constexpr int kColumnCount = 8;
struct TColumnPlan {
  std::vector<int> Widths;  // per identity
  std::vector<int> Order;   // display position -> identity
};
// Widths: the current (design) widths per identity. ReadInt(name, default);
// Delete(name) removes a value equal to the current width.
TColumnPlan RestoreColumnsPlan(const std::vector<int>& Widths,
                               const std::function<int(const std::string&, int)>& ReadInt,
                               const std::function<void(const std::string&)>& Delete);

struct TCommandLine {
  std::vector<std::string> Files;  // in order, the What's New switch left out
  bool WhatsNew = false;           // first argument "/whatsnew" or "--whatsnew"
  bool Search = true;              // no arguments at all
};
TCommandLine ParseCommandLine(const std::vector<std::string>& Args);

// Tags -3, -1, 0, 1, 3: "1/4", "1/2", "1x", "2x", "4x".
std::string SpeedButtonLabel(int Tag);
double RateOfTag(int Tag);

// ---- freedesktop registration ----
constexpr const char* kDesktopFileId = "kamvor-viewer.desktop";
// The Exec value for Program: quoted and escaped, "%F" outside the quotes.
// Empty when the path holds a control character (it cannot be written).
std::string DesktopExecLine(const std::string& Program);
// The Exec value parsed back to its arguments (string escapes, then quoting).
std::vector<std::string> ParseDesktopExec(const std::string& Exec);
std::string DesktopEntryText(const std::string& Program);
// MimeApps with our entry added to the "Added Associations" of video/quicktime
// (and taken out of video/mp4's), other lines kept; equal to the input when
// nothing is to change.
std::string MimeAppsWithAssociation(const std::string& MimeApps);
// Writes the entry into DataHome/applications and the association into
// ConfigHome/mimeapps.list, each only when its content differs. Returns whether
// anything was written; failures go to standard error and are ignored.
bool RegisterMovFiles(const std::string& Program, const std::string& DataHome, const std::string& ConfigHome);
// The filters of the Open dialog: MOV files, every video extension the
// player lists in lower and upper case, any file.
std::string OpenDialogFilter();
// $XDG_DATA_HOME or ~/.local/share; $XDG_CONFIG_HOME or ~/.config.
std::string XdgDataHome();
std::string XdgConfigHome();
// $XDG_STATE_HOME/kamvor-viewer/crash-report.txt (~/.local/state without it):
// where a fatal fault leaves its report for the next start.
std::string CrashReportPath();

// Runs every step in its own guard: a failing step is reported and the later
// ones still run. Returns the names of the failed steps.
std::vector<std::string> RunGuardedSteps(const std::vector<std::pair<std::string, std::function<void()>>>& Steps);

}  // namespace kamvor
