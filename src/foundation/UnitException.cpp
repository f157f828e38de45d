/*
 * Turns exceptions and fatal signals into text reports by two separate paths. For a caught
 * exception, ReportCaughtException has CurrentExceptionReport gather class, message and throw
 * site, BuildReport lay them out, and Deliver write to standard error and pass the text to the
 * sink or to TShowMesThread, which wakes the main thread. For a fault, FatalSignalHandler formats
 * into fixed buffers and uses only paths stored beforehand, so SetCrashReportFile and
 * InstallFatalHandlers must run first. Both paths share FindModule, FormatHex and the main thread
 * id; TakeCrashReport later reads back the file a fault left.
 */
#include "foundation/UnitException.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

#include "foundation/UnitExceptionThrow.h"

namespace kamvor {

namespace {

std::atomic<pid_t> MainTid{gettid()};

std::mutex SinkLock;
TReportSink& Sink() {
  static TReportSink sink;
  return sink;
}

// Keeps whole reports from interleaving; the fault handler never takes it, since the faulting
// thread may already hold it.
std::mutex StderrLock;

// The program's path, read once: the fault handler may not allocate.
char ProgramPath[4096] = "";
[[maybe_unused]] const bool ProgramPathRead = [] {
  ssize_t n = readlink("/proc/self/exe", ProgramPath, sizeof ProgramPath - 1);
  // readlink adds no terminator and returns -1 on failure, which leaves an empty path here. The
  // size passed above keeps one byte free for the zero.
  ProgramPath[n > 0 ? n : 0] = '\0';
  return true;
}();

std::string Demangle(const char* name) {
  int status = 0;
  char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = (status == 0 && d) ? d : name;
  std::free(d);
  return out;
}

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Hex digits of V, upper case, zero-padded to Width, into Out (no terminator).
int FormatHex(char* Out, std::uintptr_t V, int Width) {
  char tmp[2 * sizeof(std::uintptr_t)];
  int n = 0;
  // Digits come out lowest first and are reversed below: 0x1273 fills tmp with 3721 and yields
  // 1273. The body runs before the test, so zero still gives one digit.
  do {
    tmp[n++] = "0123456789ABCDEF"[V & 0xF];
    V >>= 4;
  } while (V && n < static_cast<int>(sizeof tmp));
  while (n < Width && n < static_cast<int>(sizeof tmp)) tmp[n++] = '0';
  for (int i = 0; i < n; ++i) Out[i] = tmp[n - 1 - i];
  return n;
}

struct TModuleAddress {
  const char* Module = nullptr;  // base name
  std::uintptr_t Offset = 0;     // from the module's load bias, as addr2line reads it
  const char* Symbol = nullptr;
};

bool FindModule(std::uintptr_t Address, TModuleAddress& Out) {
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(reinterpret_cast<void*>(Address), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) ||
      !map)
    return false;
  // The loader leaves the main program's name empty, so its path comes from ProgramPath.
  const char* path = (map->l_name && map->l_name[0]) ? map->l_name : ProgramPath;
  Out.Module = BaseName(path);
  // With a load bias of 0x5563A9D1B000, address 0x5563A9D1C273 gives offset 0x1273.
  Out.Offset = Address - static_cast<std::uintptr_t>(map->l_addr);
  Out.Symbol = info.dli_sname;
  return true;
}

std::string ReplaceAt(std::string s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (char c : s) {
    if (c == '@')
      out += " @ ";
    else
      out += c;
  }
  return out;
}

// Rethrows the exception in flight to find its type, so callers must first know there is one: a
// bare throw with none in flight ends in std::terminate. Types not derived from std::exception
// give an empty message.
std::string CurrentMessage() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return {};
}

void Deliver(const std::string& Text) {
  {
    std::lock_guard<std::mutex> lock(StderrLock);
    std::fprintf(stderr, "%s\n", Text.c_str());
    std::fflush(stderr);
  }
  TReportSink sink;
  {
    std::lock_guard<std::mutex> lock(SinkLock);
    // Copied so that the sink runs with SinkLock released; a sink that calls SetReportSink would
    // otherwise deadlock.
    sink = Sink();
  }
  if (sink)
    sink(Text);
  else
    ShowMesThread().PostMessageText(Text);
}

}  // namespace

