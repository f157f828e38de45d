// The update check's decisions, free of Qt: the request, the reply parser, the
// version file and its comparison, the download address, the versioned file
// names, the signed manifest and the steps that put a new program file in place.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ProgramVersion.h"

namespace kamvor {

// ---- build settings ----------------------------------------------------------

// The update feature exists only with both an address and a key.
struct TUpdateConfig {
  std::string Url;                // http://host[:port]/file/kamvorviewer.ini
  std::vector<std::string> Keys;  // base64 Ed25519 public keys (one or two)
  std::string Tag = KamvorUpdateAgentTag;
  bool Enabled() const { return !Url.empty() && !Keys.empty(); }
};
// The configuration the program was built with.
TUpdateConfig BuiltUpdateConfig();
// Keys from a setting: base64 words separated by blanks, commas or semicolons.
std::vector<std::string> SplitKeyList(std::string_view Text);

// ---- the exchange --------------------------------------------------------------

struct TUrlParts {
  std::string Host;  // empty: not an address we can fetch
  int Port = 80;
  std::string Path = "/";
};
// Everything up to and including "http://" is dropped (without it nothing is
// left); the host runs to the first "/"; a port that is not a number is 80.
TUrlParts SplitUpdateUrl(std::string_view Url);

// GET Path HTTP/1.1, Host with the port always written, the User-Agent, a blank line.
std::string BuildUpdateRequest(std::string_view Host, int Port, std::string_view Path,
                               std::string_view Tag = KamvorUpdateAgentTag);

inline constexpr std::size_t VersionFileCap = 64 * 1024;
inline constexpr std::int64_t ProgramSizeCap = 256ll << 20;

// An HTTP/1.1 reply fed in pieces. The header block is taken once; chunked
// bodies are decoded; only content-length bytes are used; the body is capped.
class THttpReply {
 public:
  explicit THttpReply(std::size_t Cap = VersionFileCap) : Cap_(Cap) {}
  void Feed(std::string_view Bytes);
  // The peer closed (or the exchange was ended): settles short or open replies.
  void Finish();

  bool HeaderTaken() const { return HeaderTaken_; }
  int Status() const { return Status_; }
  std::int64_t ContentLength() const { return ContentLength_; }  // -1 while unknown
  bool Chunked() const { return Chunked_; }
  // All of the body is here (by length, the last chunk, or the close).
  bool Complete() const { return Complete_; }
  bool Failed() const { return !Error_.empty(); }
  const std::string& Error() const { return Error_; }
  // The body bytes received so far (decoded).
  const std::string& Body() const { return Body_; }
  // Status 200 and a complete body; otherwise empty.
  bool Ok() const { return Complete_ && Error_.empty() && Status_ == 200; }
  std::string TakeBody();

 private:
  void TakeHeader(std::size_t End, std::size_t BlankLen);
  void Decode();
  void Fail(std::string Why);

