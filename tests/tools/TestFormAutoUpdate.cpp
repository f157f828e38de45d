// The update window and checker against servers on 127.0.0.1 that the test
// starts and stops itself: a scripted QTcpServer, and python3 -m http.server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <csignal>

#include "TestSupport.h"
#include "UpdateTestSupport.h"
#include "foundation/UnitReg.h"
#include "foundation/UnitTranslate.h"
#include "foundation/UnitUtils.h"
#include "tools/UnitFormAutoUpdate.h"

namespace fs = std::filesystem;
using namespace kamvor;
using kamvor::test::ManifestBody;
using kamvor::test::TKeyPair;

namespace {

// Drives the update window through checking, downloading, installing and restarting, against
// servers on loopback. A test puts a signed manifest on the server, runs a check, presses the
// window's button, then looks at the program file, the host's calls and a marker left by the
// started program. The scripted server lives in the test's own thread, so waiting must keep the
// event loop turning, as WaitFor does; a blocking wait would stop client and server alike. WaitFor
// returns false once the time is up.
bool WaitFor(const std::function<bool()>& Cond, int Ms) {
  QElapsedTimer t;
  t.start();
  while (!Cond()) {
    if (t.elapsed() > Ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// One reply: pieces sent after a delay each; then the server closes, or stalls.
struct TScript {
  std::vector<std::pair<int, std::string>> Pieces;
  bool Close = true;
};

// The length is that of the body given, so a truncated or padded reply has to be built by hand
// with its own header.
std::string Ok(const std::string& Body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n\r\n" + Body;
}

// Answers each request with the script stored for its path and keeps the request text for later
// checks. Routes are read when a request arrives, so a test may change them between checks.
class TScriptedServer : public QObject {
 public:
  TScriptedServer() {
    // Port 0 lets the system pick a free one, so parallel runs do not collide; Url builds
    // addresses from the port received.
    EXPECT_TRUE(Server.listen(QHostAddress::LocalHost, 0));
    connect(&Server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = Server.nextPendingConnection()) {
        // One buffer per connection, freed when its socket is destroyed.
        auto* buf = new std::string;
        connect(s, &QObject::destroyed, [buf] { delete buf; });
        connect(s, &QTcpSocket::readyRead, this, [this, s, buf] {
          *buf += s->readAll().toStdString();
          const std::size_t end = buf->find("\r\n\r\n");
          // A request may arrive in several reads, so nothing is answered until the blank line
          // that ends its header.
          if (end == std::string::npos || buf->empty()) return;
          const std::string req = buf->substr(0, end + 4);
          buf->clear();
          Requests.push_back(req);
          const std::size_t a = req.find(' '), b = req.find(' ', a + 1);
          std::string path = req.substr(a + 1, b - a - 1);
          // Routes are matched without the query: "/bin/kv?x=1&version=3.0" finds "/bin/kv".
          // Requests still holds the full text.
          path = path.substr(0, path.find('?'));
          Play(s, Routes.count(path) ? Routes[path] : TScript{{{0, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}}});
        });
      }
    });
  }
  int Port() const { return Server.serverPort(); }
  std::string Url(const std::string& Path) const { return "http://127.0.0.1:" + std::to_string(Port()) + Path; }
  void Play(QTcpSocket* S, const TScript& Script) {
    int at = 0;
    // The client may give up before the timers fire, and the socket may be gone by then; the
    // guarded pointer turns null and the late write is skipped.
    QPointer<QTcpSocket> s(S);
    for (const auto& [delay, bytes] : Script.Pieces) {
      at += delay;
      // The bytes are copied into the timer's function, because Script can be a temporary that
      // ends with this call, as for the 404 reply.
      QTimer::singleShot(at, this, [s, bytes] {
        if (s) s->write(bytes.data(), static_cast<qint64>(bytes.size()));
      });
    }
    if (Script.Close)
      QTimer::singleShot(at + 20, this, [s] {
        if (s) s->disconnectFromHost();
      });
  }
  QTcpServer Server;
  std::map<std::string, TScript> Routes;
  std::vector<std::string> Requests;
};

// Keeps the calls in order, since the sequence in which playback stops, the main window hides and
// the program closes is itself checked.
class TFakeHost : public TAutoUpdateHost {
 public:
  void ShowMain() override { Calls.push_back("show"); }
  void HideMain() override { Calls.push_back("hide"); }
  void StopPlayback() override { Calls.push_back("stop"); }
  void CloseProgram() override { Calls.push_back("close"); }
  QRect MainGeometry() override { return {100, 100, 800, 600}; }
  std::vector<std::string> Calls;
};

void Screenshot(QWidget* W, const char* Name) {
  fs::create_directories(KAMVOR_BINARY_DIR "/artefacts");
  EXPECT_TRUE(W->grab().save(QString(KAMVOR_BINARY_DIR "/artefacts/") + Name));
}

// A shell script that plays the program. With --version it prints its version and leaves no trace;
// started in any other way it writes its arguments to the marker file, which proves both that it
// ran and how it was called.
std::string StandIn(const std::string& Version, const std::string& Marker) {
  return "#!/bin/sh\nif [ \"$1\" = --version ]; then echo " + Version + "; exit 0; fi\necho \"$@\" > '" + Marker +
         "'\nexit 0\n";
}

class UpdateWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLanguages("en");
    // Process id and test name keep the folders of parallel runs and of different tests apart.
    Dir = fs::temp_directory_path() / ("kv-update-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir / "app");
    Program = (Dir / "app" / "kamvor-viewer").string();
    Marker = (Dir / "marker").string();
    OldProgram = StandIn("3.0", Marker);
    std::ofstream(Program, std::ios::binary) << OldProgram;
    ::chmod(Program.c_str(), 0755);
    // The padding follows "exit 0", so the shell never reaches it. It makes the download big
    // enough to be caught halfway.
    Payload = StandIn("3.1", Marker) + std::string(50000, '#');
    Form = std::make_unique<TFormAutoUpdate>();
    Form->Host = &Host;
    Form->Config.Keys = {Key.PublicBase64()};
    Form->Config.Url = Server.Url("/file/kamvorviewer.ini");
    Form->ProgramPath = Program;
    // CI runs as root: the user and the owner are made a plain user's.
    Form->Probe = [](const std::string& P) {
      TEligibility e = ProbeEligibility(P);
      e.Uid = e.Owner = 1000;
      return e;
    };
  }
  void TearDown() override {
    // The window goes first, so that it no longer works on the files when the folder is removed.
    Form.reset();
    fs::remove_all(Dir);
  }
  // The manifest describes Payload_ whatever Download sends, so a scripted download can disagree
  // with what was signed. An empty script means the payload is served whole.
  void ServeOffer(const std::string& Payload_, TScript Download = {}) {
    const std::string m = Key.Sign(ManifestBody("3.1", Server.Url("/bin/kv?x=1"), Payload_));
    Server.Routes["/file/kamvorviewer.ini"] = {{{0, Ok(m)}}};
    Server.Routes["/bin/kv"] = Download.Pieces.empty() ? TScript{{{0, Ok(Payload_)}}} : Download;
  }
  // Runs a check now and waits for its outcome.
  TCheckOutcome Check() {
    TAutoUpdateChecker c(*Form, 0);
    std::optional<TCheckOutcome> got;
    c.Finished = [&](TCheckOutcome O) { got = O; };
    EXPECT_TRUE(WaitFor([&] { return got.has_value(); }, 5000));
    // After a timeout the expectation above has already failed; the fallback only gives the caller
    // a value.
    return got.value_or(TCheckOutcome::NoAnswer);
  }
  // The names in the program's folder, used to show that a failed update leaves no temporary file
  // or backup behind.
  std::set<std::string> AppFiles() const {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(Dir / "app")) n.insert(e.path().filename().string());
    return n;
  }

