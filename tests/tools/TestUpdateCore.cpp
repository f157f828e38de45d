/*
 * Checks a program update from the request bytes to the replaced executable, without a network.
 * The reply parser is fed strings cut into pieces, its body would be the version text, and that
 * text must carry a valid signature, a size and a hash before an update is offered. The installer
 * is then driven on temporary folders in a fixed order: Record, WriteNew, CheckRuns,
 * CheckUnchanged, MakeBackup, PutInPlace, then RollBack or Discard to undo. Its steps return an
 * empty string for success and a message otherwise, so a chain can stop at the first failure.
 * Faults come from an injected hook or from a real small or read-only mount in a child process.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "UpdateTestSupport.h"
#include "foundation/UnitUtils.h"
#include "tools/UnitUpdateCore.h"

namespace fs = std::filesystem;
using namespace kamvor;
using kamvor::test::ManifestBody;
using kamvor::test::TKeyPair;

TEST(UpdateRequest, BytesAreExact) {
  // Pins the version that the expected User-Agent text spells out; raising the program version
  // means changing those strings too.
  EXPECT_EQ(std::string(ProgramVersion), "3.0");
  EXPECT_EQ(BuildUpdateRequest("updates.example", 80, "/file/kamvorviewer.ini", "Linux"),
            "GET /file/kamvorviewer.ini HTTP/1.1\r\nHost: updates.example:80\r\n"
            "User-Agent: Kamvor Viewer 3.0 (Linux)\r\n\r\n");
  // Splitting and building must fit together: the query stays in Path and reaches the request line
  // unchanged, and port 8080 appears in Host just as port 80 does above.
  const TUrlParts u = SplitUpdateUrl("http://dl.example:8080/bin/kv?x=1&version=3.0");
  EXPECT_EQ(BuildUpdateRequest(u.Host, u.Port, u.Path, "Linux"),
            "GET /bin/kv?x=1&version=3.0 HTTP/1.1\r\nHost: dl.example:8080\r\n"
            "User-Agent: Kamvor Viewer 3.0 (Linux)\r\n\r\n");
}

// A missing or non-numeric port falls back to 80, and a missing path becomes a single slash. An
// address without the http scheme gives an empty host, which is how a caller can tell that it was
// refused.
TEST(UpdateUrl, SplitTable) {
  struct Case {
    const char* Url;
    const char* Host;
    int Port;
    const char* Path;
  } cases[] = {
      {"http://h.example:8080/a/b", "h.example", 8080, "/a/b"},
      {"http://h.example", "h.example", 80, "/"},
      {"http://h.example/", "h.example", 80, "/"},
      {"http://h.example:abc/x", "h.example", 80, "/x"},
      {"https://h.example/x", "", 80, "/"},  // no TLS: nothing left
      {"h.example/x", "", 80, "/"},
  };
  for (const Case& c : cases) {
    const TUrlParts p = SplitUpdateUrl(c.Url);
    EXPECT_EQ(p.Host, c.Host) << c.Url;
    // For a refused address only the empty host is checked; the port and path columns of those
    // rows are not compared.
    if (*c.Host) {
      EXPECT_EQ(p.Port, c.Port) << c.Url;
      EXPECT_EQ(p.Path, c.Path) << c.Url;
    }
  }
}

namespace {
// Feeds Reply cut at every position in Cuts.
THttpReply FeedPieces(const std::string& Reply, std::vector<std::size_t> Cuts, std::size_t Cap, bool Close) {
  // Cuts must be ascending offsets no larger than the reply, since c - at is unsigned. Cuts of {5}
  // feed bytes 0 to 4 and then the rest; an empty list feeds the whole reply at once.
  THttpReply r(Cap);
  std::size_t at = 0;
  Cuts.push_back(Reply.size());
  for (std::size_t c : Cuts) {
    r.Feed(std::string_view(Reply).substr(at, c - at));
    at = c;
  }
  // Finish stands for the server closing the connection. Rows without it show that a reply with a
  // known end completes by itself.
  if (Close) r.Finish();
  return r;
}
}  // namespace

TEST(UpdateReply, PiecesTable) {
  // This header is 39 bytes long, with its closing CRLFCRLF at offsets 35 to 38. Cutting at 36 and
  // 38 therefore puts the four bytes into three different pieces, so the parser has to remember a
  // partly seen end of header.
  const std::string h200 = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n";
  struct Case {
    const char* Name;
    std::string Reply;
    std::vector<std::size_t> Cuts;
    bool Close;
    bool Ok;
    const char* Body;
    // Rows that leave this out get ample room. Those that set 10 carry the 11 bytes of "hello
    // world", one too many, and must fail whether the size is announced by length, by chunk or not
    // at all. The chunk size b is hexadecimal for 11.
    std::size_t Cap = 1000;
  } cases[] = {
      {"split inside CRLFCRLF", h200 + "hello world", {h200.size() - 3, h200.size() - 1}, false, true, "hello world"},
      {"extra bytes ignored", h200 + "hello worldEXTRA", {5}, false, true, "hello world"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;x=y\r\n world\r\n0\r\n\r\n",
       {50, 53, 60}, false, true, "hello world"},
      {"no length, close", "HTTP/1.1 200 OK\r\n\r\nabc\r\n\r\ndef", {}, true, true, "abc\r\n\r\ndef"},
      {"blank line in body", "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\na\r\n\r\nb", {}, false, true, "a\r\n\r\nb"},
      {"LF-only lines", "HTTP/1.1 200 OK\ncontent-length: 2\n\nhi", {}, false, true, "hi"},
      {"short body", h200 + "hello", {}, true, false, ""},
      {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!", {}, true, false, ""},
      {"over the cap by length", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world", {}, true, false, "", 10},
      {"over the cap by close", "HTTP/1.1 200 OK\r\n\r\nhello world", {}, true, false, "", 10},
      {"chunked over the cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nb\r\nhello world\r\n0\r\n\r\n",
       {}, true, false, "", 10},
      {"chunked cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", {}, true, false, ""},
      {"header never completed", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nhello", {}, true, false, ""},
      {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\nabc", {}, true, true, ""},
  };
  // In the chunked row the header takes 47 bytes, so the cuts at 50, 53 and 60 fall right after
  // the first size line, inside "hello" and inside the extension "x=y".
  for (const Case& c : cases) {
    THttpReply r = FeedPieces(c.Reply, c.Cuts, c.Cap, c.Close);
    EXPECT_EQ(r.Ok(), c.Ok) << c.Name << ": " << r.Error();
    // A failed reply must give out no partial body, so these rows expect an empty string even
    // where bytes had arrived.
    EXPECT_EQ(r.TakeBody(), c.Body) << c.Name;
  }
}

TEST(UpdateReply, HeaderTakenOnceAndLengthKnown) {
  THttpReply r(1000);
  // Six of the eight announced body bytes come with the header: "ab" and two line breaks. The
  // reply is thus incomplete until "cd" brings the count to eight.
  r.Feed("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nab\r\n\r\n");
  EXPECT_TRUE(r.HeaderTaken());
  EXPECT_EQ(r.ContentLength(), 8);
  EXPECT_FALSE(r.Complete());
  r.Feed("cd");
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.Body(), "ab\r\n\r\ncd");  // the blank line in the body is body, not a second header
}

TEST(UpdateReply, FedOneByteAtATime) {
  std::string body(5000, 'x');
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + body;
  THttpReply r(10000);
  // Tries a break at every position of header and body. The view points at the loop's own copy of
  // the byte, so Feed must take what it needs before it returns.
  for (char c : reply) r.Feed(std::string_view(&c, 1));
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.Body(), body);
}

TEST(UpdateProgress, Text) {
  EXPECT_EQ(ProgressText(2560, 5120, "Kb"), "2 Kb (50%)");  // 2.5 halves to even
  EXPECT_EQ(ProgressText(3584, 7168, "Kb"), "4 Kb (50%)");  // 3.5 to 4
  // A negative total gives 0% instead of a division by it. The percentage comes from the byte
  // counts, not from the rounded figure: 2560 of 5120 is 50% although 2 Kb is shown.
  EXPECT_EQ(ProgressText(0, -1, "Kb"), "0 Kb (0%)");
  EXPECT_EQ(ProgressText(1, 8, "Kb"), "0 Kb (12%)");  // 12.5 to 12
}

// Versions compare as text: "3.0a" sorts after "3.0" because it is longer, and "10.0" before it
// because '1' is less than '3'. An offer also needs a download address. Only then is the running
// version, 3.0, appended to DownloadUrl; otherwise the address stays as read.
TEST(UpdateVersionFile, Table) {
  struct Case {
    const char* Name;
    const char* Text;
    bool Offered;
    const char* Version;
    const char* DownloadUrl;
  } cases[] = {
      {"3.1 offered", "version=3.1\r\ndownloadurl=http://h/x?a=1\r\n", true, "3.1", "http://h/x?a=1&version=3.0"},
      {"3.0 not", "version=3.0\r\ndownloadurl=http://h/x\r\n", false, "3.0", "http://h/x"},
      {"2.9 not", "version=2.9\r\ndownloadurl=http://h/x\r\n", false, "2.9", "http://h/x"},
      {"3.0a offered", "version=3.0a\r\ndownloadurl=http://h/x\r\n", true, "3.0a", "http://h/x&version=3.0"},
      {"10.0 not (plain text order)", "version=10.0\r\ndownloadurl=http://h/x\r\n", false, "10.0", "http://h/x"},
      {"key case", "VERSION=3.2\r\nDownloadURL=http://h/x\r\n", true, "3.2", "http://h/x&version=3.0"},
      {"later duplicate wins", "version=3.9\r\nversion=3.1\r\ndownloadurl=http://h/x\r\n", true, "3.1",
       "http://h/x&version=3.0"},
      {"line without =", "junk\r\nversion=3.1\r\ndownloadurl\r\n", false, "3.1", ""},
      {"no downloadurl", "version=3.1\r\n", false, "3.1", ""},
  };
  for (const Case& c : cases) {
    TVersionInfo i;
    EXPECT_EQ(ParseVersionInfo(c.Text, "3.0", i), c.Offered) << c.Name;
    EXPECT_EQ(i.Version, c.Version) << c.Name;
    EXPECT_EQ(i.DownloadUrl, c.DownloadUrl) << c.Name;
  }
  TVersionInfo i;
  ParseVersionInfo("version=3.1\r\ndownloadurl=http://h/x\r\n", "3.0", i);
  EXPECT_EQ(i.VersionText, "3.1");
  // DownloadWeb keeps the address as it was in the file, without the version that an offer adds to
  // DownloadUrl.
  EXPECT_EQ(i.DownloadWeb, "http://h/x");
}

// An ending of _v3.0 is dropped before the new version is put on, so repeated updates do not pile
// up endings; an empty version just drops it. The ending _v3.10 is not taken for _v3.0 and stays.
TEST(UpdateNames, VersionedExeName) {
  EXPECT_EQ(VersionedExeName("/home/u/bin/kamvor-viewer", "3.0"), "/home/u/bin/kamvor-viewer_v3.0");
  EXPECT_EQ(VersionedExeName("/home/u/bin/kamvor-viewer_v3.0", "3.1"), "/home/u/bin/kamvor-viewer_v3.1");
  EXPECT_EQ(VersionedExeName("/home/u/bin/kamvor-viewer_v3.0", ""), "/home/u/bin/kamvor-viewer");
  EXPECT_EQ(VersionedExeName("/home/u/bin/kamvor-viewer_v3.10", "3.0"), "/home/u/bin/kamvor-viewer_v3.10_v3.0");
  std::set<std::string> taken = {"/p/kv_v3.0", "/p/kv_v3.0_"};
  // The callback tells whether a name is in use. Both kv_v3.0 and kv_v3.0_ are taken, so a second
  // underscore is added.
  EXPECT_EQ(BackupName("/p/kv", "3.0", [&](const std::string& n) { return taken.count(n) > 0; }), "/p/kv_v3.0__");
}

TEST(UpdateManifest, Table) {
  TKeyPair key, other;
  const std::string payload = "new program bytes";
  const std::string body = ManifestBody("3.1", "http://h/x", payload);
  const std::string good = key.Sign(body);
  // A change of one bit in the signed text has to be enough to make the check fail.
  std::string flipped = good;
  flipped[3] ^= 1;
  struct Case {
    const char* Name;
    std::string File;
    std::vector<std::string> Keys;
    bool Ok;
  } cases[] = {
      {"valid", good, {key.PublicBase64()}, true},
      {"valid with the second key", good, {other.PublicBase64(), key.PublicBase64()}, true},
      {"valid without a final line break", good.substr(0, good.size() - 2), {key.PublicBase64()}, true},
      {"one byte changed", flipped, {key.PublicBase64()}, false},
      {"another key", good, {other.PublicBase64()}, false},
      {"a line after the signature", good + "downloadurl=http://evil/\r\n", {key.PublicBase64()}, false},
      {"a blank line after the signature", good + "\r\n", {key.PublicBase64()}, false},
      {"no signature", body, {key.PublicBase64()}, false},
      {"bad key text", good, {"not base64!"}, false},
      {"no key", good, {}, false},
  };
  for (const Case& c : cases) {
    const TManifest m = VerifyManifest(c.File, c.Keys);
    EXPECT_EQ(m.Ok(), c.Ok) << c.Name << ": " << m.Error;
    // Signed must be exactly the text before the signature line, since the version fields are read
    // from that part.
    if (c.Ok) {
      EXPECT_EQ(m.Signed, body) << c.Name;
    }
  }
  // Only the signed prefix is read: an unsigned line before nothing can add.
  const TOffer o = CheckVersionReply(good, {key.PublicBase64()}, "3.0");
  ASSERT_TRUE(o.Offered) << o.Why;
  EXPECT_EQ(o.Info.Size, static_cast<std::int64_t>(payload.size()));
  EXPECT_EQ(VerifyPayload(payload, o.Info), "");
  // Flipping a bit keeps the size right, so this failure can come only from the hash; the longer
  // payload after it has the wrong size as well.
  std::string bad = payload;
  bad[0] ^= 1;
  EXPECT_NE(VerifyPayload(bad, o.Info), "");
  EXPECT_NE(VerifyPayload(payload + "x", o.Info), "");
  // Signed but without size and sha256: no offer.
  EXPECT_FALSE(CheckVersionReply(key.Sign("version=3.1\r\ndownloadurl=http://h/x\r\n"), {key.PublicBase64()}, "3.0")
                   .Offered);
}

// The base passes every condition and each row spoils one aspect of it, so a refusal can be put
// down to that row's change.
TEST(UpdateEligibility, Table) {
  TEligibility base;
  base.Uid = 1000;
  base.Owner = 1000;
  base.FileWritable = base.DirWritable = true;
  base.RealPath = "/home/u/apps/kamvor-viewer";
  EXPECT_TRUE(MayReplaceProgram(base));
  struct Case {
    const char* Name;
    std::function<void(TEligibility&)> Change;
  } cases[] = {
      {"another owner", [](TEligibility& e) { e.Owner = 1001; }},
      {"read-only folder", [](TEligibility& e) { e.DirWritable = false; }},
      {"read-only file", [](TEligibility& e) { e.FileWritable = false; }},
      {"under /usr", [](TEligibility& e) { e.RealPath = "/usr/bin/kamvor-viewer"; }},
      {"under /opt", [](TEligibility& e) { e.RealPath = "/opt/kv/kamvor-viewer"; }},
      {"under /lib64", [](TEligibility& e) { e.RealPath = "/lib64/kv/kamvor-viewer"; }},
      {"under /nix", [](TEligibility& e) { e.RealPath = "/nix/store/x/kamvor-viewer"; }},
      {"running as root", [](TEligibility& e) { e.Uid = e.Owner = 0; }},
      {"path unknown", [](TEligibility& e) { e.RealPath.clear(); }},
  };
  for (const Case& c : cases) {
    TEligibility e = base;
    c.Change(e);
    EXPECT_FALSE(MayReplaceProgram(e)) << c.Name;
  }
  // A prefix counts only from the start of the path and as a whole folder name, so /usrlocal is
  // not /usr, and an opt folder inside a home is not /opt.
  EXPECT_FALSE(UnderPackagePrefix("/usrlocal/kv"));
  EXPECT_FALSE(UnderPackagePrefix("/home/u/opt/kv"));
}

// The install steps on a temporary folder with a stand-in program.
class UpdateInstall : public ::testing::Test {
 protected:
  // The process id and test name keep parallel runs apart, and leftovers under a reused id are
  // removed. Record comes after the program is written, because CheckUnchanged later compares
  // against what was recorded.
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("kv-install-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    Program = (Dir / "kamvor-viewer").string();
    Write(Program, Script("3.0"), 0755);
    In.Program = Program;
    ASSERT_EQ(In.Record(), "");
  }
  void TearDown() override { fs::remove_all(Dir); }
  // Builds a shell script that prints Version and ends with Rc when called with --version, and
  // otherwise just succeeds. The braces run in the same shell, so the exit inside them ends the
  // script.
  static std::string Script(const std::string& Version, int Rc = 0) {
    return "#!/bin/sh\n[ \"$1\" = --version ] && { echo " + Version + "; exit " + std::to_string(Rc) + "; }\nexit 0\n";
  }
  static void Write(const std::string& P, const std::string& S, mode_t Mode) {
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // mode changes or anything runs it. The chmod sets the exact mode whatever the umask is.
    std::ofstream(P, std::ios::binary) << S;
    ::chmod(P.c_str(), Mode);
  }
  std::set<std::string> Names() const {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(Dir)) n.insert(e.path().filename().string());
    return n;
  }
  fs::path Dir;
  std::string Program;
  TUpdateInstaller In;
};

TEST_F(UpdateInstall, StepsInOrderKeepTheBackup) {
  // This takes the first backup name, so MakeBackup has to move on to the one with an underscore.
  Write(Program + "_v3.0", "older backup", 0644);  // never overwritten
  const std::string payload = Script("3.1");
  ASSERT_EQ(In.WriteNew(payload), "");
  struct stat st {};
  ASSERT_EQ(::stat(In.NewFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(In.CheckRuns("3.1"), "");
  EXPECT_EQ(In.CheckUnchanged(), "");
  ASSERT_EQ(In.MakeBackup("3.0"), "");
  EXPECT_EQ(In.Backup(), Program + "_v3.0_");
  ASSERT_EQ(In.PutInPlace(), "");
  EXPECT_EQ(ReadFileText(Program), payload);
  EXPECT_EQ(ReadFileText(Program + "_v3.0_"), Script("3.0"));
  EXPECT_EQ(ReadFileText(Program + "_v3.0"), "older backup");
  // The new file is gone from the listing because PutInPlace moved it over the program.
  EXPECT_EQ(Names(), (std::set<std::string>{"kamvor-viewer", "kamvor-viewer_v3.0", "kamvor-viewer_v3.0_"}));
  // A failed start: the old program comes back by rename.
  ASSERT_EQ(In.RollBack(), "");
  EXPECT_EQ(ReadFileText(Program), Script("3.0"));
  // The backup used for the rollback has disappeared, since it was renamed back; the older one is
  // still there.
  EXPECT_EQ(Names(), (std::set<std::string>{"kamvor-viewer", "kamvor-viewer_v3.0"}));
}

TEST_F(UpdateInstall, BackupIsACopyWhereHardLinksAreRefused) {
  // FailStep is asked before a step and returns the errno to pretend, or 0 to go on. EPERM at the
  // backup is what a file system without hard links reports, and it leads to a copy; the EIO row
  // in the next test is a real failure.
  In.FailStep = [](TInstallStep S) { return S == TInstallStep::Backup ? EPERM : 0; };
  ASSERT_EQ(In.WriteNew(Script("3.1")), "");
  ASSERT_EQ(In.MakeBackup("3.0"), "");
  ASSERT_EQ(In.PutInPlace(), "");
  EXPECT_EQ(ReadFileText(Program + "_v3.0"), Script("3.0"));
  EXPECT_EQ(ReadFileText(Program), Script("3.1"));
  EXPECT_EQ(Names(), (std::set<std::string>{"kamvor-viewer", "kamvor-viewer_v3.0"}));
}

TEST_F(UpdateInstall, FailuresLeaveTheProgramAndNoStrayFile) {
  const std::string old = ReadFileText(Program);
  struct Case {
    const char* Name;
    std::string Payload;
    TInstallStep FailAt;
    int Err;
    bool ReplaceProgram;
  } cases[] = {
      {"disk full", Script("3.1"), TInstallStep::Write, ENOSPC, false},
      {"read-only folder", Script("3.1"), TInstallStep::Write, EROFS, false},
      {"new program fails --version", Script("3.1", 1), TInstallStep::Restore, 0, false},
      {"new program prints another version", Script("3.2"), TInstallStep::Restore, 0, false},
      {"not a program", "plain bytes", TInstallStep::Restore, 0, false},
      {"program replaced meanwhile", Script("3.1"), TInstallStep::Restore, 0, true},
      {"backup refused", Script("3.1"), TInstallStep::Backup, EIO, false},
      {"rename refused", Script("3.1"), TInstallStep::Rename, EIO, false},
  };
  for (const Case& c : cases) {
    // The program is written anew and a fresh installer records it, because an earlier row may
    // have replaced the file.
    Write(Program, old, 0755);
    TUpdateInstaller in;
    in.Program = Program;
    ASSERT_EQ(in.Record(), "");
    in.FailStep = [&](TInstallStep s) { return s == c.FailAt ? c.Err : 0; };
    std::string expectOld = old;
    std::string err = in.WriteNew(c.Payload);
    if (err.empty()) err = in.CheckRuns("3.1");
    // The swap comes after CheckRuns has passed, so CheckUnchanged is the step that must notice
    // the different file under the same name.
    if (c.ReplaceProgram) {
      // A package upgrade puts another file under the name.
      const std::string other = Program + ".other";
      Write(other, "other program", 0755);
      ::rename(other.c_str(), Program.c_str());
      expectOld = "other program";
    }
    if (err.empty()) err = in.CheckUnchanged();
    if (err.empty()) err = in.MakeBackup("3.0");
    if (err.empty()) err = in.PutInPlace();
    EXPECT_NE(err, "") << c.Name;
    in.Discard();
    EXPECT_EQ(ReadFileText(Program), expectOld) << c.Name;
    // In the rename row both a new file and a backup exist when the failure comes, and neither may
    // be left after Discard.
    EXPECT_EQ(Names(), std::set<std::string>{"kamvor-viewer"}) << c.Name;
  }
}

// Body in a child with its own mount namespace and a tmpfs at Mount; '' or what
// went wrong comes back; 77: namespaces refused.
int InNamespace(const std::string& Mount, const std::function<std::string()>& Body, std::string& Problem) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Mounts are made private first, so the tmpfs does not spread to the rest of the system; it
    // vanishes with the child. Its 256k limit is what makes a full disk easy to reach.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", Mount.c_str(), "tmpfs", 0, "size=256k") != 0)
      ::_exit(77);
    // Test assertions made in the child would not reach the parent's results, so Body reports
    // through text in the pipe. The child then leaves by _exit, which skips the exit handlers and
    // buffers inherited from the parent.
    const std::string r = Body();
    (void)!::write(fds[1], r.data(), r.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent has closed its own write end; otherwise read would not see the end of the data.
  // Reading goes before waitpid so that a child blocked on a full pipe cannot hang both.
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) Problem.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(UpdateInstall, RealFullAndReadOnlyFolders) {
  const std::string mount = (Dir / "small").string();
  fs::create_directories(mount);
  std::string problem;
  const int rc = InNamespace(mount, [&]() -> std::string {
    const std::string prog = mount + "/kamvor-viewer";
    Write(prog, Script("3.0"), 0755);
    TUpdateInstaller in;
    in.Program = prog;
    if (!in.Record().empty()) return "record";
    // Twice the size of the mount, so the write must run out of space partway.
    const std::string err = in.WriteNew(std::string(512 * 1024, 'x'));
    if (err.find("No space left on device") == std::string::npos) return "full disk: " + err;
    in.Discard();
    if (ReadFileText(prog) != Script("3.0")) return "program changed";
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(mount)) files += e.path().filename() == "kamvor-viewer" ? 0 : 1;
    if (files) return "stray file";
    // Read-only: even root may not write, so no automatic update is offered.
    if (::mount(nullptr, mount.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return "";
    // The child normally runs as root, which is refused anyway. Setting both ids to 1000 leaves
    // the read-only mount as the reason for the refusal.
    TEligibility e = ProbeEligibility(prog);
    e.Uid = e.Owner = 1000;
    if (e.DirWritable || e.FileWritable || MayReplaceProgram(e)) return "read-only folder eligible";
    return "";
  }, problem);
  if (rc == 77) GTEST_SKIP() << "no private mount namespace here (unshare or mount refused)";
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(problem, "");
}

TEST(UpdateRun, TimeLimit) {
  std::string out;
  EXPECT_EQ(RunForOutput("/bin/sh", {"-c", "echo 3.1"}, 5000, out), 0);
  EXPECT_EQ(out, "3.1\n");
  // With exec the shell becomes the sleep process, so stopping the child at the limit leaves no
  // sleeper behind. A timeout and a program that cannot be started both give -1.
  EXPECT_EQ(RunForOutput("/bin/sh", {"-c", "exec sleep 5"}, 200, out), -1);
  EXPECT_EQ(RunForOutput("/nonexistent/program", {}, 1000, out), -1);
}
