/*
 * Stress tests for error reporting: one fills a TShowMesThread slot from eight threads while the
 * main thread empties it, the other throws and catches in eight workers and counts the reports
 * that reach a replaced sink.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/UnitException.h"

namespace kamvor {
namespace {

// Eight threads report while the main thread shows.
TEST(ReportConcurrency, PostsFromManyThreads) {
  TShowMesThread slot;
  std::atomic<int> wakeups{0};
  // Needs no lock: the presenter runs inside ShowPendingText, which only the main thread calls
  // here.
  std::vector<std::string> shown;
  slot.SetPresenter([&](const std::string& t) { shown.push_back(t); });
  slot.SetWakeup([&] { ++wakeups; });
  std::atomic<int> running{8};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) slot.PostMessageText("thread " + std::to_string(t) + " post " + std::to_string(i));
      --running;
    });
  }
  while (running > 0) slot.ShowPendingText();
  for (auto& th : threads) th.join();
  // A text posted after the loop's last call may still be waiting, so one more call is needed once
  // the posters are joined.
  slot.ShowPendingText();
  EXPECT_FALSE(shown.empty());
  for (const auto& s : shown) EXPECT_EQ(s.rfind("thread ", 0), 0u);
  EXPECT_EQ(slot.PendingText(), "");
}

TEST(ReportConcurrency, ReportsFromManyThreads) {
  std::atomic<int> count{0};
  TReportSink old = SetReportSink([&](const std::string& text) {
    if (text.rfind("std::runtime_error, worker", 0) == 0) ++count;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 20; ++i) {
        try {
          throw std::runtime_error("worker");
        } catch (...) {
          ReportCaughtException();
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  SetReportSink(old);
  // 8 threads times 20 throws: no report may be lost or doubled.
  EXPECT_EQ(count.load(), 160);
}

}  // namespace
}  // namespace kamvor
