// Exception classes of the program and the report of caught exceptions.
//
// Failures are exceptions; helpers and background work catch them, report them
// through ReportCaughtException() and go on with a neutral result.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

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

// The class name a report shows for the exception in flight (call inside a catch).
std::string CurrentExceptionClassName();
// True for the kinds that are expected in ordinary use and never reported.
bool IsIgnoredExceptionClass(const std::string& ClassName);

// Builds the report of the exception being handled and hands it to the report
// sink, unless its class is ignored. Call from inside a catch block. Never raises.
void ReportCaughtException();

// Where reports go; by default standard error. Returns the previous sink.
using TReportSink = std::function<void(const std::string& Text)>;
TReportSink SetReportSink(TReportSink Sink);

// Marks the calling thread as the main thread for the "Thread:" line.
void SetMainThread();

}  // namespace kamvor
