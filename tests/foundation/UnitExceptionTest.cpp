/*
 * Tests the path of an error report from the throw to the text a user sees. The first group builds
 * report texts from given parts and checks how addresses are described; the next throws real
 * exceptions, calls ReportCaughtException in the handler and reads the text from a captured sink,
 * with addr2line as an independent check of the throw site. The slot tests drive a local
 * TShowMesThread through post, wakeup, show and stop. The death tests install the fatal handlers
 * in a child process, let it crash, and match what it wrote to stderr or left in a file.
 */
#include "foundation/UnitException.h"

#include <gtest/gtest.h>

#include <fstream>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "foundation/UnitUtils.h"

namespace kamvor {

// A child of an ignored class whose own name is not on the ignore list; it shows that ignoring
// goes by name and not by inheritance.
KAMVOR_EXCEPTION_CLASS(EMyConvertError, EConvertError)

// Not in an anonymous namespace and never inlined: addr2line must name it.
[[gnu::noinline]] void thrower_for_test(const char* message) {
  asm volatile("");
  throw std::runtime_error(message);
}

namespace {

// Splits at line feeds. A final line feed adds no empty entry, and an empty text gives an empty
// vector, so callers must know there is a report before they index the result.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Collects the reports of one test.
class ReportCapture {
 public:
  ReportCapture() {
    old_ = SetReportSink([this](const std::string& text) {
      std::lock_guard<std::mutex> lock(m_);
      reports_.push_back(text);
    });
  }
  // The sink's lambda holds this, so the former sink goes back before the members it uses are
  // destroyed.
  ~ReportCapture() { SetReportSink(old_); }
  std::vector<std::string> Reports() {
    std::lock_guard<std::mutex> lock(m_);
    return reports_;
  }

