// Exception classes of the program and the report of caught exceptions.
//
// Failures are exceptions; helpers and background work catch them, report them
// through ReportCaughtException() and go on with a neutral result. A report
// names the class and message, the thread and the call stack of the throw; it
// is echoed to standard error and handed to the report sink, which by default
// keeps the newest one pending for the main thread to show (ShowMesThread()).
//
// Addresses are printed as " 00005563A9D1C273 (module+0x1273 symbol)"; the
// offset is what `addr2line -f -C -e module 0x1273` resolves.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace kamvor {

// Base of the program's own exceptions; ClassName() is what reports show.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual const char* ClassName() const { return "Exception"; }
};

#define KAMVOR_EXCEPTION_CLASS(Name, Base)                          \
  class Name : public Base {                                        \
   public:                                                          \
    using Base::Base;                                               \
    const char* ClassName() const override { return #Name; }        \
  };

KAMVOR_EXCEPTION_CLASS(EConvertError, Exception)
KAMVOR_EXCEPTION_CLASS(EInvalidOp, Exception)
KAMVOR_EXCEPTION_CLASS(EInOutError, Exception)
KAMVOR_EXCEPTION_CLASS(EStreamError, Exception)
KAMVOR_EXCEPTION_CLASS(EFOpenError, EStreamError)
KAMVOR_EXCEPTION_CLASS(EFCreateError, EStreamError)
KAMVOR_EXCEPTION_CLASS(EReadError, EStreamError)
KAMVOR_EXCEPTION_CLASS(EWriteError, EStreamError)
// Kinds expected in ordinary use: never reported (see IsIgnoredExceptionClass).
KAMVOR_EXCEPTION_CLASS(EStringListError, Exception)
KAMVOR_EXCEPTION_CLASS(EOleException, Exception)            // map page script calls
KAMVOR_EXCEPTION_CLASS(EDirectShowException, Exception)     // media playback failures
KAMVOR_EXCEPTION_CLASS(EDecompressionError, Exception)

// The class name a report shows for the exception in flight (call inside a catch):
// ClassName() for the program's own classes, the demangled type otherwise.
std::string CurrentExceptionClassName();
// True for the kinds that are expected in ordinary use and never reported: the
// exact names above plus "ERegistryException", and any name starting with "EId".
// A class derived from an ignored one has its own name and is reported.
bool IsIgnoredExceptionClass(const std::string& ClassName);

// Builds the report of the exception being handled and hands it to the report
// sink, unless its class is ignored. Call from inside a catch block; called
// outside one it reports from the thread line on. Never raises.
void ReportCaughtException();

// Where reports go besides standard error; by default ShowMesThread().
// Returns the previous sink; an empty sink restores the default.
using TReportSink = std::function<void(const std::string& Text)>;
TReportSink SetReportSink(TReportSink Sink);

// Marks the calling thread as the main thread for the "Thread:" line (the thread
// that runs static initialisation is marked at start).
void SetMainThread();
// Kernel thread id of the main thread.
pid_t MainThreadId();
// "main" on the main thread, else the kernel thread id in decimal (as ps -L shows).
std::string ThreadLabel();

// ---- report text -----------------------------------------------------------

inline constexpr int MaxStackFrames = 27;

// " " + 16 upper-case hex digits, then " (module+0xOFFSET[ symbol])" inside a
// loaded module, or "@" + the program's path outside every module.
std::string DescribeAddress(std::uintptr_t Address);
using TAddressDescriber = std::function<std::string(std::uintptr_t)>;

// Up to MaxStackFrames addresses inside the calling instructions of the current
// thread's stack, innermost first, leaving out the innermost Skip + 1 frames
// (this function's own and Skip of its callers').
std::vector<std::uintptr_t> CaptureCallStack(int Skip);

struct TReportParts {
  bool HasObject = false;       // a thrown object was caught: class and message line
  std::string ClassName;
  std::string Message;
  std::string ThreadLabel;      // "main" or the thread id
  std::uintptr_t ExceptionAddress = 0;
  std::vector<std::uintptr_t> Frames;  // innermost first; at most 27 are shown
};

// The report, lines joined by "\n" and no line end after the last:
//   <class>, <message>        only with an object
//   Thread: <label>:
//   Exception callstack
//    => <address text>
//    <> <address text>        per frame not within 8 of zero
// Every "@" of the stack part reads " @ ".
std::string BuildReport(const TReportParts& Parts, const TAddressDescriber& Describe = DescribeAddress);

// " => " + the text of Addr (when not 0), then "\n <> " + the text of each frame
// of the current stack below the innermost Skip + 1; every "@" reads " @ ".
std::string CallStackText(int Skip, std::uintptr_t Addr);
// The same for given frames (used for a stack recorded at the throw).
std::string CallStackText(std::uintptr_t Addr, const std::vector<std::uintptr_t>& Frames,
                          const TAddressDescriber& Describe = DescribeAddress);

// The throw site of the exception being handled (call inside a catch): the
// address inside the throwing function and the frames of its callers, when the
// throw was recorded on this thread; false otherwise.
bool CurrentThrowSite(std::uintptr_t& Address, std::vector<std::uintptr_t>& Frames);

// The report of the exception being handled without posting it; '' when its
// class is ignored (unless ApplyIgnoreList is false). Skip counts the caller's
// frames to leave out of a stack captured at the catch site.
std::string CurrentExceptionReport(int Skip = 0, bool ApplyIgnoreList = true);
// The message of the exception being handled: what() of a std::exception, else ''.
std::string CurrentExceptionMessage();

// ---- the pending report ---------------------------------------------------------

// Keeps the newest unshown report and shows it on the main thread, one box at a
// time. A wake-up (queued to the main thread by the GUI) runs ShowPendingText;
// reports posted before the wake-up exists stay pending until it is installed.
class TShowMesThread {
 public:
  using TPresenter = std::function<void(const std::string& Text)>;
  using TWakeup = std::function<void()>;

  // Any thread: replaces a report not yet shown.
  void PostMessageText(const std::string& Text);
  // Main thread: takes the pending text and shows it with the presenter, then the
  // newest posted meanwhile, until none is left. Does nothing while a box is open
  // (a nested event loop of the box), so no second box opens over the first.
  void ShowPendingText();
  // Takes and clears the pending text.
  std::string TakePendingText();
  std::string PendingText() const;
  bool Showing() const;

  void SetPresenter(TPresenter Presenter);
  // Installs the wake-up; runs it at once when a report is already pending.
  void SetWakeup(TWakeup Wakeup);
  // Drops presenter, wake-up and pending text (at exit a pending report is not shown).
  void Stop();

 private:
  void WakeLocked(std::unique_lock<std::mutex>& Lock);

  mutable std::mutex Lock_;
  std::string PendingText_;
  bool WakePending_ = false;
  bool Showing_ = false;
  TPresenter Presenter_;
  TWakeup Wakeup_;
};

TShowMesThread& ShowMesThread();

// ---- fatal faults --------------------------------------------------------------------

// SIGSEGV, SIGFPE, SIGBUS and SIGILL write the report from the thread line on to
// standard error and end the process (continuing after such a fault could damage
// the user's files); the calling thread gets an alternate stack so a stack
// overflow is reported too. An exception escaping a thread body is reported to
// standard error before the process aborts.
void InstallFatalHandlers();
// Where a fatal fault's report is also written (complete or not at all, through a
// ".part" file renamed into place), for the next start to show; '' writes none.
// Call before any fault: the handler only uses what is set here.
void SetCrashReportFile(const std::string& Path);
// The report a fault left at Path, removed so it is shown once; '' when none.
std::string TakeCrashReport(const std::string& Path);
// Gives the calling worker thread an alternate signal stack of its own, so its
// stack overflow is reported too (once per thread; freed when the thread ends).
void InstallThreadAltStack();

}  // namespace kamvor
