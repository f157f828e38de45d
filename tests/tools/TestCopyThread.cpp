// The copy thread on real files: bytes, mode and times kept (judged by cmp and
// stat), the replace question, cancel, and the failures of the target and the
// sources. Full and read-only targets are made real in a private mount
// namespace. Times are compared on tmpfs or ext4; FAT keeps write times to 2 s.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include "TestSupport.h"
#include "foundation/UnitTranslate.h"
#include "tools/UnitFormCopyThread.h"

namespace kamvor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
// Runs the real copy thread on files in a temporary directory and compares sources and targets
// afterwards. MakeFile writes the sources, Files turns their paths into a job, and RunCopy plays
// the window: callbacks queue events in a THost, and the test thread takes them out and answers
// until 'D' arrives. Tests that must act in the middle of a copy use OnBlock, which runs on the
// copy thread, and some own the thread object to pause or destroy it. A host and whatever its
// callbacks refer to must be declared before the thread, so that they outlive it. Tests that need
// a full or read-only disk run their body in a forked child.
constexpr std::int64_t MiB = 1024 * 1024;

// Returns what the command printed, without the newlines at the end. The exit status is dropped,
// so callers compare text; StatOf adds 2>&1 so that an error message becomes part of that text.
std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}
// Inside single quotes the shell leaves spaces, "?" and "$" alone. A single quote itself has to
// close the string, be escaped and open it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}
// The independent judges: coreutils' stat and cmp.
std::string StatOf(const std::string& path) { return Shell("stat -c '%a %.9X %.9Y' " + Quote(path) + " 2>&1"); }
// cmp exits with 0 only for equal files, so a missing or unreadable file counts as different.
bool SameBytes(const std::string& a, const std::string& b) {
  return std::system(("cmp -s " + Quote(a) + " " + Quote(b)).c_str()) == 0;
}

// A file of Size bytes of seeded noise, with its mode and both times set
// (nanoseconds differ, so a copy that loses them shows).
std::string MakeFile(const std::string& path, std::int64_t size, mode_t mode = 0644, std::int64_t sec = 1500000000,
                     long nsec = 123456789) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  // The path is part of the seed, so two files of equal size still differ and a copy that mixes up
  // its sources shows.
  std::mt19937_64 rng(static_cast<std::uint64_t>(size) ^ std::hash<std::string>{}(path));
  std::vector<std::uint64_t> block(8192);
  for (std::int64_t left = size; left > 0;) {
    for (auto& w : block) w = rng();
    // Blocks are 8192 * 8 = 65536 bytes and the last one is cut to what is left: 3 MiB + 17 is
    // written as 48 full blocks and 17 bytes.
    std::int64_t n = std::min<std::int64_t>(left, block.size() * 8);
    f.write(reinterpret_cast<const char*>(block.data()), n);
    left -= n;
  }
  // Closing flushes the stream's buffer. It has to come before the times are set, since a later
  // write would move the write time again.
  f.close();
  ::chmod(path.c_str(), mode);
  // The first entry is the access time, the second the write time. They lie 1000 s apart, so a
  // copy that swaps them or sets both alike is noticed.
  struct timespec t[2] = {{sec - 1000, nsec / 3}, {sec, nsec}};
  ::utimensat(AT_FDCWD, path.c_str(), t, 0);
  return path;
}

// Names the copy leaves in a folder that are not targets.
std::vector<std::string> Leftovers(const std::string& folder) {
  std::vector<std::string> out;
  // With an error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind(".", 0) == 0) out.push_back(e.path().string());
  return out;
}

// The window's part: shows questions and errors and answers them.
struct THost {
  // Guards Events, which the copy thread fills and the test thread empties.
  std::mutex M;
  std::condition_variable Cv;
  std::deque<std::pair<char, std::string>> Events;  // 'Q'uestion, 'E'rror, 'D'one
  // Not guarded by M, so it must be set before the thread is started.
  std::function<void(std::int64_t)> OnBlock;