  TKeyPair Key;
  TScriptedServer Server;
  TFakeHost Host;
  std::unique_ptr<TFormAutoUpdate> Form;
  fs::path Dir;
  std::string Program, Marker, OldProgram, Payload;
};

TEST_F(UpdateWindowTest, RequestBytesAndAnOffer) {
  ServeOffer(Payload);
  EXPECT_EQ(Form->ClientSocket, nullptr);  // no socket before a request
  EXPECT_EQ(Check(), TCheckOutcome::Offered);
  ASSERT_FALSE(Server.Requests.empty());
  // Compared byte for byte, so an added or reordered header line fails the test.
  EXPECT_EQ(Server.Requests[0], "GET /file/kamvorviewer.ini HTTP/1.1\r\nHost: 127.0.0.1:" +
                                    std::to_string(Server.Port()) + "\r\nUser-Agent: Kamvor Viewer 3.0 (Linux)\r\n\r\n");
  EXPECT_TRUE(Form->isVisible());
  EXPECT_EQ(Form->Version, "3.1");
  // The address already has a query, so the running version is appended with '&'.
  EXPECT_EQ(Form->DownloadUrl, Server.Url("/bin/kv?x=1") + "&version=3.0");
  EXPECT_TRUE(Form->ButtonAuto->isVisible());
  EXPECT_TRUE(Form->ButtonBrowser->isVisible());
  EXPECT_FALSE(Form->LabelHint->isVisible());
  EXPECT_EQ(Form->LabelVersion->text(), "Kamvor Viewer 3.1");
  // The version comes from the server and must be shown literally, not read as markup.
  EXPECT_EQ(Form->LabelVersion->textFormat(), Qt::PlainText);
  Screenshot(Form.get(), "update-offer.png");
}

