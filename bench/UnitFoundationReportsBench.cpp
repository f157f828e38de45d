// Prints the cost of a translation lookup and of a reported exception (throw with
// its recorded stack, report text with symbolised addresses, hand-over).
#include <chrono>
#include <cstdio>
#include <string>

#include "foundation/UnitException.h"
#include "foundation/UnitTranslate.h"

using namespace kamvor;

namespace {

// Average over n calls, with the loop and the call of f included. The index is passed on so that
// each call can differ.
template <class F>
double NsPerCall(int n, F f) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) f(i);
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / n;
}

// Kept out of line so that the throw happens in a stack frame of its own, which the recorded stack
// has to walk through.
[[gnu::noinline]] void Thrower(int i) { throw std::runtime_error("bench " + std::to_string(i)); }

}  // namespace

int main() {
  InitLanguages("ru");
  // Every measured result is added here and main's exit code depends on it, so the compiler cannot
  // drop the lookups. A normal run leaves it above zero and exits with 0.
  std::size_t sink = 0;
  double first = NsPerCall(200000, [&](int) { sink += Translate("Cancel").size(); });
  double last = NsPerCall(200000, [&](int) { sink += Translate("Mes_EVR_Screenshot").size(); });
  double missing = NsPerCall(200000, [&](int) { sink += Translate("No_Such_Key").size(); });
  std::printf("Translate, first key:            %8.0f ns\n", first);
  std::printf("Translate, last key:             %8.0f ns\n", last);
  std::printf("Translate, missing (2 tables):   %8.0f ns\n", missing);

  double plainThrow = NsPerCall(20000, [&](int i) {
    try {
      Thrower(i);
    } catch (const std::exception& e) {
      sink += e.what()[0];
    }
  });
  SetReportSink([&](const std::string& t) { sink += t.size(); });
  // The original stream is kept so that it can be put back once the reports are done; /dev/null
  // takes the echo meanwhile.
  std::FILE* saved = stderr;
  stderr = std::fopen("/dev/null", "w");  // the echo is not what is measured
  // Fewer calls than for the plain throw, as each one also builds a full report.
  double reported = NsPerCall(2000, [&](int i) {
    try {
      Thrower(i);
    } catch (...) {
      ReportCaughtException();
    }
  });
  std::fclose(stderr);
  stderr = saved;
  std::printf("throw + catch (stack recorded):  %8.0f ns\n", plainThrow);
  std::printf("throw + full report:             %8.0f ns\n", reported);
  return sink == 0;
}