  void Push(char kind, const std::string& text) {
    {
      std::lock_guard<std::mutex> l(M);
      Events.emplace_back(kind, text);
    }
    Cv.notify_all();
  }
  // The callbacks capture this, so the host must stay alive and in place until the thread has been
  // joined.
  TCopyCallbacks Callbacks() {
    TCopyCallbacks c;
    c.AskReplace = [this](const std::string& t) { Push('Q', t); };
    c.ShowError = [this](const std::string& t) { Push('E', t); };
    c.Done = [this] { Push('D', ""); };
    c.OnBlock = [this](std::int64_t done) {
      // Calling an empty std::function would throw on the copy thread, and most tests set no
      // OnBlock.
      if (OnBlock) OnBlock(done);
    };
    return c;
  }
  // Returns false after the timeout and leaves ev as it was. The predicate also covers an event
  // pushed before the wait began, so no notification can be missed.
  bool Next(std::pair<char, std::string>& ev, std::chrono::milliseconds timeout = 20s) {
    std::unique_lock<std::mutex> l(M);
    if (!Cv.wait_for(l, timeout, [this] { return !Events.empty(); })) return false;
    ev = Events.front();
    Events.pop_front();
    return true;
  }
};

struct TOutcome {
  std::vector<std::string> Questions, Errors;
  // Stays false when no event comes within the timeout of Next, which is why tests assert it
  // before looking at the rest.
  bool Done = false;
  TCopyView End;
};

// Runs a copy to its end; the replace questions get Answers in turn (then No).
TOutcome RunCopy(const std::vector<TCopyFile>& files, const std::string& folder, std::deque<bool> answers = {},
                 std::function<void(std::int64_t)> onBlock = {}) {
  THost host;
  host.OnBlock = std::move(onBlock);
  TOutcome out;
  // Declared after host, so it is destroyed first and its callbacks never reach a dead host.
  TFormCopyThread t(files, folder, host.Callbacks());
  std::pair<char, std::string> ev;
  while (host.Next(ev)) {
    if (ev.first == 'Q') {
      out.Questions.push_back(ev.second);
      // When the answers have run out, the reply is No, so an unexpected question does not
      // overwrite a file.
      bool a = !answers.empty() && answers.front();
      if (!answers.empty()) answers.pop_front();
      t.Answer(a);
    } else if (ev.first == 'E') {
      out.Errors.push_back(ev.second);
      // An error is answered too, but takes nothing from answers, which therefore lines up with
      // the replace questions alone.
      t.Answer(true);
    } else {
      out.Done = true;
      break;
    }
  }
  // 'D' is sent from inside the thread, which may still be running then. The view is read after
  // the wait so that End holds the final counters.
  t.WaitFor();
  out.End = t.View();
  return out;
}

std::vector<TCopyFile> Files(std::initializer_list<std::string> paths) {
  std::vector<TCopyFile> out;
  // A negative size is raised to 0, so it cannot lower the job's total.
  for (const auto& p : paths) out.push_back({p, std::max<std::int64_t>(0, FileSize64(p))});
  return out;
}

class CopyThread : public ::testing::Test {
 protected:
  void SetUp() override { InitLanguages("en"); }
  test::TempDir Dir;
  // Sources lie below Dir/card, apart from the targets, so a test can remove the whole card at
  // once.
  std::string Card(const std::string& name) const { return Dir / ("card/DCIM/" + name); }
};

