// kamvor-cli scan: the file list of folders (and, when asked, of the automatic
// search), once search, analysis and grouping have ended.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "foundation/UnitTranslate.h"
#include "foundation/UnitUtils.h"
#include "recordings/UnitFileManager.h"

namespace kamvor::cli {

// Runs the file manager without a window and prints its finished list. The order of calls matters:
// the manager is created and waited for, the named folders are added, then GPS logs are matched
// and rows grouped, and only after that are the items read. All folders are checked before the
// manager exists, so one wrong name ends the command with no list. The rows are gathered in one
// string and written at the end.
const char kScanUsage[] =
    "  kamvor-cli scan [--search] DIR...\n"
    "      Adds the folders as the Open command does (the recorder cards and the\n"
    "      current and program folders are searched only with --search), waits\n"
    "      for the analysis and the grouping, and prints one line per row: date,\n"
    "      size, track, speed, duration and picture texts, TAB-separated. Below it\n"
    "      one line per part, indented by a TAB: video file, GPS file, GPS log,\n"
    "      duration in ms, duration kind, start, end, track length in metres.\n"
    "      In names TAB, newline and backslash print as \\t, \\n and \\\\.\n";

namespace {

// Unset (0) and negative times print empty.
std::string PartTime(TDateTime t) { return t <= 0 ? std::string() : TimeText(t, true, ""); }

// Fixed words that do not pass through Translate, unlike texts that depend on the language. The
// default also catches values without a case of their own.
const char* KindText(TDurationKind k) {
  switch (k) {
    case TDurationKind::Estimated: return "Estimated";
    case TDurationKind::Unreadable: return "Unreadable";
    case TDurationKind::Exact: return "Exact";
    default: return "Unknown";
  }
}

// Names may hold TAB, newline and backslash: escaped, so a name cannot forge a row.
std::string Escaped(const std::string& Name) {
  std::string out;
  out.reserve(Name.size());
  for (char c : Name) {
    // The backslash is doubled so that the result can be read back without doubt: a real TAB
    // prints as \t, while a name that holds a backslash and a t prints as \\t.
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

}  // namespace

int RunScan(const TArgs& Args) {
  bool search = false;
  std::vector<std::string> folders;
  bool options = true;
  for (const std::string& a : Args) {
    if (!options)
      folders.push_back(a);
    else if (a == "--")
      options = false;
    else if (a == "--search")
      search = true;
    else if (a.rfind("--", 0) == 0)
      return 2;
    else
      folders.push_back(a);
  }
  // With --search the list may be empty, as the automatic search then supplies the rows.
  if (folders.empty() && !search) return 2;
  for (const std::string& f : folders)
    if (!DirectoryExists(f)) return Fail("no such folder: " + f);
  InitLanguages();
  auto fm = TFileManager::Create(search, nullptr);
  fm->RefreshTexts();
  fm->WaitFor();
  for (const std::string& f : folders) fm->AddFolder(f);
  // Called once after the last folder, so matching and grouping see the files of all the folders
  // together.
  fm->AssociateGpsLogs();
  fm->AutoGroup();
  std::string out;
  for (int i = 0; i < static_cast<int>(fm->Items.size()); ++i) {
    const TFileItem r = fm->GetItem(i);
    out += r.DateTimeText + "\t" + r.SizeText + "\t" + r.TrackText + "\t" + r.SpeedText + "\t" + r.DurationText + "\t" +
           r.PictureText + "\n";
    for (std::size_t k = 0; k < r.PartCount(); ++k) {
      const TFileItemSubitem& p = r.Part(k);
      // Every part line has eight fields after its leading TAB; a value that is not there leaves
      // its field empty instead of shifting the rest. A negative duration means none, while 0 is
      // printed. Without a GPS file the length stays empty, so it cannot be taken for a track of 0
      // metres.
      out += "\t" + Escaped(p.Video.FileName) + "\t" + Escaped(p.Meta.FileName) + "\t" + Escaped(p.GpsLog.FileName) + "\t" +
             (p.Video.Duration >= 0 ? std::to_string(p.Video.Duration) : std::string()) + "\t" +
             KindText(p.Video.DurationKind) + "\t" + PartTime(p.Video.Started) + "\t" + PartTime(p.Video.Finished) +
             "\t" + (p.Meta.FileName.empty() ? std::string() : FloatToStrDot(1, true, p.Meta.TrackLength)) + "\n";
    }
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace kamvor::cli