 private:
  std::mutex m_;
  std::vector<std::string> reports_;
  TReportSink old_;
};

// Returns what the command wrote to its standard output. A failed popen gives an empty string,
// which then fails the caller's comparison.
std::string Run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// The function addr2line names for the module offset in an address text.
std::string Addr2LineFunction(const std::string& addressLine) {
  std::smatch m;
  // Group 1 is the module name, group 2 the hex offset: "(UnitExceptionTest+0x1A2B" gives
  // "UnitExceptionTest" and "1A2B".
  if (!std::regex_search(addressLine, m, std::regex(R"(\(([^+ ]+)\+0x([0-9A-F]+))"))) return "(no offset)";
  // An offset into another module means nothing in this executable, so the module's name is
  // returned in brackets and shows up in the failed comparison.
  if (m[1] != std::filesystem::path(SelfPath()).filename().string()) return "(module " + m[1].str() + ")";
  std::string out = Run("addr2line -f -C -e '" + SelfPath() + "' 0x" + m[2].str());
  // With -f the function name comes first and the source position on the next line; only the name
  // is kept.
  return out.substr(0, out.find('\n'));
}

// Stands in for DescribeAddress so that the expected texts do not depend on where code is loaded:
// 0x402000 gives " 00402000". 0xDEAD plays an address outside every module, written with "@" and
// no spaces; the report is expected to put a blank on each side of it.
std::string FakeDescribe(std::uintptr_t a) {
  if (a == 0xDEAD) return " 0000DEAD@/opt/kamvor/kamvor-viewer";
  char buf[32];
  std::snprintf(buf, sizeof buf, " %08lX", static_cast<unsigned long>(a));
  return buf;
}

TEST(ReportText, LayoutFromParts) {
  struct Case {
    const char* name;
    TReportParts parts;
    std::string expected;
  };
  std::vector<std::uintptr_t> many;
  for (std::uintptr_t i = 0; i < 30; ++i) many.push_back(0x1000 + i);
  std::string manyLines;
  // 30 frames go in, and only the first 27 are expected back, 0x1000 to 0x101A.
  for (std::uintptr_t i = 0; i < 27; ++i) manyLines += "\n <> " + FakeDescribe(0x1000 + i);

  // In the case with frames near zero, 0 and 8 are dropped while 9 stays, so the cut lies directly
  // above 8. An empty message still leaves the comma and blank after the class name, as in "int,
  // ".
  const std::vector<Case> cases = {
      {"class line, main thread",
       {true, "EFOpenError", "Cannot open file \"a\"", "main", 0x401000, {0x402000, 0x403000}},
       "EFOpenError, Cannot open file \"a\"\nThread: main:\nException callstack\n =>  00401000\n <>  00402000\n"
       " <>  00403000"},
      {"no object: from the thread line on",
       {false, "", "", "4242", 0x401000, {}},
       "Thread: 4242:\nException callstack\n =>  00401000"},
      {"frames near zero skipped",
       {true, "int", "", "main", 0x10, {0, 8, 9, 0x500}},
       "int, \nThread: main:\nException callstack\n =>  00000010\n <>  00000009\n <>  00000500"},
      {"at most 27 frames", {false, "", "", "main", 0x1, many},
       "Thread: main:\nException callstack\n =>  00000001" + manyLines},
      {"outside every module: ' @ ' and the program path",
       {false, "", "", "main", 0xDEAD, {0xDEAD}},
       "Thread: main:\nException callstack\n =>  0000DEAD @ /opt/kamvor/kamvor-viewer\n <>  0000DEAD @ "
       "/opt/kamvor/kamvor-viewer"},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildReport(c.parts, FakeDescribe), c.expected) << c.name;

  EXPECT_EQ(CallStackText(0x20, {0x30, 0x2}, FakeDescribe), " =>  00000020\n <>  00000030");
  // A zero first address gives no " => " line, yet the line feed before the first frame remains.
  EXPECT_EQ(CallStackText(0, {0x30}, FakeDescribe), "\n <>  00000030");
}

TEST(ReportText, RealAddressText) {
  // Inside the test program: 16 digits, module and offset.
  const auto here = reinterpret_cast<std::uintptr_t>(&thrower_for_test);
  std::string text = DescribeAddress(here);
  EXPECT_TRUE(std::regex_match(text, std::regex(R"( [0-9A-F]{16} \(UnitExceptionTest\+0x[0-9A-F]+.*\))"))) << text;
  EXPECT_EQ(Addr2LineFunction(text), "kamvor::thrower_for_test(char const*)");
  // A heap address lies in no module.
  auto heap = std::make_unique<int>(1);
  text = DescribeAddress(reinterpret_cast<std::uintptr_t>(heap.get()));
  // One blank and 16 hex digits make 17 characters; what follows is "@" and the program path, with
  // no module or offset.
  EXPECT_EQ(text.substr(17), "@" + SelfPath()) << text;
}

TEST(IgnoreList, ExactNamesAndTheEIdPrefix) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"EOleException", true},       {"ERegistryException", true},  {"EConvertError", true},
      {"EStringListError", true},    {"EDecompressionError", true}, {"EDirectShowException", true},
      {"EIdSocketError", true},      {"EIdHTTPProtocolException", true},
      {"EMyConvertError", false},    {"EFOpenError", false},        {"std::runtime_error", false},
      {"eidsocketerror", false},     {"", false},                   {"EConvertError2", false},
  };
  // Names match whole and with their case: "EConvertError2" and "eidsocketerror" are both
  // reported. Only the "EId" start matches as a prefix.
  for (const auto& [name, ignored] : cases) EXPECT_EQ(IsIgnoredExceptionClass(name), ignored) << name;
}

TEST(Report, IgnoredClassesShowNothingButTheirChildrenDo) {
  ReportCapture capture;
  try {
    throw EConvertError("'abc' is not a valid integer value");
  } catch (...) {
    ReportCaughtException();
  }
  try {
    throw EDirectShowException("pipeline failed");
  } catch (...) {
    ReportCaughtException();
  }
  EXPECT_TRUE(capture.Reports().empty());
  try {
    throw EMyConvertError("derived");
  } catch (...) {
    ReportCaughtException();
  }
  ASSERT_EQ(capture.Reports().size(), 1u);
  EXPECT_EQ(Lines(capture.Reports()[0])[0], "EMyConvertError, derived");
}