TEST_F(CopyThread, KeepsBytesModeAndTimesIntoAFolderTypedAsIs) {
  auto v1 = MakeFile(Card("100MEDIA/FILE0001.MOV"), 3 * MiB + 17, 0644, 1500000000, 111111111);
  auto g1 = MakeFile(Card("100MEDIA/FILE0001.dat"), 4000, 0600, 1500000001, 222222222);
  auto v2 = MakeFile(Card("100MEDIA/FILE0002.MOV"), 2 * MiB, 0444, 1500000100, 333333333);  // locked
  auto g2 = MakeFile(Card("100MEDIA/FILE0002.dat"), 0, 0640, 1500000101, 444444444);
  // A GPS file attached by hand, with a name as long as a name may be.
  auto g3 = MakeFile(Card("gps/" + std::string(251, 'n') + ".gpx"), 100);
  // Typed by the user: made with its parents exactly so, no "/" at the end.
  std::string folder = Dir / "a/b/Trip: a?b";
  // The GPX name is 251 + 4 = 255 bytes, the longest Linux allows. A temporary name made by
  // lengthening the target's name could not be created for it.
  TOutcome o = RunCopy(Files({v1, g1, v2, g2, g3}), folder);
  ASSERT_TRUE(o.Done);
  EXPECT_TRUE(o.Questions.empty());
  // The text after << is evaluated only when the check fails, so Errors[0] is not read from an
  // empty list.
  EXPECT_TRUE(o.Errors.empty()) << o.Errors[0];
  for (const auto& src : {v1, g1, v2, g2, g3}) {
    std::string target = folder + "/" + fs::path(src).filename().string();
    // Times before bytes: cmp's reads move the access times.
    EXPECT_EQ(StatOf(target), StatOf(src)) << target;
    EXPECT_TRUE(SameBytes(src, target)) << target;
  }
  EXPECT_EQ(StatOf(folder + "/FILE0002.MOV").substr(0, 4), "444 ");  // a locked source gives a locked copy
  EXPECT_TRUE(Leftovers(folder).empty());
  EXPECT_EQ(o.End.FileIndex, 5);
  // The five sizes added up: 3 MiB + 17, 4000, 2 MiB, 0 and 100.
  EXPECT_EQ(o.End.DoneBytes, 5 * MiB + 17 + 4000 + 100);
  EXPECT_EQ(o.End.TargetName, folder + "/" + fs::path(g3).filename().string());
}

TEST_F(CopyThread, ReplaceQuestionNoKeepsTheOldTargetYesReplacesALockedOne) {
  auto v1 = MakeFile(Card("100MEDIA/FILE0001.MOV"), MiB + 5);
  auto v2 = MakeFile(Card("100MEDIA/FILE0002.MOV"), 2 * MiB + 7, 0644, 1600000000, 5);
  auto v3 = MakeFile(Card("100MEDIA/FILE0003.MOV"), 1000);
  std::string folder = Dir / "pc";
  auto old1 = MakeFile(folder + "/FILE0001.MOV", 77, 0600, 1400000000, 987654321);
  auto old2 = MakeFile(folder + "/FILE0002.MOV", 99, 0444, 1400000000, 1);
  std::string kept = Dir / "kept";
  // The old target is saved elsewhere first, because its own path is what the copy might
  // overwrite.
  fs::copy_file(old1, kept);
  // Read after copy_file, whose reading may move the access time that StatOf prints.
  const std::string oldStat = StatOf(old1);

  // No goes to FILE0001 and Yes to FILE0002. FILE0003 has no old target, so two questions are
  // expected for three files.
  TOutcome o = RunCopy(Files({v1, v2, v3}), folder, {false, true});
  ASSERT_TRUE(o.Done);
  ASSERT_EQ(o.Questions.size(), 2u);
  EXPECT_EQ(o.Questions[0], "File already exists\n" + folder + "/FILE0001.MOV\n\nDo you want to replace it ?");
  EXPECT_TRUE(o.Errors.empty());
  // No: bytes, mode and times untouched, and the next files follow.
  EXPECT_EQ(StatOf(old1), oldStat);
  EXPECT_TRUE(SameBytes(old1, kept));
  // Yes over a read-only target: replaced by the new copy with the source's mode and times.
  EXPECT_EQ(StatOf(folder + "/FILE0002.MOV"), StatOf(v2));
  EXPECT_TRUE(SameBytes(v2, folder + "/FILE0002.MOV"));
  EXPECT_TRUE(SameBytes(v3, folder + "/FILE0003.MOV"));
  // A file the user refused to replace still counts as passed.
  EXPECT_EQ(o.End.FileIndex, 3);
  EXPECT_TRUE(Leftovers(folder).empty());
}

TEST_F(CopyThread, ATargetThatIsItsSourceIsSkipped) {
  auto v1 = MakeFile(Card("100MEDIA/FILE0001.MOV"), MiB);
  // Source and target are the same file here, so comparing them with each other would prove
  // nothing. A copy that emptied its target before reading would destroy the recording, and this
  // second copy would show it.
  std::string copyOfBytes = Dir / "bytes";
  fs::copy_file(v1, copyOfBytes);
  const std::string before = StatOf(v1);
  TOutcome o = RunCopy(Files({v1}), Card("100MEDIA"));
  ASSERT_TRUE(o.Done);
  EXPECT_TRUE(o.Questions.empty());
  EXPECT_TRUE(o.Errors.empty());
  EXPECT_EQ(StatOf(v1), before);
  EXPECT_TRUE(SameBytes(v1, copyOfBytes));
}