  std::size_t Cap_;
  std::string Raw_;       // bytes not yet consumed
  std::size_t Scanned_ = 0;
  bool HeaderTaken_ = false;
  int Status_ = 0;
  std::int64_t ContentLength_ = -1;
  bool Chunked_ = false;
  bool Complete_ = false;
  std::string Error_;
  std::string Body_;
  // chunked state
  std::int64_t ChunkLeft_ = -1;  // -1: a size line is next
  bool ChunkCrLf_ = false;       // the CR LF after a chunk's data is next
  bool Trailers_ = false;
};

// "N Kb (P%)", both rounded halves to even; "0 Kb (0%)" without a length.
std::string ProgressText(std::int64_t Received, std::int64_t ContentLength, std::string_view KbWord);

// ---- the version file ----------------------------------------------------------

struct TVersionInfo {
  std::string Version, VersionText, DownloadUrl, DownloadWeb;
  std::int64_t Size = -1;  // the signed payload size; -1 when missing or bad
  std::string Sha256;      // 64 lower-case hex characters, or empty
};
// key=value lines (CR LF or LF), keys ignoring case, a later duplicate wins.
TVersionInfo ReadVersionFile(std::string_view Text);
// Fills the defaults, then true when Current sorts before Version (a plain text
// comparison) and there is a download address; then "&version=" + Current is
// appended to DownloadUrl.
bool ParseVersionInfo(std::string_view Text, std::string_view Current, TVersionInfo& Info);

// ---- the signed manifest -------------------------------------------------------

struct TManifest {
  std::string Error;   // empty: verified
  std::string Signed;  // the body before the signature line
  bool Ok() const { return Error.empty(); }
};
// The last line is "signature=" + base64 of an Ed25519 signature over the bytes
// before it; any of Keys may have signed it.
TManifest VerifyManifest(std::string_view File, const std::vector<std::string>& Keys);
// The reply body checked, read and compared: true when it offers a download.
struct TOffer {
  bool Offered = false;
  std::string Why;  // why not, when not
  TVersionInfo Info;
};
TOffer CheckVersionReply(std::string_view Body, const std::vector<std::string>& Keys, std::string_view Current);
// Empty when Payload has the signed size and SHA-256 (compared in constant time).
std::string VerifyPayload(std::string_view Payload, const TVersionInfo& Info);
std::string Sha256Hex(std::string_view Data);

// ---- names and installing ------------------------------------------------------

// A trailing "_v" + three characters is stripped, then "_v" + Version appended.
std::string VersionedExeName(std::string_view ProgramPath, std::string_view Version);
// VersionedExeName(Version) with "_" appended while Exists says the name is taken.
std::string BackupName(std::string_view ProgramPath, std::string_view Version,
                       const std::function<bool(const std::string&)>& Exists);

struct TEligibility {
  uid_t Uid = 0;           // who runs the program
  uid_t Owner = 0;         // who owns the program file
  bool FileWritable = false;
  bool DirWritable = false;
  std::string RealPath;    // links resolved
};
extern const std::vector<std::string> PackagePrefixes;  // /usr, /bin, /sbin, /lib*, /opt, /snap, /nix
bool UnderPackagePrefix(std::string_view RealPath, const std::vector<std::string>& Prefixes = PackagePrefixes);
TEligibility ProbeEligibility(const std::string& ProgramPath);
bool MayReplaceProgram(const TEligibility& E, const std::vector<std::string>& Prefixes = PackagePrefixes);

struct TFileStamp {
  dev_t Dev = 0;
  ino_t Ino = 0;
  std::int64_t Size = -1;
  std::int64_t MTimeNs = 0;
  bool operator==(const TFileStamp&) const = default;
};
// False when the file cannot be read.
bool StampFile(const std::string& Path, TFileStamp& Stamp);

enum class TInstallStep { Write, Run, Check, Backup, Rename, Restore };

// Puts a verified payload in place of the program file, one checked step at a
// time. Each step returns an error text, empty on success.
class TUpdateInstaller {
 public:
  std::string Program;  // the real program file
  TFileStamp Stamp;     // recorded when the offer was made
  // Test seam: an errno to make a step fail with, 0 to run it.
  std::function<int(TInstallStep)> FailStep;
  int RunTimeoutMs = 10000;

  // Records the program file's stamp.
  std::string Record();
  // A fresh file in the program's folder holding Payload with the program's mode.
  std::string WriteNew(std::string_view Payload);
  // The new file run with --version must exit 0 and print Version.
  std::string CheckRuns(std::string_view Version);
  // The same judgement of a run made elsewhere (rc -1: did not run or took too long).
  std::string JudgeRun(int ExitCode, std::string Output, std::string_view Version) const;
  bool RunInjected() const { return Injected(TInstallStep::Run) != 0; }
  // The program file is still the one recorded.
  std::string CheckUnchanged();
  // The old file kept under its versioned name (a hard link, else a copy).
  std::string MakeBackup(std::string_view CurrentVersion);
  // One rename puts the new file in place; the folder is fsynced.
  std::string PutInPlace();
  // After a failed start: the backup goes back by rename.
  std::string RollBack();
  // Before the rename: removes the new file and the backup.
  void Discard();

  const std::string& NewFile() const { return NewFile_; }
  const std::string& Backup() const { return Backup_; }

 private:
  int Injected(TInstallStep S) const { return FailStep ? FailStep(S) : 0; }
  std::string NewFile_, Backup_;
  bool BackupIsCopy_ = false;
  bool Replaced_ = false;
};

// Runs Program with Args (no shell), at most TimeoutMs; Output gets its stdout.
// Returns the exit status, or -1 when it could not run or took too long.
int RunForOutput(const std::string& Program, const std::vector<std::string>& Args, int TimeoutMs,
                 std::string& Output);

}  // namespace kamvor
