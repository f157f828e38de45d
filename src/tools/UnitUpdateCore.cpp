/*
 * Decides whether a newer program is offered, takes in the server's reply and swaps the program
 * file. THttpReply collects the reply piece by piece; CheckVersionReply then verifies the
 * signature before a field is read and gives a TOffer, whose size and checksum VerifyPayload holds
 * against the downloaded bytes. TUpdateInstaller keeps its state between steps: Record must
 * precede CheckUnchanged, WriteNew must precede CheckRuns and PutInPlace, and MakeBackup must
 * precede PutInPlace if RollBack is to work. The steps that can fail return an empty string on
 * success and a message otherwise. Discard comes last, as it forgets the names RollBack needs.
 */
#include "tools/UnitUpdateCore.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sodium.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/UnitUtils.h"

extern char** environ;

namespace kamvor {

namespace {

std::string ErrText(int Err) { return std::strerror(Err); }

bool IsDigits(std::string_view S) {
  if (S.empty()) return false;
  for (char c : S)
    if (c < '0' || c > '9') return false;
  return true;
}

// A decimal number up to Max, or -1.
std::int64_t ParseDecimal(std::string_view S, std::int64_t Max) {
  // At most 18 digits keep v below 10^18, so the multiplication cannot overflow 64 bits. Leading
  // zeros count towards the 18.
  if (!IsDigits(S) || S.size() > 18) return -1;
  std::int64_t v = 0;
  for (char c : S) v = v * 10 + (c - '0');
  return v > Max ? -1 : v;
}

std::string_view Trim(std::string_view S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t' || S.back() == '\r')) S.remove_suffix(1);
  return S;
}

bool InitSodium() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

bool DecodeBase64(std::string_view Text, std::string& Out) {
  // Base64 text is longer than what it encodes, so the text's length is room enough; len then cuts
  // the result. With no end pointer given, sodium refuses text it cannot use to its last
  // character.
  Out.assign(Text.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(Out.data()), Out.size(), Text.data(), Text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  Out.resize(len);
  return true;
}

}  // namespace

// ---- build settings ----------------------------------------------------------

std::vector<std::string> SplitKeyList(std::string_view Text) {
  std::vector<std::string> keys;
  std::string cur;
  for (char c : Text) {
    if (c == ' ' || c == ',' || c == ';' || c == '\t' || c == '\n' || c == '\r') {
      // Runs of separators give no empty key. The clear() below also puts the moved-from string
      // back to a known state.
      if (!cur.empty()) keys.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) keys.push_back(std::move(cur));
  return keys;
}

TUpdateConfig BuiltUpdateConfig() {
  TUpdateConfig c;
  c.Url = KamvorUpdateUrl;
  c.Keys = SplitKeyList(KamvorUpdatePublicKey);
  return c;
}

// ---- the exchange --------------------------------------------------------------

TUrlParts SplitUpdateUrl(std::string_view Url) {
  TUrlParts p;
  // Whatever stands before the scheme is ignored, and without a scheme Host is left empty. For
  // box:8080/v?x after the scheme, Host is box, Port 8080 and Path /v?x.
  const std::size_t at = Url.find("http://");
  if (at == std::string_view::npos) {
    p.Host.clear();
    return p;
  }
  std::string_view rest = Url.substr(at + 7);
  const std::size_t slash = rest.find('/');
  std::string_view host = rest.substr(0, slash);
  p.Path = slash == std::string_view::npos ? std::string("/") : "/" + std::string(rest.substr(slash + 1));
  const std::size_t colon = host.find(':');
  if (colon != std::string_view::npos) {
    const std::int64_t port = ParseDecimal(host.substr(colon + 1), 65535);
    // Port 0, a port above 65535 and one that is not a number fall back to 80.
    p.Port = port > 0 ? static_cast<int>(port) : 80;
    host = host.substr(0, colon);
  }
  p.Host = std::string(host);
  return p;
}

std::string BuildUpdateRequest(std::string_view Host, int Port, std::string_view Path, std::string_view Tag) {
  std::string r;
  r += "GET ";
  r += Path;
  r += " HTTP/1.1\r\nHost: ";
  r += Host;
  r += ":" + std::to_string(Port) + "\r\nUser-Agent: Kamvor Viewer ";
  r += ProgramVersion;
  r += " (";
  r += Tag;
  r += ")\r\n\r\n";
  return r;
}

void THttpReply::Fail(std::string Why) {
  if (Error_.empty()) Error_ = std::move(Why);
  Raw_.clear();
}

// Takes the reply in pieces cut anywhere. Until the header is complete they gather in Raw_; a
// chunked body goes on through Raw_ and Decode, a plain one goes directly to Body_. Bytes after
// completion or failure are dropped.
void THttpReply::Feed(std::string_view Bytes) {
  if (Failed() || Complete_) return;
  if (HeaderTaken_ && !Chunked_) {
    // A plain body goes straight to its place.
    std::size_t take = Bytes.size();
    if (ContentLength_ >= 0) take = std::min<std::size_t>(take, ContentLength_ - Body_.size());
    if (Body_.size() + take > Cap_) {
      Fail("reply too large");
      return;
    }
    Body_.append(Bytes.data(), take);
    if (ContentLength_ >= 0 && static_cast<std::int64_t>(Body_.size()) == ContentLength_) Complete_ = true;
    return;
  }
  Raw_.append(Bytes);
  if (!HeaderTaken_) {
    // Search only the new bytes (and the three before them).
    std::size_t from = Scanned_ > 3 ? Scanned_ - 3 : 0;
    for (std::size_t i = from; i < Raw_.size(); ++i) {
      if (Raw_[i] != '\n') continue;
      if (i + 1 < Raw_.size() && Raw_[i + 1] == '\n') {
        TakeHeader(i, 2);
        break;
      }
      if (i + 2 < Raw_.size() && Raw_[i + 1] == '\r' && Raw_[i + 2] == '\n') {
        TakeHeader(i, 3);
        break;
      }
    }
    if (!HeaderTaken_) {
      Scanned_ = Raw_.size();
      if (Raw_.size() > 64 * 1024) Fail("header too long");
      return;
    }
  }
  Decode();
}

// End is the line feed that closes the last header line; BlankLen counts it together with the
// empty line, 2 for LF LF and 3 for LF CR LF. What remains in Raw_ is the start of the body.
void THttpReply::TakeHeader(std::size_t End, std::size_t BlankLen) {
  HeaderTaken_ = true;
  const std::string head = Raw_.substr(0, End);
  Raw_.erase(0, End + BlankLen);
  std::size_t pos = 0;
  bool first = true;
  while (pos <= head.size()) {
    std::size_t nl = head.find('\n', pos);
    if (nl == std::string::npos) nl = head.size();
    std::string_view line = Trim(std::string_view(head).substr(pos, nl - pos));
    pos = nl + 1;
    if (first) {
      first = false;
      // HTTP/1.x NNN reason
      const std::size_t sp = line.find(' ');
      if (line.substr(0, 5) == "HTTP/" && sp != std::string_view::npos) {
        const std::int64_t st = ParseDecimal(line.substr(sp + 1, 3), 999);
        Status_ = static_cast<int>(st);
      }
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = LowerAscii(Trim(line.substr(0, colon)));
    const std::string_view value = Trim(line.substr(colon + 1));
    if (name == "content-length") {
      const std::int64_t v = ParseDecimal(value, INT64_MAX / 2);
      ContentLength_ = v < 0 ? 0 : v;
    } else if (name == "transfer-encoding") {
      if (LowerAscii(value).find("chunked") != std::string::npos) Chunked_ = true;
    }
  }
  // Chunks carry their own sizes, so an announced total is set aside, whichever header came first.
  if (Chunked_) ContentLength_ = -1;
  if (Status_ != 200) Fail("status " + std::to_string(Status_));
  else if (ContentLength_ > static_cast<std::int64_t>(Cap_)) Fail("reply too large");
  else if (ContentLength_ > 0) Body_.reserve(static_cast<std::size_t>(ContentLength_));  // one buffer, no regrowth
}

void THttpReply::Decode() {
  if (Failed() || Complete_) return;
  if (!Chunked_) {
    std::size_t take = Raw_.size();
    if (ContentLength_ >= 0) take = std::min<std::size_t>(take, ContentLength_ - Body_.size());
    if (Body_.size() + take > Cap_) {
      Fail("reply too large");
      return;
    }
    Body_.append(Raw_, 0, take);
    Raw_.clear();
    if (ContentLength_ >= 0 && static_cast<std::int64_t>(Body_.size()) == ContentLength_) Complete_ = true;
    return;
  }
  std::size_t pos = 0;
  for (;;) {
    if (Trailers_) {
      const std::size_t nl = Raw_.find('\n', pos);
      if (nl == std::string::npos) break;
      const bool empty = Trim(std::string_view(Raw_).substr(pos, nl - pos)).empty();
      pos = nl + 1;
      if (empty) {
        Complete_ = true;
        break;
      }
      continue;
    }
    if (ChunkCrLf_) {
      const std::size_t nl = Raw_.find('\n', pos);
      if (nl == std::string::npos) break;
      if (!Trim(std::string_view(Raw_).substr(pos, nl - pos)).empty()) {
        Fail("bad chunk");
        return;
      }
      pos = nl + 1;
      ChunkCrLf_ = false;
      continue;
    }
    if (ChunkLeft_ < 0) {
      const std::size_t nl = Raw_.find('\n', pos);
      if (nl == std::string::npos) {
        if (Raw_.size() - pos > 1024) Fail("bad chunk");
        break;
      }
      std::string_view line = Trim(std::string_view(Raw_).substr(pos, nl - pos));
      line = Trim(line.substr(0, line.find(';')));
      pos = nl + 1;
      // 15 hex digits are 60 bits, so n stays within a signed 64-bit number. Extensions after ';'
      // are already cut: 1A;x=1 is read as 1A, 26 bytes.
      if (line.empty() || line.size() > 15) {
        Fail("bad chunk");
        return;
      }
      std::int64_t n = 0;
      for (char c : line) {
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) {
          Fail("bad chunk");
          return;
        }
        n = n * 16 + d;
      }
      if (n == 0) {
        Trailers_ = true;
        continue;
      }
      if (static_cast<std::uint64_t>(n) + Body_.size() > Cap_) {
        Fail("reply too large");
        return;
      }
      ChunkLeft_ = n;
      continue;
    }
    const std::size_t avail = Raw_.size() - pos;
    if (avail == 0) break;
    // A chunk may span several Feed calls; ChunkLeft_ remembers what is still due.
    const std::size_t take = std::min<std::size_t>(avail, ChunkLeft_);
    Body_.append(Raw_, pos, take);
    pos += take;
    ChunkLeft_ -= static_cast<std::int64_t>(take);
    if (ChunkLeft_ == 0) {
      ChunkLeft_ = -1;
      ChunkCrLf_ = true;
    }
  }
  Raw_.erase(0, pos);
}

// To be called when the connection has closed. A body with a length or chunks must have been
// completed by then; without either, the close itself is the end of the body.
void THttpReply::Finish() {
  if (Failed() || Complete_) return;
  if (!HeaderTaken_) {
    Fail("no reply header");
    return;
  }
  if (Chunked_ || ContentLength_ >= 0) {
    Fail("reply cut short");
    return;
  }
  Complete_ = true;  // read to the close
}

std::string THttpReply::TakeBody() {
  if (!Ok()) return {};
  return std::move(Body_);
}

std::string ProgressText(std::int64_t Received, std::int64_t ContentLength, std::string_view KbWord) {
  if (ContentLength <= 0) return "0 " + std::string(KbWord) + " (0%)";
  // nearbyint rounds halves to even in the default mode: 2560 of 10240 bytes are 2.5 and show as
  // 2, with 25%.
  const auto kb = static_cast<long long>(std::nearbyint(static_cast<double>(Received) / 1024.0));
  const auto pc = static_cast<long long>(std::nearbyint(static_cast<double>(Received) * 100.0 / ContentLength));
  return std::to_string(kb) + " " + std::string(KbWord) + " (" + std::to_string(pc) + "%)";
}

// ---- the version file ----------------------------------------------------------

TVersionInfo ReadVersionFile(std::string_view Text) {
  TVersionInfo v;
  std::string size, sha;
  std::size_t pos = 0;
  while (pos < Text.size()) {
    std::size_t nl = Text.find('\n', pos);
    if (nl == std::string_view::npos) nl = Text.size();
    std::string_view line = Text.substr(pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A line without '=' is all key with an empty value. Keys ignore case, unknown ones are
    // skipped, and a repeated key keeps its last value.
    const std::size_t eq = line.find('=');
    const std::string key = LowerAscii(line.substr(0, eq));
    const std::string value(eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1));
    if (key == "version") v.Version = value;
    else if (key == "versiontext") v.VersionText = value;
    else if (key == "downloadurl") v.DownloadUrl = value;
    else if (key == "downloadweb") v.DownloadWeb = value;
    else if (key == "size") size = value;
    else if (key == "sha256") sha = value;
  }
  v.Size = ParseDecimal(size, ProgramSizeCap);
  // Exactly 64 lower-case hex digits count; otherwise Sha256 is left unset.
  bool hex = sha.size() == 64;
  for (char c : sha)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) hex = false;
  if (hex) v.Sha256 = sha;
  return v;
}

bool ParseVersionInfo(std::string_view Text, std::string_view Current, TVersionInfo& Info) {
  Info = ReadVersionFile(Text);
  // Copied before the version is appended to DownloadUrl below, so the web address stays without
  // it.
  if (Info.DownloadWeb.empty()) Info.DownloadWeb = Info.DownloadUrl;
  if (Info.VersionText.empty()) Info.VersionText = Info.Version;
  // Versions compare as text, byte by byte; an equal one is not newer. Info is filled even when
  // the answer is false.
  if (Info.DownloadUrl.empty() || !(Current < std::string_view(Info.Version))) return false;
  Info.DownloadUrl += "&version=";
  Info.DownloadUrl += Current;
  return true;
}

// ---- the signed manifest -------------------------------------------------------

TManifest VerifyManifest(std::string_view File, const std::vector<std::string>& Keys) {
  TManifest m;
  if (!InitSodium()) {
    m.Error = "no crypto library";
    return m;
  }
  // The last line, without its line break.
  std::string_view body = File;
  if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
  if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
  const std::size_t nl = body.rfind('\n');
  // The signed part runs up to the signature line and includes the line break before it; a change
  // to even that break makes the check fail.
  const std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
  std::string_view last = body.substr(start);
  const std::string_view prefix = File.substr(0, start);
  if (last.substr(0, 10) != "signature=") {
    // Only the message depends on this: a signature line found earlier means something was added
    // after it.
    const bool earlier = prefix.find("\nsignature=") != std::string_view::npos || prefix.substr(0, 10) == "signature=";
    m.Error = earlier ? "a line follows the signature" : "not signed";
    return m;
  }
  std::string sig;
  if (!DecodeBase64(last.substr(10), sig) || sig.size() != crypto_sign_BYTES) {
    m.Error = "bad signature";
    return m;
  }
  bool anyKey = false;
  // One matching key is enough. Malformed keys are skipped, and anyKey tells a wrong signature
  // from a list with no usable key.
  for (const std::string& k : Keys) {
    std::string key;
    if (!DecodeBase64(k, key) || key.size() != crypto_sign_PUBLICKEYBYTES) continue;
    anyKey = true;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data()),
                                    reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size(),
                                    reinterpret_cast<const unsigned char*>(key.data())) == 0) {
      // Just the verified bytes go out, so the signature line and what is unsigned do not reach
      // the parser.
      m.Signed = std::string(prefix);
      return m;
    }
  }
  m.Error = anyKey ? "signature does not match" : "no valid public key";
  return m;
}