// ---- classes and threads ---------------------------------------------------------

void SetMainThread() { MainTid = gettid(); }
pid_t MainThreadId() { return MainTid.load(); }

std::string ThreadLabel() {
  pid_t tid = gettid();
  if (tid == MainTid.load()) return "main";
  return std::to_string(tid);
}

std::string CurrentExceptionClassName() {
  try {
    throw;
  } catch (const Exception& e) {
    return e.ClassName();
  } catch (...) {
    if (auto* t = abi::__cxa_current_exception_type()) return Demangle(t->name());
  }
  return "";
}

bool IsIgnoredExceptionClass(const std::string& ClassName) {
  static const char* const ignored[] = {"EOleException",       "ERegistryException",
                                        "EConvertError",       "EStringListError",
                                        "EDecompressionError", "EDirectShowException"};
  for (const char* name : ignored)
    if (ClassName == name) return true;
  return ClassName.rfind("EId", 0) == 0;
}

// ---- stacks and addresses ------------------------------------------------------------

std::string DescribeAddress(std::uintptr_t Address) {
  char hex[2 * sizeof(std::uintptr_t) + 1];
  hex[FormatHex(hex, Address, 16)] = '\0';
  std::string out = std::string(" ") + hex;
  TModuleAddress m;
  if (FindModule(Address, m)) {
    char off[2 * sizeof(std::uintptr_t) + 1];
    off[FormatHex(off, m.Offset, 1)] = '\0';
    out += std::string(" (") + m.Module + "+0x" + off;
    if (m.Symbol) out += " " + Demangle(m.Symbol);
    out += ")";
  } else {
    out += std::string("@") + ProgramPath;
  }
  return out;
}

std::vector<std::uintptr_t> CaptureCallStack(int Skip) {
  void* frames[MaxStackFrames + 64];
  const int skip = std::max(Skip, 0) + 1;
  // One extra frame is asked for per skipped one: Skip 0 gives skip 1 and want 28, leaving 27
  // after the loop drops the first.
  const int want = std::min<int>(MaxStackFrames + skip, static_cast<int>(std::size(frames)));
  const int n = backtrace(frames, want);
  std::vector<std::uintptr_t> out;
  for (int i = skip; i < n; ++i)
    out.push_back(reinterpret_cast<std::uintptr_t>(frames[i]) - 1);  // inside the call
  return out;
}

namespace {

std::string StackLines(const std::vector<std::uintptr_t>& Frames, const TAddressDescriber& Describe) {
  std::string text;
  int shown = 0;
  for (std::uintptr_t f : Frames) {
    if (shown == MaxStackFrames) break;
    ++shown;
    // Captured frames have had 1 subtracted, so a null return address arrives as the highest value
    // and is dropped by the second test.
    if (f <= 8 || f >= ~std::uintptr_t{0} - 7) continue;  // within 8 of zero
    text += "\n <> " + Describe(f);
  }
  return text;
}

}  // namespace

std::string CallStackText(std::uintptr_t Addr, const std::vector<std::uintptr_t>& Frames,
                          const TAddressDescriber& Describe) {
  std::string text;
  if (Addr) text = " => " + Describe(Addr);
  return ReplaceAt(text + StackLines(Frames, Describe));
}

std::string CallStackText(int Skip, std::uintptr_t Addr) {
  return CallStackText(Addr, CaptureCallStack(Skip + 1));
}

std::string BuildReport(const TReportParts& Parts, const TAddressDescriber& Describe) {
  std::string head;
  if (Parts.HasObject) head = Parts.ClassName + ", " + Parts.Message + "\n";
  head += "Thread: " + Parts.ThreadLabel + ":\n";
  std::string stack = " => " + Describe(Parts.ExceptionAddress) + StackLines(Parts.Frames, Describe);
  return head + "Exception callstack\n" + ReplaceAt(std::move(stack));
}

