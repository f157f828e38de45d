#include "UnitException.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <typeinfo>

namespace kamvor {

namespace {

std::mutex SinkLock;
TReportSink& Sink() {
  static TReportSink sink;
  return sink;
}

std::thread::id& MainThreadId() {
  static std::thread::id id = std::this_thread::get_id();
  return id;
}
// The thread that runs static initialisation is the main thread.
[[maybe_unused]] const bool MainThreadRecorded = (MainThreadId(), true);

std::string Demangle(const char* name) {
  int status = 0;
  char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = (status == 0 && d) ? d : name;
  std::free(d);
  return out;
}

std::string ThreadText() {
  if (std::this_thread::get_id() == MainThreadId()) return "main";
  return std::to_string(static_cast<unsigned long long>(std::hash<std::thread::id>{}(std::this_thread::get_id())));
}

}  // namespace

void SetMainThread() { MainThreadId() = std::this_thread::get_id(); }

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

void ReportCaughtException() {
  try {
    std::string head;
    try {
      throw;
    } catch (const std::exception& e) {
      std::string cls = CurrentExceptionClassName();
      if (IsIgnoredExceptionClass(cls)) return;
      head = cls + ", " + e.what() + "\r\n";
    } catch (...) {
    }
    std::string text = head + "Thread: " + ThreadText() + ":";
    std::lock_guard<std::mutex> lock(SinkLock);
    if (Sink())
      Sink()(text);
    else
      std::fprintf(stderr, "%s\n", text.c_str());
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

}  // namespace kamvor