TEST(Report, RealThrowInAWorkerThread) {
  ReportCapture capture;
  // Holds the kernel's thread id, the number expected in the thread line of a worker; the main
  // thread is written as "main".
  std::atomic<pid_t> workerTid{0};
  std::thread worker([&] {
    workerTid = gettid();
    try {
      thrower_for_test("boom");
    } catch (...) {
      ReportCaughtException();
    }
  });
  worker.join();
  ASSERT_EQ(capture.Reports().size(), 1u);
  auto lines = Lines(capture.Reports()[0]);
  ASSERT_GE(lines.size(), 5u) << capture.Reports()[0];
  EXPECT_EQ(lines[0], "std::runtime_error, boom");
  EXPECT_EQ(lines[1], "Thread: " + std::to_string(workerTid.load()) + ":");
  EXPECT_EQ(lines[2], "Exception callstack");
  EXPECT_EQ(lines[3].substr(0, 5), " =>  ");
  // The throw site, not the catch: an independent tool names the thrower.
  EXPECT_EQ(Addr2LineFunction(lines[3]), "kamvor::thrower_for_test(char const*)");
  EXPECT_EQ(lines[4].substr(0, 5), " <>  ");
  // Four lines come before the further frames: class, thread, heading and the " => " line.
  EXPECT_LE(lines.size(), 4u + MaxStackFrames);
}

TEST(Report, MainThreadAndRethrowKeepTheThrowSite) {
  ReportCapture capture;
  try {
    try {
      thrower_for_test("again");
    } catch (...) {
      try {
        throw std::logic_error("inner, handled");  // another throw in between
      } catch (const std::logic_error&) {
      }
      // Throws the same object again. A record of just the latest throw would now point at the
      // inner logic_error, so this checks that the stack stays tied to its own exception.
      throw;
    }
  } catch (...) {
    ReportCaughtException();
  }
  ASSERT_EQ(capture.Reports().size(), 1u);
  auto lines = Lines(capture.Reports()[0]);
  EXPECT_EQ(lines[0], "std::runtime_error, again");
  EXPECT_EQ(lines[1], "Thread: main:");
  EXPECT_EQ(Addr2LineFunction(lines[3]), "kamvor::thrower_for_test(char const*)");
}

TEST(Report, ThrowsInsideTheStandardLibraryAreRecorded) {
  ReportCapture capture;
  try {
    std::vector<int> v;
    (void)v.at(3);
  } catch (...) {
    ReportCaughtException();
  }
  ASSERT_EQ(capture.Reports().size(), 1u);
  auto lines = Lines(capture.Reports()[0]);
  EXPECT_EQ(lines[0].rfind("std::out_of_range, ", 0), 0u) << lines[0];
  // The throw statement for at() sits inside the shared library, so the first address lies there
  // and not in the test program.
  EXPECT_NE(lines[3].find("(libstdc++.so"), std::string::npos) << lines[3];
}

TEST(Report, OddThrownObjectsAndNoException) {
  ReportCapture capture;
  try {
    throw 42;
  } catch (...) {
    ReportCaughtException();
  }
  ReportCaughtException();  // outside any catch: from the thread line on
  auto reports = capture.Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(Lines(reports[0])[0], "int, ");
  EXPECT_EQ(Lines(reports[1])[0], "Thread: main:");
  EXPECT_EQ(Lines(reports[1])[1], "Exception callstack");
}