TOffer CheckVersionReply(std::string_view Body, const std::vector<std::string>& Keys, std::string_view Current) {
  TOffer o;
  const TManifest m = VerifyManifest(Body, Keys);
  if (!m.Ok()) {
    o.Why = m.Error;
    return o;
  }
  // Parses m.Signed, not Body: the fields come from bytes the signature covers.
  if (!ParseVersionInfo(m.Signed, Current, o.Info)) {
    o.Why = "no newer version";
    return o;
  }
  if (o.Info.Size < 0 || o.Info.Sha256.empty()) {
    o.Why = "no size or sha256";
    return o;
  }
  o.Offered = true;
  return o;
}

std::string Sha256Hex(std::string_view Data) {
  InitSodium();
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(Data.data()), Data.size());
  char hex[sizeof h * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, h, sizeof h);
  return hex;
}

std::string VerifyPayload(std::string_view Payload, const TVersionInfo& Info) {
  if (Info.Size < 0 || Info.Sha256.size() != 64) return "no size or sha256";
  if (static_cast<std::int64_t>(Payload.size()) != Info.Size) return "size differs";
  InitSodium();
  unsigned char h[crypto_hash_sha256_BYTES], want[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(Payload.data()), Payload.size());
  std::size_t len = 0;
  if (sodium_hex2bin(want, sizeof want, Info.Sha256.data(), Info.Sha256.size(), nullptr, &len, nullptr) != 0 ||
      len != sizeof want)
    return "no size or sha256";
  return sodium_memcmp(h, want, sizeof h) == 0 ? std::string() : std::string("checksum differs");
}