TEST_F(CopyThread, CancelHalfWayLeavesEarlierFilesCompleteAndNoPartOfTheCurrentOne) {
  auto v1 = MakeFile(Card("100MEDIA/FILE0001.MOV"), 2 * MiB + 3, 0644, 1500000000, 1);
  auto g1 = MakeFile(Card("100MEDIA/FILE0001.dat"), 5000, 0644, 1500000000, 2);
  auto big = MakeFile(Card("100MEDIA/FILE0002.MOV"), 50 * MiB, 0644, 1500000000, 3);
  std::string folder = Dir / "pc";
  THost host;
  std::mutex m;
  std::condition_variable cv;
  bool half = false;
  host.OnBlock = [&](std::int64_t done) {
    // The two small files make 2 MiB + 3 + 5000 = 2 MiB + 5003 bytes, so this holds once more than
    // 25 of the big file's 50 MiB are copied.
    if (done > 2 * MiB + 5003 + 25 * MiB) {
      std::lock_guard<std::mutex> l(m);
      half = true;
      cv.notify_all();
    }
    std::this_thread::sleep_for(1ms);  // throttled
  };
  {
    TFormCopyThread t(Files({v1, g1, big}), folder, host.Callbacks());
    std::unique_lock<std::mutex> l(m);
    ASSERT_TRUE(cv.wait_for(l, 30s, [&] { return half; }));
    // OnBlock takes m at each step past the half. Joining the thread with m still held would
    // deadlock.
    l.unlock();
    // The destructor terminates and joins.
  }
  EXPECT_FALSE(fs::exists(folder + "/FILE0002.MOV"));
  EXPECT_TRUE(Leftovers(folder).empty());
  for (const auto& src : {v1, g1}) {
    std::string target = folder + "/" + fs::path(src).filename().string();
    EXPECT_EQ(StatOf(target), StatOf(src));
    EXPECT_TRUE(SameBytes(src, target));
  }
}

TEST_F(CopyThread, MissingAndUnreadableSourcesAreReportedAndTheNextFileFollows) {
  auto v1 = MakeFile(Card("100MEDIA/FILE0001.MOV"), 1000);
  auto v3 = MakeFile(Card("100MEDIA/FILE0003.MOV"), 3000);
  std::string fifo = Card("100MEDIA/FILE0004.dat");
  // Opening a FIFO for reading blocks until a writer comes, and none does here. The copy has to
  // report it instead of hanging.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Written by hand and not through Files, so that the missing file has a size in the job, as if
  // it had vanished after the job was made.
  std::vector<TCopyFile> job = {{v1, 1000}, {Card("100MEDIA/FILE0002.MOV"), 2000}, {fifo, 0}, {v3, 3000}};
  std::string folder = Dir / "pc";
  TOutcome o = RunCopy(job, folder);
  ASSERT_TRUE(o.Done);
  // The sources' folder still exists, so each bad file gets its own message and the job goes on,
  // unlike with a pulled card.
  ASSERT_EQ(o.Errors.size(), 2u);
  EXPECT_EQ(o.Errors[0], "Cannot copy the file \"" + Card("100MEDIA/FILE0002.MOV") + "\"\nNo such file or directory");
  EXPECT_NE(o.Errors[1].find(fifo), std::string::npos) << o.Errors[1];
  EXPECT_TRUE(SameBytes(v1, folder + "/FILE0001.MOV"));
  EXPECT_TRUE(SameBytes(v3, folder + "/FILE0003.MOV"));
  EXPECT_FALSE(fs::exists(folder + "/FILE0002.MOV"));
  EXPECT_FALSE(fs::exists(folder + "/FILE0004.dat"));
  EXPECT_TRUE(Leftovers(folder).empty());
}