TEST(Report, FileErrorOfAHelper) {
  ReportCapture capture;
  std::string dir = std::filesystem::temp_directory_path().string();
  // A folder exists but cannot be read as a file: the caller gets an empty text and one report is
  // made.
  EXPECT_EQ(ReadFileText(dir), "");
  ASSERT_EQ(capture.Reports().size(), 1u);
  auto lines = Lines(capture.Reports()[0]);
  EXPECT_EQ(lines[0].rfind("EFOpenError, ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(dir), std::string::npos);
  EXPECT_EQ(lines[1], "Thread: main:");
  // A missing file is an ordinary case: no report.
  EXPECT_EQ(ReadFileText(dir + "/kamvor-no-such-file"), "");
  EXPECT_EQ(capture.Reports().size(), 1u);
}

TEST(Report, DefaultSinkKeepsTheNewestPending) {
  // The slot is shared by the whole process and may hold an earlier test's text, so it is emptied
  // first. No ReportCapture is used here, because the default sink is what fills this slot.
  ShowMesThread().TakePendingText();
  try {
    thrower_for_test("first");
  } catch (...) {
    ReportCaughtException();
  }
  try {
    thrower_for_test("second");
  } catch (...) {
    ReportCaughtException();
  }
  std::string pending = ShowMesThread().TakePendingText();
  EXPECT_EQ(Lines(pending)[0], "std::runtime_error, second");
}

// ---- the pending text ---------------------------------------------------------

TEST(PendingText, ThreeQuickPostsShowOneBoxWithTheNewest) {
  TShowMesThread slot;
  std::vector<std::string> shown;
  int wakeups = 0;
  slot.SetPresenter([&](const std::string& t) { shown.push_back(t); });
  slot.SetWakeup([&] { ++wakeups; });
  slot.PostMessageText("one");
  slot.PostMessageText("two");
  slot.PostMessageText("three");
  EXPECT_EQ(wakeups, 1);  // one queued call to the main thread
  slot.ShowPendingText();
  EXPECT_EQ(shown, std::vector<std::string>{"three"});
  slot.ShowPendingText();  // nothing left
  EXPECT_EQ(shown.size(), 1u);
  slot.PostMessageText("four");
  // Showing emptied the slot, so the next post asks for a wakeup again: one for each time the slot
  // fills, not one for each post.
  EXPECT_EQ(wakeups, 2);
}

TEST(PendingText, NoSecondBoxWhileOneIsOpen) {
  TShowMesThread slot;
  std::vector<std::string> shown;
  int depth = 0, maxDepth = 0;
  slot.SetWakeup([] {});
  slot.SetPresenter([&](const std::string& t) {
    maxDepth = std::max(maxDepth, ++depth);
    shown.push_back(t);
    if (t == "first") {
      // Reports arrive while the box's own event loop runs queued calls.
      slot.PostMessageText("second");
      slot.PostMessageText("third");
      // The nested call returns without presenting anything. The outer ShowPendingText finds the
      // waiting text when the presenter returns and shows "third" itself.
      slot.ShowPendingText();
      EXPECT_TRUE(slot.Showing());
    }
    --depth;
  });
  slot.PostMessageText("first");
  slot.ShowPendingText();
  EXPECT_EQ(maxDepth, 1);
  EXPECT_EQ(shown, (std::vector<std::string>{"first", "third"}));
  EXPECT_FALSE(slot.Showing());
}

TEST(PendingText, ReportsBeforeTheGuiStayPending) {
  TShowMesThread slot;
  slot.PostMessageText("at start-up");
  int wakeups = 0;
  std::vector<std::string> shown;
  slot.SetPresenter([&](const std::string& t) { shown.push_back(t); });
  slot.SetWakeup([&] { ++wakeups; });
  // Nothing was posted after SetWakeup, so setting it must itself fire for a text that is already
  // waiting; otherwise a start-up report would sit there until the next post.
  EXPECT_EQ(wakeups, 1);
  slot.ShowPendingText();
  EXPECT_EQ(shown, std::vector<std::string>{"at start-up"});
  slot.PostMessageText("late");
  slot.Stop();  // at exit a pending report is not shown
  slot.ShowPendingText();
  EXPECT_EQ(shown.size(), 1u);
  // Stop does not merely hold the text back: nothing is pending afterwards.
  EXPECT_EQ(slot.PendingText(), "");
}

// ---- fatal faults -----------------------------------------------------------------

[[gnu::noinline, gnu::no_sanitize("address", "undefined")]] void fault_for_test() {
  // Being volatile, the address is unknown to the optimiser, which could otherwise turn a store to
  // a constant bad address into something else than a memory fault.
  static volatile std::uintptr_t address = 16;  // no page is mapped there
  *reinterpret_cast<volatile int*>(address) = 1;
}

TEST(FatalFaultDeathTest, SegvInAWorkerThreadIsReportedAndEnds) {
  // In this style the child starts the test program afresh and runs this test up to the death
  // statement, instead of going on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The handlers are installed inside the statement, so they exist only in the child and not in
  // the process that runs the other tests.
  EXPECT_DEATH(
      {
        InstallFatalHandlers();
        std::thread([] { fault_for_test(); }).join();
      },
      "Thread: [0-9]+:\nException callstack\n =>  [0-9A-F]{16} \\(UnitExceptionTest\\+0x[0-9A-F]+\\)\n <> ");
}

volatile int recursion_limit = 1 << 30;  // far beyond any stack

// The pad makes each frame at least 1 KiB, so an 8 MiB stack is gone before depth 8192. Reading
// pad[0] after the call keeps this from being a tail call, which could run in one frame without
// end.
[[gnu::noinline]] int recurse_for_test(int depth) {
  if (depth > recursion_limit) return 0;
  volatile char pad[1024];
  pad[0] = static_cast<char>(depth);
  return recurse_for_test(depth + 1) + pad[0];
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(FatalFaultDeathTest, StackOverflowOfAWorkerThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        InstallFatalHandlers();
        std::thread([] {
          // A handler cannot run on a stack that is used up, and an alternate signal stack belongs
          // to a single thread, so the call is made in the worker itself.
          InstallThreadAltStack();
          recurse_for_test(0);
        }).join();
      },
      "Thread: [0-9]+:\nException callstack\n => ");
}
#endif

TEST(FatalFaultDeathTest, OtherProcessorSignalsOnTheMainThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGFPE, SIGBUS, SIGILL}) {
    // The child must die of the same signal after its report; a handler that ended the process
    // with an exit code would fail here.
    EXPECT_EXIT(
        {
          InstallFatalHandlers();
          raise(sig);
        },
        ::testing::KilledBySignal(sig), "Thread: main:\nException callstack\n => ")
        << sig;
  }
}