bool CurrentThrowSite(std::uintptr_t& Address, std::vector<std::uintptr_t>& Frames) {
  std::exception_ptr current = std::current_exception();
  if (!current) return false;
  // libstdc++'s exception_ptr is the address of the thrown object.
  static_assert(sizeof(std::exception_ptr) == sizeof(void*));
  const void* object = nullptr;
  std::memcpy(&object, static_cast<const void*>(&current), sizeof object);
  const detail::TThrowRing& ring = detail::ThrowRing();
  // Walks back from the newest record: with Next at 0, k = 1 reads the last slot. Newest first
  // matters because a later throw can reuse the address of a destroyed object, and an older record
  // would then name the wrong site.
  for (unsigned k = 1; k <= detail::ThrowRingSize; ++k) {
    const detail::TThrowRecord& rec = ring.Items[(ring.Next + detail::ThrowRingSize - k) % detail::ThrowRingSize];
    if (!object || rec.Object != object) continue;
    const int site = detail::ThrowSiteFrame(rec);
    if (site >= rec.Count) continue;
    Address = reinterpret_cast<std::uintptr_t>(rec.Frames[site]) - 1;
    Frames.clear();
    for (int i = site + 1; i < rec.Count; ++i) Frames.push_back(reinterpret_cast<std::uintptr_t>(rec.Frames[i]) - 1);
    return true;
  }
  return false;
}

std::string CurrentExceptionMessage() {
  if (!std::current_exception()) return {};
  return CurrentMessage();
}

std::string CurrentExceptionReport(int Skip, bool ApplyIgnoreList) {
  TReportParts parts;
  parts.ThreadLabel = ThreadLabel();
  if (std::current_exception()) {
    parts.HasObject = true;
    parts.ClassName = CurrentExceptionClassName();
    if (ApplyIgnoreList && IsIgnoredExceptionClass(parts.ClassName)) return {};
    parts.Message = CurrentMessage();
    if (CurrentThrowSite(parts.ExceptionAddress, parts.Frames)) return BuildReport(parts);
  }
  // Not recorded (thrown on another thread, or no exception): the catch site.
  std::vector<std::uintptr_t> frames = CaptureCallStack(Skip + 1);
  if (!frames.empty()) {
    // The innermost captured frame takes the place of the throw address and is then removed, so it
    // is not listed twice.
    parts.ExceptionAddress = frames.front();
    frames.erase(frames.begin());
  }
  parts.Frames = std::move(frames);
  return BuildReport(parts);
}

void ReportCaughtException() {
  try {
    std::string text = CurrentExceptionReport(1);
    if (!text.empty()) Deliver(text);
  } catch (...) {
    // A report never raises.
  }
}

TReportSink SetReportSink(TReportSink NewSink) {
  std::lock_guard<std::mutex> lock(SinkLock);
  TReportSink old = std::move(Sink());
  Sink() = std::move(NewSink);
  return old;
}

// ---- the pending report ------------------------------------------------------------

void TShowMesThread::PostMessageText(const std::string& Text) {
  std::unique_lock<std::mutex> lock(Lock_);
  PendingText_ = Text;
  if (!PendingText_.empty()) WakeLocked(lock);
}

// Call with Lock held. It may return with the lock released, so callers touch no guarded member
// afterwards. WakePending_ folds several posts into one wake-up until ShowPendingText runs.
void TShowMesThread::WakeLocked(std::unique_lock<std::mutex>& Lock) {
  // While a box is open its loop picks the newest text up when the box closes.
  if (WakePending_ || Showing_ || !Wakeup_) return;
  WakePending_ = true;
  TWakeup wakeup = Wakeup_;
  // Released first because a wake-up may call ShowPendingText directly, and that locks the same
  // mutex.
  Lock.unlock();
  wakeup();
}

void TShowMesThread::ShowPendingText() {
  std::unique_lock<std::mutex> lock(Lock_);
  WakePending_ = false;
  if (Showing_) return;
  Showing_ = true;
  while (!PendingText_.empty() && Presenter_) {
    std::string text = std::move(PendingText_);
    PendingText_.clear();
    TPresenter presenter = Presenter_;
    lock.unlock();  // never held while the box is open
    try {
      presenter(text);
    } catch (...) {
      // A failing box must not bring reporting down with it.
    }
    lock.lock();
  }
  // Reset under the same lock as the loop's test: while a presenter is set, a report posted before
  // this point is seen by the loop, and one posted after it finds Showing_ false and asks for a
  // wake-up.
  Showing_ = false;
}

std::string TShowMesThread::TakePendingText() {
  std::lock_guard<std::mutex> lock(Lock_);
  std::string text = std::move(PendingText_);
  PendingText_.clear();
  return text;
}