// ---- names and installing ------------------------------------------------------

std::string VersionedExeName(std::string_view ProgramPath, std::string_view Version) {
  std::string s(ProgramPath);
  // Recognizes a version of three characters: kamvor_v1.2 becomes kamvor, and with Version 1.3 the
  // result is kamvor_v1.3. A name without that ending is extended as it stands.
  if (s.size() >= 5 && s.compare(s.size() - 5, 2, "_v") == 0) s.resize(s.size() - 5);
  if (!Version.empty()) {
    s += "_v";
    s += Version;
  }
  return s;
}

std::string BackupName(std::string_view ProgramPath, std::string_view Version,
                       const std::function<bool(const std::string&)>& Exists) {
  std::string b = VersionedExeName(ProgramPath, Version);
  while (Exists(b)) b += "_";
  return b;
}

const std::vector<std::string> PackagePrefixes = {"/usr", "/bin", "/sbin", "/lib*", "/opt", "/snap", "/nix"};

// A plain prefix matches whole path parts: /usr covers /usr/bin/x but not /usrx. With a star the
// next characters are free, so /lib* covers /lib64/x. The path must already be resolved, since a
// symbolic link could lead elsewhere.
bool UnderPackagePrefix(std::string_view RealPath, const std::vector<std::string>& Prefixes) {
  for (const std::string& p : Prefixes) {
    if (!p.empty() && p.back() == '*') {
      const std::string_view stem = std::string_view(p).substr(0, p.size() - 1);
      if (RealPath.substr(0, stem.size()) == stem) {
        const std::size_t slash = RealPath.find('/', stem.size());
        if (slash != std::string_view::npos || RealPath.size() > stem.size()) return true;
      }
      continue;
    }
    if (RealPath == p) return true;
    if (RealPath.size() > p.size() && RealPath.substr(0, p.size()) == p && RealPath[p.size()] == '/') return true;
  }
  return false;
}