TEST(FatalFaultDeathTest, TheReportIsLeftInAFileForTheNextStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Relative to the test's working folder: the death test's child runs anew.
  const std::string path = "crash-report-test.txt";
  // Clears what a broken-off run may have left. The child repeats these lines before it faults,
  // which does no harm, as the report is written later.
  std::remove(path.c_str());
  std::remove((path + ".part").c_str());
  EXPECT_EQ(TakeCrashReport(path), "") << "none before a fault";
  EXPECT_DEATH(
      {
        SetCrashReportFile(path);
        InstallFatalHandlers();
        fault_for_test();
      },
      "Thread: main:\nException callstack\n => ");
  const std::string report = TakeCrashReport(path);
  EXPECT_EQ(report.rfind("Thread: main:\nException callstack\n => ", 0), 0u) << report;
  EXPECT_NE(report.find("(UnitExceptionTest+0x"), std::string::npos) << report;
  EXPECT_EQ(report.back(), '\n') << "complete";
  EXPECT_EQ(TakeCrashReport(path), "") << "shown once";
  EXPECT_FALSE(std::ifstream(path + ".part").good()) << "no temporary left";
}

TEST(FatalFaultDeathTest, ExceptionEscapingAThreadBody) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An exception that leaves a thread's function ends in std::terminate, not in a processor fault.
  // The object is still known there, so this report starts with the class line, unlike those for
  // signals.
  EXPECT_DEATH(
      {
        InstallFatalHandlers();
        std::thread([] { thrower_for_test("escaped"); }).join();
      },
      "std::runtime_error, escaped\nThread: [0-9]+:\nException callstack\n => ");
}

}  // namespace
}  // namespace kamvor