std::string TShowMesThread::PendingText() const {
  std::lock_guard<std::mutex> lock(Lock_);
  return PendingText_;
}

bool TShowMesThread::Showing() const {
  std::lock_guard<std::mutex> lock(Lock_);
  return Showing_;
}

void TShowMesThread::SetPresenter(TPresenter Presenter) {
  std::lock_guard<std::mutex> lock(Lock_);
  Presenter_ = std::move(Presenter);
}

void TShowMesThread::SetWakeup(TWakeup Wakeup) {
  std::unique_lock<std::mutex> lock(Lock_);
  Wakeup_ = std::move(Wakeup);
  // A wake-up asked of the previous function may never arrive, so it must not hold back the new
  // one.
  WakePending_ = false;
  if (!PendingText_.empty()) WakeLocked(lock);
}

// A box already open stays open; when its presenter returns, the loop in ShowPendingText finds no
// presenter and ends.
void TShowMesThread::Stop() {
  std::lock_guard<std::mutex> lock(Lock_);
  Presenter_ = nullptr;
  Wakeup_ = nullptr;
  PendingText_.clear();
  WakePending_ = false;
}

TShowMesThread& ShowMesThread() {
  static TShowMesThread* instance = new TShowMesThread;  // outlives every thread's last report
  return *instance;
}

// ---- fatal faults ----------------------------------------------------------------------