TEST_F(UpdateWindowTest, PackagedCopyGetsTheHintOnly) {
  ServeOffer(Payload);
  Form->Probe = [](const std::string& P) {
    TEligibility e = ProbeEligibility(P);
    // The owner is made a plain user here as well, so the path under /usr/bin is the only change
    // from the fixture's probe.
    e.Uid = e.Owner = 1000;
    e.RealPath = "/usr/bin/kamvor-viewer";
    return e;
  };
  EXPECT_EQ(Check(), TCheckOutcome::Offered);
  EXPECT_FALSE(Form->ButtonAuto->isVisible());
  EXPECT_TRUE(Form->ButtonBrowser->isVisible());
  EXPECT_TRUE(Form->LabelHint->isVisible());
  Screenshot(Form.get(), "update-offer-packaged.png");
  // Enter presses the default button, here the browser's; it gets http(s) pages only.
  std::vector<QUrl> opened;
  Form->OpenUrl = [&](const QUrl& U) { opened.push_back(U); };
  EXPECT_TRUE(Form->ButtonBrowser->isDefault());
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Sent to the window, not the button, so that the handling of the default button is tested too.
  QApplication::sendEvent(Form.get(), &enter);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toString().toStdString(), Form->DownloadWeb);
  EXPECT_FALSE(Form->isVisible());
}