TEligibility ProbeEligibility(const std::string& ProgramPath) {
  TEligibility e;
  e.Uid = ::geteuid();
  char* real = ::realpath(ProgramPath.c_str(), nullptr);
  if (!real) return e;
  e.RealPath = real;
  std::free(real);
  struct stat st {};
  if (::stat(e.RealPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    e.RealPath.clear();
    return e;
  }
  e.Owner = st.st_uid;
  e.FileWritable = ::access(e.RealPath.c_str(), W_OK) == 0;
  std::string dir(ExtractFileDir(e.RealPath));
  if (dir.empty()) dir = "/";
  // rename changes entries of the folder, so permission on the file alone is not enough.
  e.DirWritable = ::access(dir.c_str(), W_OK) == 0;
  return e;
}

// Root is refused even where it could write, and so is a program owned by another user or kept in
// a package folder.
bool MayReplaceProgram(const TEligibility& E, const std::vector<std::string>& Prefixes) {
  return !E.RealPath.empty() && E.Uid != 0 && E.Owner == E.Uid && E.FileWritable && E.DirWritable &&
         !UnderPackagePrefix(E.RealPath, Prefixes);
}

bool StampFile(const std::string& Path, TFileStamp& Stamp) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) return false;
  Stamp.Dev = st.st_dev;
  Stamp.Ino = st.st_ino;
  Stamp.Size = st.st_size;
  Stamp.MTimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