namespace {

// The crash report's file and the temporary it is written to, set before any
// fault: the handler may not allocate. The descriptor is open only inside the handler.
char CrashFile[4096] = "";
char CrashTemp[4096 + 8] = "";
int CrashFd = -1;

// Continues after a short write and retries on EINTR; on another error, or when zero bytes are
// written, the rest is dropped so the handler cannot loop forever.
void WriteTo(int Fd, const char* s, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(Fd, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    n -= static_cast<std::size_t>(w);
  }
}

void WriteAll(const char* s, std::size_t n) {
  WriteTo(STDERR_FILENO, s, n);
  if (CrashFd >= 0) WriteTo(CrashFd, s, n);
}
void WriteStr(const char* s) { WriteAll(s, std::strlen(s)); }

// Async-signal-safe form of a stack line.
void WriteAddressLine(const char* Prefix, std::uintptr_t Address) {
  char buf[128];
  WriteStr(Prefix);
  buf[0] = ' ';
  WriteAll(buf, 1 + FormatHex(buf + 1, Address, 16));
  TModuleAddress m;
  if (FindModule(Address, m)) {
    WriteStr(" (");
    WriteStr(m.Module);
    WriteStr("+0x");
    WriteAll(buf, FormatHex(buf, m.Offset, 1));
    WriteStr(")");
  } else {
    WriteStr(" @ ");
    WriteStr(ProgramPath);
  }
}

void FatalSignalHandler(int Signal, siginfo_t*, void* Context) {
  char buf[32];
  const int savedErrno = errno;
  // A desktop user sees no standard error: the report also goes to a file that
  // the next start shows. Renamed into place only when complete.
  if (CrashTemp[0]) CrashFd = open(CrashTemp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  WriteStr("Thread: ");
  pid_t tid = gettid();
  if (tid == MainTid.load()) {
    WriteStr("main");
  } else {
    int n = 0;
    char digits[16];
    do {
      digits[n++] = static_cast<char>('0' + tid % 10);
      tid /= 10;
    } while (tid > 0 && n < 16);
    for (int i = 0; i < n; ++i) buf[i] = digits[n - 1 - i];
    WriteAll(buf, static_cast<std::size_t>(n));
  }
  WriteStr(":\nException callstack\n");

  std::uintptr_t faultIp = 0;
#if defined(__x86_64__)
  if (Context) faultIp = static_cast<std::uintptr_t>(static_cast<ucontext_t*>(Context)->uc_mcontext.gregs[REG_RIP]);
#endif
  void* frames[MaxStackFrames + 8];
  int n = backtrace(frames, static_cast<int>(std::size(frames)));
  int first = 1;  // past this handler
  // Frames up to the faulting instruction belong to the handler and signal delivery. The match is
  // exact because that frame holds the interrupted address itself, not a return address; the
  // listing starts after it since the => line already shows it. With no match only the handler's
  // own frame is skipped.
  for (int i = 0; i < n; ++i) {
    if (reinterpret_cast<std::uintptr_t>(frames[i]) == faultIp) {
      first = i + 1;
      break;
    }
  }
  WriteAddressLine(" => ", faultIp);
  for (int i = first, shown = 0; i < n && shown < MaxStackFrames; ++i, ++shown) {
    WriteStr("\n");
    WriteAddressLine(" <> ", reinterpret_cast<std::uintptr_t>(frames[i]) - 1);
  }
  WriteStr("\n");
  if (CrashFd >= 0) {
    // Flushed before the rename; if that fails, the temporary stays and CrashFile is left as it
    // was.
    const bool ok = fsync(CrashFd) == 0;
    close(CrashFd);
    CrashFd = -1;
    if (ok) rename(CrashTemp, CrashFile);
  }
  errno = savedErrno;

  // End the process with the signal's own default action.
  signal(Signal, SIG_DFL);
  // The signal is blocked while its handler runs, so this one stays pending and takes effect once
  // the handler returns.
  raise(Signal);
}

std::terminate_handler PreviousTerminate = nullptr;

// Reports the exception that led here, then runs the handler installed before this one; abort
// covers one that is missing or returns. An ignored class gives an empty report, so nothing is
// printed for it here.
void TerminateHandler() {
  try {
    std::string text = CurrentExceptionReport(1);
    if (!text.empty()) {
      std::lock_guard<std::mutex> lock(StderrLock);
      std::fprintf(stderr, "%s\n", text.c_str());
    }
  } catch (...) {
  }
  if (PreviousTerminate) PreviousTerminate();
  std::abort();
}

}  // namespace

void InstallThreadAltStack() {
  struct TAltStack {
    std::vector<char> Memory = std::vector<char>(1 << 16);
    TAltStack() {
      stack_t ss{};
      ss.ss_sp = Memory.data();
      ss.ss_size = Memory.size();
      sigaltstack(&ss, nullptr);
    }
    // This body runs before Memory is freed, so the kernel stops using the buffer first.
    ~TAltStack() {
      stack_t ss{};
      ss.ss_flags = SS_DISABLE;
      sigaltstack(&ss, nullptr);
    }
  };
  static thread_local TAltStack stack;
  (void)stack;
}

void SetCrashReportFile(const std::string& Path) {
  // A path of 4095 bytes is the longest accepted; with .part and the zero it takes 4101 of
  // CrashTemp's 4104 bytes. A longer one turns the file off rather than being cut.
  if (Path.empty() || Path.size() >= sizeof CrashFile) {
    CrashFile[0] = CrashTemp[0] = '\0';
    return;
  }
  std::memcpy(CrashFile, Path.c_str(), Path.size() + 1);
  std::memcpy(CrashTemp, Path.c_str(), Path.size());
  std::memcpy(CrashTemp + Path.size(), ".part", 6);
}

std::string TakeCrashReport(const std::string& Path) {
  std::string text;
  // O_NONBLOCK keeps open from waiting for a writer if Path is a FIFO; the regular-file test below
  // then skips reading it.
  const int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return text;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buf[4096];
    for (ssize_t r; text.size() < (1u << 20) && (r = read(fd, buf, sizeof buf)) != 0;) {
      if (r < 0) {
        if (errno == EINTR) continue;
        break;
      }
      text.append(buf, static_cast<std::size_t>(r));
    }
  }
  close(fd);
  // Shown once: the next start finds none.
  unlink(Path.c_str());
  return text;
}

void InstallFatalHandlers() {
  // backtrace loads its unwinder on first use; do that now, not inside a fault.
  void* warm[2];
  backtrace(warm, 2);

  InstallThreadAltStack();

  struct sigaction sa {};
  sa.sa_sigaction = FatalSignalHandler;
  // SA_ONSTACK runs the handler on the alternate stack, without which a stack overflow would leave
  // it no room. A thread with no alternate stack runs it on its ordinary one.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGSEGV, SIGFPE, SIGBUS, SIGILL}) sigaction(s, &sa, nullptr);

  std::terminate_handler old = std::set_terminate(TerminateHandler);
  // On a second call set_terminate returns TerminateHandler itself; storing that would make it
  // call itself without end.
  if (old != TerminateHandler) PreviousTerminate = old;
}

}  // namespace kamvor