TEST_F(CopyThread, APulledCardStopsTheJobWithOneMessage) {
  auto v1 = MakeFile(Card("100MEDIA/FILE0001.MOV"), 3 * MiB);
  auto v2 = MakeFile(Card("100MEDIA/FILE0002.MOV"), MiB);
  auto v3 = MakeFile(Card("100MEDIA/FILE0003.MOV"), MiB);
  std::string folder = Dir / "pc";
  bool pulled = false;
  TOutcome o = RunCopy(Files({v1, v2, v3}), folder, {}, [&](std::int64_t done) {
    // The first file is 3 MiB, so the card goes while that file is still being copied. The flag is
    // touched only on the copy thread and makes the removal happen once.
    if (!pulled && done >= MiB) {
      pulled = true;
      fs::remove_all(Dir / "card");  // the open file still reads; the next ones are gone
    }
  });
  ASSERT_TRUE(o.Done);
  // Two files are missing now, but the lost folder is reported once and FILE0003 gets no message
  // of its own.
  ASSERT_EQ(o.Errors.size(), 1u);
  EXPECT_EQ(o.Errors[0].rfind("Copying stopped: the recordings' folder is gone \"" + Card("100MEDIA") + "\"", 0), 0u)
      << o.Errors[0];
  EXPECT_FALSE(fs::exists(folder + "/FILE0002.MOV"));
  EXPECT_FALSE(fs::exists(folder + "/FILE0003.MOV"));
  EXPECT_TRUE(Leftovers(folder).empty());
}

TEST_F(CopyThread, AVanishedTargetFolderStopsTheJobWithOneMessage) {
  auto v1 = MakeFile(Card("100MEDIA/FILE0001.MOV"), 2 * MiB);
  auto v2 = MakeFile(Card("100MEDIA/FILE0002.MOV"), MiB);
  auto v3 = MakeFile(Card("100MEDIA/FILE0003.MOV"), MiB);
  std::string folder = Dir / "pc";
  bool gone = false;
  TOutcome o = RunCopy(Files({v1, v2, v3}), folder, {}, [&](std::int64_t done) {
    if (!gone && done >= MiB) {
      gone = true;
      fs::remove_all(folder);
    }
  });
  ASSERT_TRUE(o.Done);
  ASSERT_EQ(o.Errors.size(), 1u);
  // The folder was given without a slash at the end; the message shows it with the one the copy
  // adds.
  EXPECT_EQ(o.Errors[0], "Copying stopped: cannot write to the folder \"" + folder + "/\"\nNo such file or directory");
  // The copy must not make the folder again for the files that follow.
  EXPECT_FALSE(fs::exists(folder));
}

// ---- targets made real in a private mount namespace ----