TEST_F(UpdateWindowTest, RepliesThatOfferNothing) {
  // The split case cuts the reply inside the blank line that ends the header, and again nine bytes
  // into the body. In the chunked case "10" is hexadecimal for 16 bytes, and the second chunk
  // carries the remaining good.size() - 16.
  const std::string good = Key.Sign(ManifestBody("3.1", Server.Url("/bin/kv"), Payload));
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(good.size()) + "\r\n\r\n";
  TKeyPair other;
  struct Case {
    const char* Name;
    TScript Script;
    TCheckOutcome Want;
  } cases[] = {
      {"split reply", {{{0, head.substr(0, head.size() - 2)}, {30, head.substr(head.size() - 2) + good.substr(0, 9)}, {30, good.substr(9)}}},
       TCheckOutcome::Offered},
      {"chunked", {{{0, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"}, {20, "10\r\n" + good.substr(0, 16) + "\r\n"},
                    {20, [&] { char h[16]; std::snprintf(h, sizeof h, "%zx", good.size() - 16); return std::string(h); }() + "\r\n" + good.substr(16) + "\r\n0\r\n\r\n"}}},
       TCheckOutcome::Offered},
      {"another key", {{{0, Ok(other.Sign(ManifestBody("3.1", Server.Url("/bin/kv"), Payload)))}}}, TCheckOutcome::NotVerified},
      {"unsigned", {{{0, Ok(ManifestBody("3.1", Server.Url("/bin/kv"), Payload))}}}, TCheckOutcome::NotVerified},
      {"same version", {{{0, Ok(Key.Sign(ManifestBody("3.0", Server.Url("/bin/kv"), Payload)))}}}, TCheckOutcome::UpToDate},
      {"404", {{{0, "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!"}}}, TCheckOutcome::NoAnswer},
      {"closes early", {{{0, head + good.substr(0, 40)}}}, TCheckOutcome::NoAnswer},
      {"oversize", {{{0, Ok(std::string(70000, 'x'))}}}, TCheckOutcome::NoAnswer},
      {"stalls", {{{0, head + good.substr(0, 40)}}, false}, TCheckOutcome::NoAnswer},
  };
  // Shortened so that the stalled reply is given up within the 3 s allowed below.
  Form->StallMs = 400;
  for (const Case& c : cases) {
    // An earlier case may have left the window open, which would spoil the visibility check.
    Form->hide();
    Server.Routes["/file/kamvorviewer.ini"] = c.Script;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(Check(), c.Want) << c.Name;
    EXPECT_LT(t.elapsed(), 3000) << c.Name;
    EXPECT_EQ(Form->isVisible(), c.Want == TCheckOutcome::Offered) << c.Name;
    if (c.Want != TCheckOutcome::Offered) {
      // The first two cases do set an address, so an empty one here shows that a check without an
      // offer does not leave the old address in place.
      EXPECT_EQ(Form->DownloadUrl, "") << c.Name;
    }
  }
}

TEST_F(UpdateWindowTest, AutomaticUpdateInstallsAndRestarts) {
  ServeOffer(Payload);
  ASSERT_EQ(Check(), TCheckOutcome::Offered);
  Form->ButtonAutoClick();
  ASSERT_TRUE(WaitFor([&] { return std::count(Host.Calls.begin(), Host.Calls.end(), "close") > 0; }, 15000))
      << Form->LabelMessage->text().toStdString();
  // Playback stops before the main window hides, and the program closes last, once the new one is
  // in place.
  EXPECT_EQ(Host.Calls, (std::vector<std::string>{"stop", "hide", "close"}));
  EXPECT_EQ(ReadFileText(Program), Payload);
  struct stat st {};
  ::stat(Program.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // The replaced program is kept beside the new one under its version number.
  EXPECT_EQ(ReadFileText(Program + "_v3.0"), OldProgram);
  // The restarted script runs as a separate process, so its marker may appear some time after the
  // close call.
  EXPECT_TRUE(WaitFor([&] { return ReadFileText(Marker) == "/whatsnew\n"; }, 5000)) << ReadFileText(Marker);
  // One request for the manifest and one for the program.
  EXPECT_EQ(Server.Requests.size(), 2u);
  EXPECT_NE(Server.Requests[1].find("GET /bin/kv?x=1&version=3.0 HTTP/1.1\r\n"), std::string::npos);
}

TEST_F(UpdateWindowTest, FailedDownloadsAndInstallsChangeNothing) {
  std::string tampered = Payload;
  // One changed bit keeps the length right, so the download completes and only the comparison with
  // the manifest can reject it.
  tampered[100] ^= 1;
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Payload.size()) + "\r\n\r\n";
  struct Case {
    const char* Name;
    TScript Download;
    // Pairs a step with the error to inject there. Restore with 0 injects nothing, since FailStep
    // then returns 0 for every step.
    TInstallStep FailAt;
    int Err;
    bool StartFails;
    const char* Key;
    std::string Served = "";  // a signed payload other than the good one
  } cases[] = {
      {"tampered", {{{0, Ok(tampered)}}}, TInstallStep::Restore, 0, false, "Update_Err_Verify"},
      {"short", {{{0, head + Payload.substr(0, 1000)}}}, TInstallStep::Restore, 0, false, "Update_Err_Download"},
      {"404", {{{0, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}}}, TInstallStep::Restore, 0, false,
       "Update_Err_Download"},
      {"too much", {{{0, Ok(Payload + "x")}}}, TInstallStep::Restore, 0, false, "Update_Err_Download"},
      {"read-only folder", {}, TInstallStep::Write, EROFS, false, "Update_Err_Install"},
      {"disk full", {}, TInstallStep::Write, ENOSPC, false, "Update_Err_Install"},
      {"does not start", {}, TInstallStep::Restore, 0, true, "Update_Err_Start"},
      {"prints another version", {}, TInstallStep::Restore, 0, false, "Update_Err_Install", StandIn("3.2", Marker)},
      {"fails --version", {}, TInstallStep::Restore, 0, false, "Update_Err_Install", "#!/bin/sh\nexit 3\n"},
  };
  // The cases fail at different stages: download, checksum, writing, the --version trial and the
  // start. A payload printing 3.2 is correctly signed but contradicts the 3.1 in its manifest, so
  // it must not be installed. Whatever the stage, the user has to end up with the old program and
  // a visible main window.
  for (const Case& c : cases) {
    Host.Calls.clear();
    Form->hide();
    Form->DownloadUrl.clear();
    ServeOffer(c.Served.empty() ? Payload : c.Served, c.Download);
    // Write errors are injected, so neither a full disk nor a read-only folder is needed to test
    // them.
    Form->FailStep = [&](TInstallStep S) { return S == c.FailAt ? c.Err : 0; };
    bool started = false;
    Form->StartProgram = [&](const QString&, const QStringList&) {
      started = true;
      return !c.StartFails;
    };
    ASSERT_EQ(Check(), TCheckOutcome::Offered) << c.Name;
    Form->ButtonAutoClick();
    ASSERT_TRUE(WaitFor([&] { return Form->LabelMessage->isVisible(); }, 10000)) << c.Name;
    EXPECT_TRUE(Form->LabelMessage->text().startsWith(QString::fromStdString(Translate(c.Key)))) << c.Name;
    if (std::string(c.Name) == "disk full") Screenshot(Form.get(), "update-failed.png");
    // The start is reached only in the case where the start itself fails; the others must stop
    // before it.
    EXPECT_EQ(started, c.StartFails) << c.Name;
    EXPECT_EQ(Host.Calls.back(), "show") << c.Name;  // the main window comes back
    // For the failed start this means the new file was already in place and the old one was put
    // back.
    EXPECT_EQ(ReadFileText(Program), OldProgram) << c.Name;
    EXPECT_EQ(AppFiles(), std::set<std::string>{"kamvor-viewer"}) << c.Name;
    // The --version trial does not write the marker, so its absence shows that the rejected
    // program was not launched for real.
    EXPECT_FALSE(fs::exists(Marker)) << c.Name;
  }
}

TEST_F(UpdateWindowTest, CancelDuringTheDownload) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Payload.size()) + "\r\n\r\n";
  // Half the payload and then silence holds the window in its downloading state until the test
  // cancels.
  ServeOffer(Payload, TScript{{{0, head + Payload.substr(0, Payload.size() / 2)}}, false});
  ASSERT_EQ(Check(), TCheckOutcome::Offered);
  Form->ButtonAutoClick();
  ASSERT_TRUE(WaitFor([&] { return Form->ProgressBar->value() > 0; }, 5000));
  EXPECT_EQ(Form->LabelProgress->text().toStdString(),
            ProgressText(Payload.size() / 2, Payload.size(), "Kb"));
  EXPECT_FALSE(Form->ButtonAuto->isEnabled());
  EXPECT_TRUE(Form->ButtonCancel->isEnabled());
  EXPECT_TRUE(Form->isVisible());
  // The title bar's close button is taken away during the download and is back after the cancel,
  // checked below.
  EXPECT_FALSE(Form->windowFlags() & Qt::WindowCloseButtonHint);
  Screenshot(Form.get(), "update-download.png");
  Form->ButtonCancelClick();
  EXPECT_FALSE(Form->isVisible());
  EXPECT_TRUE(Form->ClientSocket->state() == QAbstractSocket::UnconnectedState);
  EXPECT_EQ(Host.Calls.back(), "show");
  EXPECT_TRUE(Form->Declined);
  EXPECT_TRUE(Form->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(ReadFileText(Program), OldProgram);
  EXPECT_EQ(AppFiles(), std::set<std::string>{"kamvor-viewer"});
  // Nothing more arrives later either.
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(ReadFileText(Program), OldProgram);
}