int RunForOutput(const std::string& Program, const std::vector<std::string>& Args, int TimeoutMs,
                 std::string& Output) {
  Output.clear();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The copy on descriptor 1 stays open across exec, while both pipe ends close there by
  // O_CLOEXEC. Standard input is empty, so the program cannot wait for typing.
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(Program.c_str()));
  for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, Program.c_str(), &fa, nullptr, argv.data(), environ);
  // The parent's write end is closed next: read reports the end of output only when no write end
  // is left.
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  bool timedOut = false;
  char buf[4096];
  for (;;) {
    // Computed anew on each pass, so interrupted calls and slow output do not extend the total
    // time.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      timedOut = n == 0;
      break;
    }
    const ssize_t r = ::read(fds[0], buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    // Beyond the limit the pipe is still drained but the bytes dropped; a full pipe would block
    // the program and make it time out.
    if (Output.size() < 65536) Output.append(buf, static_cast<std::size_t>(r));
  }
  ::close(fds[0]);
  int status = 0;
  // waitpid after SIGKILL collects the process, so none is left as a zombie.
  if (timedOut) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  // The output closed; the program gets the rest of the time to exit.
  for (;;) {
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    ::usleep(5000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TUpdateInstaller::Record() {
  if (!StampFile(Program, Stamp)) return "Cannot read \"" + Program + "\". " + ErrText(errno);
  return {};
}

std::string TUpdateInstaller::WriteNew(std::string_view Payload) {
  // The new file is given the permission bits of the present program, which carries over its
  // execute permission.
  struct stat st {};
  if (::stat(Program.c_str(), &st) != 0) return "Cannot read \"" + Program + "\". " + ErrText(errno);
  std::string dir(ExtractFileDir(Program));
  if (const int e = Injected(TInstallStep::Write))
    return "Cannot write into folder \"" + dir + "\". " + ErrText(e);
  try {
    // A fresh exclusive name beside the program, never the program's own.
    NewFile_ = WriteTempBeside(Program + ".new", Payload, static_cast<int>(st.st_mode & 0777));
  } catch (const std::exception& e) {
    NewFile_.clear();
    return "Cannot write into folder \"" + dir + "\". " + e.what();
  }
  return {};
}

std::string TUpdateInstaller::CheckRuns(std::string_view Version) {
  std::string out;
  const int rc = RunInjected() ? -1 : RunForOutput(NewFile_, {"--version"}, RunTimeoutMs, out);
  return JudgeRun(rc, std::move(out), Version);
}

std::string TUpdateInstaller::JudgeRun(int ExitCode, std::string Output, std::string_view Version) const {
  // The version line may end in a line break or blanks; what remains must equal Version exactly,
  // so extra output fails the check too.
  while (!Output.empty() && (Output.back() == '\n' || Output.back() == '\r' || Output.back() == ' '))
    Output.pop_back();
  if (ExitCode != 0 || Output != Version)
    return "The new program does not run (exit " + std::to_string(ExitCode) + ").";
  return {};
}

std::string TUpdateInstaller::CheckUnchanged() {
  TFileStamp now;
  if (Injected(TInstallStep::Check) || !StampFile(Program, now) || !(now == Stamp))
    return "\"" + Program + "\" was changed meanwhile; nothing was replaced.";
  return {};
}

// Gives the old program a second name by a hard link, so its usual name stays in place and no data
// is copied. The link alters none of the values in Stamp. Where links are not possible, a copy is
// made and BackupIsCopy_ set.
std::string TUpdateInstaller::MakeBackup(std::string_view CurrentVersion) {
  auto exists = [](const std::string& n) {
    struct stat st {};
    // lstat also counts a dangling symbolic link as taken; link would fail on it.
    return ::lstat(n.c_str(), &st) == 0;
  };
  for (int attempt = 0; attempt < 20; ++attempt) {
    Backup_ = BackupName(Program, CurrentVersion, exists);
    int e = Injected(TInstallStep::Backup);
    if (!e && ::link(Program.c_str(), Backup_.c_str()) == 0) {
      BackupIsCopy_ = false;
      return {};
    }
    if (!e) e = errno;
    if (e == EEXIST) continue;  // taken between the test and the link
    // File systems without hard links, FAT for one, end up here.
    if (e == EPERM || e == EXDEV || e == EMLINK || e == ENOTSUP || e == EOPNOTSUPP) {
      const std::string old = ReadFileText(Program);
      try {
        const std::string temp = WriteTempBeside(Backup_, old);
        // link refuses an existing name where rename would overwrite it, so it is tried first; the
        // temporary name is then removed.
        if (::link(temp.c_str(), Backup_.c_str()) != 0 && ::rename(temp.c_str(), Backup_.c_str()) != 0) {
          const int err = errno;
          ::unlink(temp.c_str());
          throw std::runtime_error(ErrText(err));
        }
        ::unlink(temp.c_str());
        BackupIsCopy_ = true;
        return {};
      } catch (const std::exception& ex) {
        Backup_.clear();
        return std::string("Cannot keep the old program. ") + ex.what();
      }
    }
    Backup_.clear();
    return "Cannot keep the old program. " + ErrText(e);
  }
  Backup_.clear();
  return "Cannot keep the old program.";
}

// rename swaps the entry in one step: the program's name leads to the old file or to the new one,
// and the old one lives on under Backup_.
std::string TUpdateInstaller::PutInPlace() {
  int e = Injected(TInstallStep::Rename);
  if (!e && ::rename(NewFile_.c_str(), Program.c_str()) != 0) e = errno;
  if (e) return "Cannot replace \"" + Program + "\". " + ErrText(e);
  Replaced_ = true;
  NewFile_.clear();
  std::string dir(ExtractFileDir(Program));
  if (dir.empty()) dir = "/";
  // Flushes the folder entry, so the swap lasts through a power cut. Failure is ignored, as the
  // program is already replaced.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
  return {};
}

std::string TUpdateInstaller::RollBack() {
  if (!Replaced_ || Backup_.empty()) return "nothing to restore";
  // rename puts the old file back over the new one and uses up the backup name, so a second call
  // finds nothing to restore.
  int e = Injected(TInstallStep::Restore);
  if (!e && ::rename(Backup_.c_str(), Program.c_str()) != 0) e = errno;
  if (e) return "Cannot restore \"" + Program + "\" from \"" + Backup_ + "\". " + ErrText(e);
  Replaced_ = false;
  Backup_.clear();
  return {};
}

void TUpdateInstaller::Discard() {
  if (!NewFile_.empty()) ::unlink(NewFile_.c_str());
  NewFile_.clear();
  // Before the swap the backup is a spare name and goes; after it, it holds the old version and
  // stays on disk.
  if (!Replaced_ && !Backup_.empty()) ::unlink(Backup_.c_str());
  Backup_.clear();
}

}  // namespace kamvor