// Runs Body in a child with its own mount namespace and a tmpfs of TmpfsSize
// at Mount; Body returns '' or what went wrong. 77: namespaces refused.
int InNamespace(const std::string& mount, const std::string& tmpfsOptions, const std::function<std::string()>& body,
                std::string& problem) {
  // The child has its own memory, so failed checks and variables there do not reach the parent.
  // The pipe carries the body's text back.
  int pipefd[2];
  if (::pipe(pipefd) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    // The order matters: new namespace, then private mounts, then the tmpfs. Where mounts are
    // shared, a tmpfs mounted before the second step would also appear outside the child.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mount.c_str(), "tmpfs", 0, tmpfsOptions.c_str()) != 0)
      ::_exit(77);
    std::string r = body();
    (void)!::write(pipefd[1], r.data(), r.size());
    ::_exit(0);
  }
  ::close(pipefd[1]);
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) problem.append(buf, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  // The pipe is read to its end before waiting, since a child blocked on a full pipe would never
  // exit. The read ends because the parent has closed its own writing end.
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, so a crash in the body is not taken for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns from the function around it, so it fits only bodies that return a string. The text is
// built only on failure, which is what lets a caller index a list that is empty on success.
#define NS_CHECK(cond, what) \
  if (!(cond)) return std::string(what) + " (" #cond ")";

TEST_F(CopyThread, AFullDiskStopsTheJobOnceAndKeepsTheFinishedFiles) {
  // On 8 MiB the first file fits and the second does not. The third, 1 MiB, would fit again once
  // the partial second file is removed, so its absence shows that the job stopped and did not
  // merely lack room.
  auto v1 = MakeFile(Card("100MEDIA/FILE0001.MOV"), 3 * MiB);
  auto v2 = MakeFile(Card("100MEDIA/FILE0002.MOV"), 10 * MiB);
  auto v3 = MakeFile(Card("100MEDIA/FILE0003.MOV"), MiB);
  std::string mount = Dir / "small";
  fs::create_directories(mount);
  std::string problem;
  int rc = InNamespace(mount, "size=8m", [&]() -> std::string {
    // Before the start: the window's check says how much is needed.
    std::string m = CopySpaceProblem(mount, 14 * MiB);
    // Needed is the whole job, 3 + 10 + 1 = 14 MiB. This must run before the copy, while the tmpfs
    // is still empty and has its 8 MiB free.
    NS_CHECK(m.find("Needed: 14 Mb, free: 8 Mb") != std::string::npos, "space check: " + m);
    // During the copy: one message, the job stops, no temporary file.
    TOutcome o = RunCopy(Files({v1, v2, v3}), mount);
    NS_CHECK(o.Done, "done");
    NS_CHECK(o.Errors.size() == 1, "errors: " + std::to_string(o.Errors.size()));
    NS_CHECK(o.Errors[0] == "Copying stopped: cannot write to the folder \"" + mount + "/\"\nNo space left on device",
             o.Errors[0]);
    NS_CHECK(StatOf(v1) == StatOf(mount + "/FILE0001.MOV"), "first file's times");
    NS_CHECK(SameBytes(v1, mount + "/FILE0001.MOV"), "first file complete");
    NS_CHECK(!fs::exists(mount + "/FILE0002.MOV"), "no second file");
    NS_CHECK(!fs::exists(mount + "/FILE0003.MOV"), "the job stopped");
    NS_CHECK(Leftovers(mount).empty(), "leftover " + Leftovers(mount)[0]);
    return "";
  }, problem);
  if (rc == 77) GTEST_SKIP() << "no private mount namespace here (unshare or mount refused)";
  EXPECT_EQ(rc, 0);
  // The child exits with 0 even when a check in the body failed; the failure shows only in this
  // text.
  EXPECT_EQ(problem, "");
}

TEST_F(CopyThread, AReadOnlyTargetStopsTheJobOnce) {
  auto v1 = MakeFile(Card("100MEDIA/FILE0001.MOV"), MiB);
  auto v2 = MakeFile(Card("100MEDIA/FILE0002.MOV"), MiB);
  std::string mount = Dir / "ro";
  fs::create_directories(mount);
  std::string problem;
  int rc = InNamespace(mount, "size=8m", [&]() -> std::string {
    // The tmpfs is mounted writable by InNamespace and then turned read-only. A refusal comes back
    // as the word "skip", because a body cannot set the exit code.
    if (::mount(nullptr, mount.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return "skip";
    TOutcome o = RunCopy(Files({v1, v2}), mount);
    NS_CHECK(o.Done, "done");
    NS_CHECK(o.Errors.size() == 1, "errors: " + std::to_string(o.Errors.size()));
    NS_CHECK(o.Errors[0] == "Copying stopped: cannot write to the folder \"" + mount + "/\"\nRead-only file system",
             o.Errors[0]);
    NS_CHECK(fs::is_empty(mount), "nothing written");
    return "";
  }, problem);
  if (rc == 77 || problem == "skip") GTEST_SKIP() << "no private mount namespace here (unshare or mount refused)";
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(problem, "");
}

// ---- threads ----

TEST_F(CopyThread, TwoJobsAtOnce) {
  std::vector<std::string> a, b;
  for (int i = 0; i < 3; ++i) {
    a.push_back(MakeFile(Card("100MEDIA/A" + std::to_string(i) + ".MOV"), MiB + i));
    b.push_back(MakeFile(Card("101MEDIA/B" + std::to_string(i) + ".MOV"), 2 * MiB + i));
  }
  // Declared outside the block, so both hosts outlive the threads that call them.
  THost ha, hb;
  {
    TFormCopyThread ta(Files({a[0], a[1], a[2]}), Dir / "pa", ha.Callbacks());
    TFormCopyThread tb(Files({b[0], b[1], b[2]}), Dir / "pb", hb.Callbacks());
    std::pair<char, std::string> ev;
    // Read the progress the way the window's timer does, while both run.
    while (!ta.Finished() || !tb.Finished()) {
      for (auto* t : {&ta, &tb}) {
        TCopyView v = t->View();
        // View is called while the thread is changing its counters, so these limits must hold at
        // any moment, not just at the end.
        EXPECT_LE(v.FileIndex, v.FileCount);
        EXPECT_LE(v.DoneBytes, v.TotalBytes);
      }
      std::this_thread::sleep_for(1ms);
    }
    // The first event has to be 'D', so neither job asked a question or reported an error. Next
    // waits, which covers an event that arrives just after Finished turns true.
    ASSERT_TRUE(ha.Next(ev));
    EXPECT_EQ(ev.first, 'D');
    ASSERT_TRUE(hb.Next(ev));
    EXPECT_EQ(ev.first, 'D');
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(SameBytes(a[i], Dir / ("pa/A" + std::to_string(i) + ".MOV")));
    EXPECT_TRUE(SameBytes(b[i], Dir / ("pb/B" + std::to_string(i) + ".MOV")));
  }
}

TEST_F(CopyThread, PauseHoldsTheCopyAndResumeFinishesIt) {
  auto v1 = MakeFile(Card("100MEDIA/FILE0001.MOV"), 8 * MiB);
  THost host;
  std::mutex m;
  std::condition_variable cv;
  bool atFirstStep = false, pausePressed = false;
  // The first step waits until the test has pressed Pause, so the pause lands there.
  host.OnBlock = [&](std::int64_t done) {
    // The file is 8 MiB and the first step ends at 1 MiB; later steps pass straight through.
    if (done != MiB) return;
    std::unique_lock<std::mutex> l(m);
    atFirstStep = true;
    cv.notify_all();
    // Waiting releases m, so the test thread can take it and press Pause while this step stands
    // still.
    cv.wait(l, [&] { return pausePressed; });
  };
  TFormCopyThread t(Files({v1}), Dir / "pc", host.Callbacks());
  {
    std::unique_lock<std::mutex> l(m);
    ASSERT_TRUE(cv.wait_for(l, 10s, [&] { return atFirstStep; }));
    // Set before pausePressed, with m held, so the copy thread cannot leave its callback until the
    // pause is in force.
    t.SetPaused(true);
    pausePressed = true;
    cv.notify_all();
  }
  // Gives a copy that ignores the pause time to move on, which the exact count below would then
  // show.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(t.DoneBytes.load(), MiB);
  EXPECT_FALSE(t.Finished());
  t.SetPaused(false);
  std::pair<char, std::string> ev;
  ASSERT_TRUE(host.Next(ev));
  EXPECT_EQ(ev.first, 'D');
  EXPECT_EQ(t.DoneBytes.load(), 8 * MiB);
  EXPECT_TRUE(SameBytes(v1, Dir / "pc/FILE0001.MOV"));
}

TEST_F(CopyThread, StopDuringTheReplaceQuestionJoinsAtOnce) {
  auto v1 = MakeFile(Card("100MEDIA/FILE0001.MOV"), MiB);
  auto v2 = MakeFile(Card("100MEDIA/FILE0002.MOV"), MiB);
  std::string folder = Dir / "pc";
  auto old = MakeFile(folder + "/FILE0001.MOV", 10, 0600, 1400000000, 7);
  const std::string oldStat = StatOf(old);
  THost host;
  // Held by pointer so that the test decides when the destructor runs and can time it.
  auto t = std::make_unique<TFormCopyThread>(Files({v1, v2}), folder, host.Callbacks());
  std::pair<char, std::string> ev;
  ASSERT_TRUE(host.Next(ev));
  ASSERT_EQ(ev.first, 'Q');
  auto start = std::chrono::steady_clock::now();
  t.reset();  // the window closes with the question open
  // The question is never answered, so a destructor that waited for an answer would hang here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  // Closing the window counts as not replacing: the old target stays as it was and the next file
  // is not started.
  EXPECT_EQ(StatOf(old), oldStat);
  EXPECT_FALSE(fs::exists(folder + "/FILE0002.MOV"));
  EXPECT_TRUE(Leftovers(folder).empty());
}

}  // namespace
}  // namespace kamvor