// The whole path against a real web server bound to loopback, with the real start.
TEST_F(UpdateWindowTest, EndToEndWithPythonHttpServer) {
  const fs::path root = Dir / "www";
  fs::create_directories(root / "file");
  fs::create_directories(root / "bin");
  // The signed manifest contains the port, so it must be known before python3 starts. Binding to
  // port 0 finds a free one, which is then released for it.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const int port = probe.serverPort();
  probe.close();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  std::ofstream(root / "bin" / "kv", std::ios::binary) << Payload;
  std::ofstream(root / "file" / "kamvorviewer.ini", std::ios::binary)
      << Key.Sign(ManifestBody("3.1", base + "/bin/kv?x=1", Payload));
  QProcess py;
  py.setProgram("python3");
  py.setArguments({"-m", "http.server", QString::number(port), "--bind", "127.0.0.1", "--directory",
                   QString::fromStdString(root.string())});
  py.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  py.start();
  if (!py.waitForStarted(5000)) GTEST_SKIP() << "python3 does not start";
  const qint64 pid = py.processId();
  // A started process is not yet listening, so connections are tried until one succeeds.
  ASSERT_TRUE(WaitFor([&] {
    QTcpSocket s;
    s.connectToHost("127.0.0.1", port);
    return s.waitForConnected(100);
  }, 10000));
  Form->Config.Url = base + "/file/kamvorviewer.ini";
  // Started detached, so the new program does not depend on the test process.
  Form->StartProgram = [](const QString& P, const QStringList& A) { return QProcess::startDetached(P, A); };
  EXPECT_EQ(Check(), TCheckOutcome::Offered);
  Form->ButtonAutoClick();
  EXPECT_TRUE(WaitFor([&] { return !Host.Calls.empty() && Host.Calls.back() == "close"; }, 15000))
      << Form->LabelMessage->text().toStdString();
  EXPECT_EQ(Sha256Hex(ReadFileText(Program)), Sha256Hex(Payload));
  EXPECT_EQ(Sha256Hex(ReadFileText(Program + "_v3.0")), Sha256Hex(OldProgram));
  // The marker shows that the downloaded script was really launched, with the argument that opens
  // the news.
  EXPECT_TRUE(WaitFor([&] { return ReadFileText(Marker) == "/whatsnew\n"; }, 5000)) << ReadFileText(Marker);
  ::kill(static_cast<pid_t>(pid), SIGTERM);
  py.waitForFinished(5000);
}

}  // namespace

int main(int argc, char** argv) {
  // Static, so the folder lasts beyond the application object and the tests. Both variables are
  // set before ReopenSettings, which keeps the user's real settings out of the run.
  static kamvor::test::TempDir home;
  setenv("HOME", home.Path.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  QApplication App(argc, argv);
  kamvor::ReopenSettings();
  kamvor::InitLanguages("en");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
