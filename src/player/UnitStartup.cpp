/*
 * Computes what the program needs at start and end: window placement, column layout, command line,
 * speed labels and the texts that register it for MOV files. Most functions are free of side
 * effects; the file and environment access sits in the helpers near the end. RegisterMovFiles
 * joins the two: it builds the desktop entry and the edited association list as text, then passes
 * each to WriteWhenDifferent. Errors are contained step by step, so one bad setting, file or
 * closing step does not stop the ones after it.
 */
#include "player/UnitStartup.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/UnitException.h"
#include "foundation/UnitUtils.h"

namespace kamvor {

TRect FirstBounds(int MonitorWidth, int MonitorHeight) {
  TRect r;
  // Multiplying first keeps the integer division exact to a pixel: 1920 x 1080 gives 1536 x 810 at
  // 256, 135.
  r.Width = 4 * MonitorWidth / 5;
  r.Height = 3 * MonitorHeight / 4;
  r.Left = r.Width / 6;
  r.Top = r.Height / 6;
  return r;
}

TRect ClampPlacement(TRect B, const TRect& W) {
  // A hand-edited size beyond the screen would make a window larger than any
  // surface can hold: the size fits the work area first.
  B.Width = std::clamp(B.Width, std::min(kMinWindowSide, W.Width), std::max(W.Width, 1));
  // The lower bound shrinks with a small work area, because std::clamp requires it not to exceed
  // the upper one.
  B.Height = std::clamp(B.Height, std::min(kMinWindowSide, W.Height), std::max(W.Height, 1));
  // Edges are 64-bit, so a stored Left near the int limits can't overflow when a width is added.
  const std::int64_t l = W.Left, t = W.Top, r = l + W.Width, b = t + W.Height;
  // On an area from 0 to 1920, a Left of 1850 is reset because only 70 px would show, and so is
  // -1500 with a width of 1550, which shows 50.
  if (B.Left > r - 100 || std::int64_t{B.Left} + B.Width < l + 100) B.Left = W.Left;
  if (B.Top > b - 100 || B.Top < t) B.Top = W.Top;
  return B;
}

int ClampPanelSize(int Stored, int Min, int Max) { return std::clamp(Stored, Min, std::max(Min, Max)); }

Extended ClampRatio(Extended Stored, Extended Default) {
  // Tested first because a NaN fails both comparisons inside std::clamp and would come out
  // unchanged.
  if (!std::isfinite(Stored)) return Default;
  return std::clamp<Extended>(Stored, 0, 1);
}

// Widths are restored first, by identity, then the order, by display position. Each value has its
// own try block, so an exception costs only that column's setting and the rest are still read.
TColumnPlan RestoreColumnsPlan(const std::vector<int>& Widths,
                               const std::function<int(const std::string&, int)>& ReadInt,
                               const std::function<void(const std::string&)>& Delete) {
  TColumnPlan plan;
  plan.Widths = Widths;
  const int n = static_cast<int>(Widths.size());
  for (int i = 0; i < n; ++i) plan.Order.push_back(i);
  for (int id = 0; id < n; ++id) {
    try {
      const std::string name = "col" + std::to_string(id) + "_w";
      const int w = ReadInt(name, -1);
      // The default of -1 marks a width that was not stored; a stored negative width is ignored in
      // the same way.
      if (w < 0) continue;
      if (w == plan.Widths[id])
        Delete(name);
      else
        plan.Widths[id] = w;
    } catch (const std::exception&) {
      ReportCaughtException();
    }
  }
  // Order begins as a permutation and each step only moves one entry, so it remains one even if
  // stored values repeat. With 2, 0, 1 stored for three columns, the first step turns 0, 1, 2 into
  // 2, 0, 1 and the others leave it so.
  for (int pos = 0; pos < n; ++pos) {
    try {
      const int v = ReadInt("col" + std::to_string(pos) + "_i", pos);
      if (v < 0 || v >= n) continue;
      // The range check above guarantees a hit, since Order holds every identity from 0 to n - 1;
      // erasing end() would be undefined.
      auto it = std::find(plan.Order.begin(), plan.Order.end(), v);
      plan.Order.erase(it);
      plan.Order.insert(plan.Order.begin() + pos, v);
    } catch (const std::exception&) {
      ReportCaughtException();
    }
  }
  return plan;
}

TCommandLine ParseCommandLine(const std::vector<std::string>& Args) {
  TCommandLine c;
  c.Search = Args.empty();
  for (std::size_t i = 0; i < Args.size(); ++i) {
    // The switch takes effect only as the first argument, but it is kept out of Files wherever it
    // stands.
    const bool sw = Args[i] == "/whatsnew" || Args[i] == "--whatsnew";
    if (sw && i == 0) c.WhatsNew = true;
    if (!sw) c.Files.push_back(Args[i]);
  }
  return c;
}

std::string SpeedButtonLabel(int Tag) {
  if (Tag < 0) return "1/" + std::to_string(-Tag + 1);
  return std::to_string(Tag + 1) + "x";
}

// Must follow the same rule as SpeedButtonLabel: tag -3 reads "1/4" and gives 0.25, tag 3 reads
// "4x" and gives 4.
double RateOfTag(int Tag) { return Tag < 0 ? 1.0 / (-Tag + 1) : Tag + 1.0; }

std::string DesktopExecLine(const std::string& Program) {
  std::string quoted = "\"";
  for (unsigned char ch : Program) {
    if (ch < 0x20 || ch == 0x7f) return "";
    const char c = static_cast<char>(ch);
    // Inside the quotes these four characters need a backslash, which the second pass then
    // doubles: a$b becomes a\$b here and a\\$b in the file.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
    // A single percent sign would start a field code, so a literal one is written twice.
    if (c == '%') quoted += '%';
  }
  quoted += "\"";
  // The string-value escape comes on top of the quoting: each backslash doubles.
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value + " %F";
}

// Undoes DesktopExecLine's two layers in reverse order: string escapes over the whole value first,
// then quotes and the backslashes within them. Swapping the passes would misread doubled
// backslashes.
std::vector<std::string> ParseDesktopExec(const std::string& Exec) {
  std::string s;
  for (std::size_t i = 0; i < Exec.size(); ++i) {
    if (Exec[i] == '\\' && i + 1 < Exec.size()) {
      const char n = Exec[++i];
      // An escape not listed here yields its second character, which is how a doubled backslash
      // becomes one.
      s += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
    } else {
      s += Exec[i];
    }
  }
  std::vector<std::string> args;
  std::string cur;
  // have records that an argument was begun, so a pair of empty quotes counts as an empty argument
  // while repeated spaces add none.
  bool in = false, have = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (in) {
      if (c == '\\' && i + 1 < s.size()) {
        cur += s[++i];
      } else if (c == '"') {
        in = false;
      } else if (c == '%' && i + 1 < s.size() && s[i + 1] == '%') {
        // Only quoted text folds %% into %; an unquoted %F comes out as an argument of its own.
        cur += '%';
        ++i;
      } else {
        cur += c;
      }
    } else if (c == '"') {
      in = have = true;
    } else if (c == ' ') {
      if (have) args.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  if (have) args.push_back(cur);
  return args;
}

std::string DesktopEntryText(const std::string& Program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Kamvor Viewer\n"
         "GenericName=Dashcam Player\n"
         "Comment=Plays car video recorder recordings with their GPS track\n"
         "Exec=" + DesktopExecLine(Program) + "\n"
         "Terminal=false\n"
         "Categories=AudioVideo;Video;Player;\n"
         "MimeType=video/quicktime;\n";
}

// Splits the text into lines, finds the section, adds our id to the wanted types, removes it from
// the dropped ones and joins the lines again.
std::string MimeAppsWithAssociation(const std::string& MimeApps) {
  // ".MOV" files only; an earlier version also claimed MP4, which is taken back.
  static const char* const kTypes[] = {"video/quicktime"};
  static const char* const kDropped[] = {"video/mp4"};
  const std::string section = "[Added Associations]";
  std::vector<std::string> lines;
  {
    std::string cur;
    for (char c : MimeApps) {
      if (c == '\n') {
        lines.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    if (!cur.empty()) lines.push_back(cur);
  }
  // Dropping a trailing carriage return lets files with CRLF line ends match the section name and
  // ids.
  auto trim = [](std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
    return s;
  };
  // The section's entries lie between start and end, with end exclusive. Each insertion or removal
  // below has to move end along, or the loops would run into the next section or stop short.
  int start = -1, end = static_cast<int>(lines.size());
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    const std::string t = trim(lines[i]);
    if (start < 0 && t == section) {
      start = i;
    } else if (start >= 0 && !t.empty() && t[0] == '[') {
      end = i;
      break;
    }
  }
  bool changed = false;
  if (start < 0) {
    if (!lines.empty() && !trim(lines.back()).empty()) lines.push_back("");
    lines.push_back(section);
    start = static_cast<int>(lines.size()) - 1;
    end = static_cast<int>(lines.size());
    changed = true;
  }
  for (const char* type : kTypes) {
    const std::string key = std::string(type) + "=";
    int found = -1;
    // If the key is repeated within the section, the last such line is the one checked and
    // extended.
    for (int i = start + 1; i < end; ++i)
      if (lines[i].rfind(key, 0) == 0) found = i;
    if (found < 0) {
      lines.insert(lines.begin() + end, key + kDesktopFileId + ";");
      ++end;
      changed = true;
      continue;
    }
    std::string value = trim(lines[found].substr(key.size()));
    bool listed = false;
    std::size_t from = 0;
    while (from <= value.size()) {
      // The last id may lack a semicolon; find then returns npos, and the minimum turns that into
      // the end of the value.
      const std::size_t to = std::min(value.find(';', from), value.size());
      if (value.compare(from, to - from, kDesktopFileId) == 0 && to - from == std::string(kDesktopFileId).size())
        listed = true;
      from = to + 1;
    }
    if (!listed) {
      // A value of "a.desktop" gets its missing separator and becomes
      // "a.desktop;kamvor-viewer.desktop;", with the existing choice still in front.
      if (!value.empty() && value.back() != ';') value += ';';
      lines[found] = key + value + kDesktopFileId + ";";
      changed = true;
    }
  }
  // Unlike the loop above, this one edits every line with the key, so a repeated key can't keep
  // our id.
  for (const char* type : kDropped) {
    const std::string key = std::string(type) + "=";
    for (int i = start + 1; i < end; ++i) {
      if (lines[i].rfind(key, 0) != 0) continue;
      const std::string value = trim(lines[i].substr(key.size()));
      std::string kept;
      bool dropped = false;
      std::size_t from = 0;
      while (from < value.size()) {
        const std::size_t to = std::min(value.find(';', from), value.size());
        const std::string id = value.substr(from, to - from);
        if (id == kDesktopFileId)
          dropped = true;
        else if (!id.empty())
          kept += id + ";";
        from = to + 1;
      }
      if (!dropped) continue;
      changed = true;
      // A line left without ids is removed whole; stepping i back keeps the line that moves into
      // its place from being skipped.
      if (kept.empty()) {
        lines.erase(lines.begin() + i);
        --end;
        --i;
      } else {
        lines[i] = key + kept;
      }
    }
  }
  // Returning the input itself keeps its line ends and missing final newline, so the caller's
  // comparison finds no difference and writes nothing.
  if (!changed) return MimeApps;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::string OpenDialogFilter() {
  static const char* const kVideo[] = {"3gp", "asf", "avi", "avs", "cme", "cof",  "csa", "divx", "flv", "m1v", "m2v",
                                       "mls", "mov", "mp4", "mpe", "mpeg", "mpg", "ogm",  "mkv",  "xfl", "rm",  "rmvb",
                                       "viv", "vob", "wmv", "xqt", "vp3", "vp4", "vp5",  "vp6",  "vp7"};
  // Both cases: names from FAT cards are upper case, and the patterns match exactly here.
  std::string lower, upper;
  for (const char* e : kVideo) {
    std::string u = e;
    // The cast to unsigned char is needed because toupper is undefined for negative values.
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    lower += std::string(lower.empty() ? "" : " ") + "*." + e;
    upper += " *." + u;
  }
  return "MOV Files (*.mov *.MOV);;Video Files (" + lower + upper + ");;Any Files (*)";
}

namespace {

// Runs at every start: a read-only home would otherwise greet the user with a
// box each time, for a convenience only.
void RegistrationFailed(const std::exception& E) {
  std::fprintf(stderr, "kamvor-viewer: cannot register for \"Open with\": %s\n", E.what());
}

// The file's bytes, '' when it is missing. Unlike ReadFileText an unreadable
// file raises: taking it for empty would replace the user's other associations.
std::string ReadExisting(const std::string& Path) {
  // O_NONBLOCK keeps the open from hanging when the path is a FIFO; the regular-file check below
  // then rejects it.
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    throw std::runtime_error("cannot read \"" + Path + "\": " + std::strerror(errno));
  }
  struct stat st {};
  std::string text;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  for (char buf[65536]; ok;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ok = r == 0;
      break;
    }
    text.append(buf, static_cast<std::size_t>(r));
  }
  // Saved at once, since close may overwrite errno before the message is built.
  const int err = errno;
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot read \"" + Path + "\": " + (S_ISREG(st.st_mode) ? std::strerror(err) : "not a regular file"));
  return text;
}

// When the old content can't be read the file is left as it is. Errors from creating the directory
// or writing go up to the caller.
bool WriteWhenDifferent(const std::string& Path, const std::string& Text) {
  std::string old;
  try {
    old = ReadExisting(Path);
  } catch (const std::exception& e) {
    RegistrationFailed(e);
    return false;
  }
  if (old == Text) return false;
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  std::string name = Path;
  WriteFileText(name, Text);
  return true;
}

std::string EnvOr(const char* Name, const std::string& Fallback) {
  const char* v = std::getenv(Name);
  // A relative path counts as unset, as the XDG base directory rules ask.
  if (v && *v == '/') return v;
  return Fallback;
}

std::string Home() {
  const char* h = std::getenv("HOME");
  return h && *h ? h : "/tmp";
}

}  // namespace

std::string XdgDataHome() { return EnvOr("XDG_DATA_HOME", Home() + "/.local/share"); }
std::string XdgConfigHome() { return EnvOr("XDG_CONFIG_HOME", Home() + "/.config"); }
std::string CrashReportPath() {
  return EnvOr("XDG_STATE_HOME", Home() + "/.local/state") + "/kamvor-viewer/crash-report.txt";
}

bool RegisterMovFiles(const std::string& Program, const std::string& DataHome, const std::string& ConfigHome) {
  bool wrote = false;
  // Without a valid Exec line the association is skipped too, since it would name an entry that
  // was not written.
  if (DesktopExecLine(Program).empty()) return false;
  try {
    wrote |= WriteWhenDifferent(DataHome + "/applications/" + kDesktopFileId, DesktopEntryText(Program));
  } catch (const std::exception& e) {
    RegistrationFailed(e);
  }
  try {
    const std::string path = ConfigHome + "/mimeapps.list";
    // The file is read twice, here to build the new text and inside WriteWhenDifferent to compare.
    // An error in this first read is caught below, before anything could be replaced.
    wrote |= WriteWhenDifferent(path, MimeAppsWithAssociation(ReadExisting(path)));
  } catch (const std::exception& e) {
    RegistrationFailed(e);
  }
  return wrote;
}

std::vector<std::string> RunGuardedSteps(const std::vector<std::pair<std::string, std::function<void()>>>& Steps) {
  std::vector<std::string> failed;
  for (const auto& [name, step] : Steps) {
    try {
      // An empty function is skipped and does not count as failed.
      if (step) step();
    } catch (...) {
      ReportCaughtException();
      failed.push_back(name);
    }
  }
  return failed;
}

}  // namespace kamvor
