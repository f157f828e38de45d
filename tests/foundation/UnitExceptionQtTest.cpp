/*
 * Tests how a pending report becomes a message box in a running Qt event loop, and what the
 * application does with an exception that escapes an event handler. One application object serves
 * the whole suite; the fixture diverts the report sink and the application's presenter into
 * vectors, and Pump runs the queued events. The box tests post straight to ShowMesThread and so
 * bypass the sink, while the exception tests compare what the sink and the application's presenter
 * received.
 */
#include "foundation/UnitExceptionQt.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <mutex>
#include <regex>

namespace kamvor {

[[gnu::noinline]] void slot_thrower_for_test(const char* message) {
  // The empty asm counts as a side effect, so the optimiser does not drop calls to this function.
  asm volatile("");
  throw std::runtime_error(message);
}

namespace {

// One application object for all tests (offscreen: no display needed).
class ReportBoxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's application object keeps using argc and argv after its constructor returns, so they are
    // static rather than plain locals.
    static int argc = 1;
    static char name[] = "UnitExceptionQtTest";
    static char* argv[] = {name, nullptr};
    app_ = new TKamvorApplication(argc, argv);
    QGuiApplication::setApplicationDisplayName("Kamvor Viewer");
  }
  void SetUp() override {
    reportsOld_ = SetReportSink([this](const std::string& t) {
      std::lock_guard<std::mutex> lock(m_);
      reports_.push_back(t);
    });
    app_->SetExceptionPresenter([this](const std::string& t) { appBoxes_.push_back(t); });
    // The application outlives each test, so a flag left set by one test would suppress the boxes
    // of the next.
    app_->SetTerminating(false);
  }
  void TearDown() override {
    // The sink and the presenter capture this, so both must be replaced before the fixture is
    // destroyed.
    SetReportSink(reportsOld_);
    UninstallReportBox();
    app_->SetExceptionPresenter({});
  }
  static void Pump() {
    // Several rounds, so that a call queued during one round still runs in a later one.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  std::vector<std::string> Reports() {
    std::lock_guard<std::mutex> lock(m_);
    return reports_;
  }

  static TKamvorApplication* app_;
  std::mutex m_;
  std::vector<std::string> reports_;
  std::vector<std::string> appBoxes_;
  TReportSink reportsOld_;
};
TKamvorApplication* ReportBoxTest::app_ = nullptr;

TEST_F(ReportBoxTest, BoxIsPlainTextWithTheProgramTitle) {
  auto box = MakeReportBox("EFOpenError, Cannot open file \"<b>x</b><img src=y>.mov\"");
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  EXPECT_EQ(box->windowTitle(), "Kamvor Viewer");
  EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
  EXPECT_EQ(box->text(), "EFOpenError, Cannot open file \"<b>x</b><img src=y>.mov\"");
}

TEST_F(ReportBoxTest, ThreeQuickReportsShowOneBoxWithTheNewest) {
  std::vector<std::string> shown;
  ShowMesThread().PostMessageText("before the GUI");  // start-up reports wait
  InstallReportBox([&](const std::string& t) { shown.push_back(t); });
  Pump();
  EXPECT_EQ(shown, std::vector<std::string>{"before the GUI"});
  shown.clear();
  std::thread([] {
    ShowMesThread().PostMessageText("one");
    ShowMesThread().PostMessageText("two");
    ShowMesThread().PostMessageText("three");
  }).join();
  EXPECT_TRUE(shown.empty());  // shown by the event loop, not by the poster
  Pump();
  EXPECT_EQ(shown, std::vector<std::string>{"three"});
}

TEST_F(ReportBoxTest, NoSecondBoxInsideTheFirstBoxLoop) {
  std::vector<std::string> shown;
  int depth = 0, maxDepth = 0;
  InstallReportBox([&](const std::string& t) {
    maxDepth = std::max(maxDepth, ++depth);
    shown.push_back(t);
    if (t == "first") {
      // Like a modal box: a nested loop runs queued calls while it is open.
      ShowMesThread().PostMessageText("second");
      ShowMesThread().PostMessageText("third");
      QEventLoop loop;
      // Ends the nested loop after 30 ms; within that time the queued texts have their chance to
      // open a second box.
      QTimer::singleShot(30, &loop, &QEventLoop::quit);
      loop.exec();
    }
    --depth;
  });
  ShowMesThread().PostMessageText("first");
  Pump();
  EXPECT_EQ(maxDepth, 1);
  // "third" replaces "second" while the first box is open, and is shown only once that presenter
  // has returned.
  EXPECT_EQ(shown, (std::vector<std::string>{"first", "third"}));
}

TEST_F(ReportBoxTest, ExceptionEscapingAnEventHandler) {
  QTimer::singleShot(0, [] { slot_thrower_for_test("bad slot"); });
  Pump();
  ASSERT_EQ(appBoxes_.size(), 1u);
  const std::string& box = appBoxes_[0];
  EXPECT_EQ(box.rfind("Exception\n\nbad slot\n\n => ", 0), 0u) << box;
  EXPECT_TRUE(std::regex_search(box, std::regex(R"(^ =>  [0-9A-F]{16} \(UnitExceptionQtTest\+0x)", std::regex::multiline))) << box;
  EXPECT_NE(box.find("\n <> "), std::string::npos);
  ASSERT_EQ(Reports().size(), 1u);
  // The sink's text has the class name and the thread line, which the box text above leaves out.
  EXPECT_EQ(Reports()[0].rfind("std::runtime_error, bad slot\nThread: main:\nException callstack\n => ", 0), 0u)
      << Reports()[0];
}

TEST_F(ReportBoxTest, MediaErrorsAndShutdownShowNoApplicationBox) {
  QTimer::singleShot(0, [] { throw EDirectShowException("pipeline error"); });
  Pump();
  EXPECT_TRUE(appBoxes_.empty());
  EXPECT_TRUE(Reports().empty());

  app_->SetTerminating(true);
  QTimer::singleShot(0, [] { slot_thrower_for_test("while closing"); });
  Pump();
  EXPECT_TRUE(appBoxes_.empty());
  EXPECT_EQ(Reports().size(), 1u);  // the report itself is still made
}

}  // namespace
}  // namespace kamvor
