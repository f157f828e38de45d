// The update download of a 64 MiB program from a loopback web server (python3
// -m http.server, started and stopped here), read through the update window's
// socket and parser and verified, against curl -s URL | sha256sum.
//   bench_update_download [MiB, default 64]
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "foundation/UnitTranslate.h"
#include "tools/UnitFormAutoUpdate.h"

namespace fs = std::filesystem;
using namespace kamvor;

namespace {
// Linux gives ru_maxrss in KiB. It is a high-water mark that does not fall when memory is freed,
// so a later reading can only be equal or higher.
long PeakRssMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}
}  // namespace

int main(int argc, char** argv) {
  const int mib = argc > 1 ? std::atoi(argv[1]) : 64;
  // Qt picks its platform plugin while QApplication is constructed, so this has to be set before.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  InitLanguages("en");
  const fs::path root = fs::temp_directory_path() / ("kv-bench-update-" + std::to_string(::getpid()));
  fs::create_directories(root / "bin");
  {
    std::ofstream out(root / "bin" / "kv", std::ios::binary);
    std::mt19937_64 rng(1);
    // 1 << 17 words of 8 bytes make 1 MiB, so mib passes write the whole payload. Reusing one
    // block keeps the payload out of memory here, where it would raise the peak RSS before the
    // download begins.
    std::vector<std::uint64_t> block(1 << 17);
    for (int i = 0; i < mib; ++i) {
      for (auto& v : block) v = rng();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }
  const std::int64_t size = static_cast<std::int64_t>(mib) << 20;
  QProcess sum;
  sum.start("sha256sum", {QString::fromStdString((root / "bin" / "kv").string())});
  sum.waitForFinished(60000);
  // The first 64 characters of the output are the hex digest. It comes from a separate program, so
  // VerifyPayload is held against an independent result.
  const std::string sha = sum.readAllStandardOutput().left(64).toStdString();

  QTcpServer probe;
  // Port 0 lets the system choose a free port; the probe is closed again so that the Python server
  // can bind it.
  probe.listen(QHostAddress::LocalHost, 0);
  const int port = probe.serverPort();
  probe.close();
  QProcess py;
  py.start("python3", {"-m", "http.server", QString::number(port), "--bind", "127.0.0.1", "--directory",
                       QString::fromStdString(root.string())});
  py.waitForStarted(5000);
  // A started process is not yet a listening one, so connections are tried up to 100 times, with a
  // pause after each failure, before the timing begins.
  for (int i = 0; i < 100; ++i) {
    QTcpSocket s;
    s.connectToHost("127.0.0.1", port);
    if (s.waitForConnected(100)) break;
    ::usleep(100000);
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/bin/kv";
  const long rssBefore = PeakRssMiB();

  TFormAutoUpdate form;
  TVersionInfo info;
  info.Size = size;
  info.Sha256 = sha;
  bool done = false;
  form.ReplyCap = static_cast<std::size_t>(size);
  // Set before SendRequest, since the loop below runs the event loop until this callback raises
  // done.
  form.OnReplyDone = [&] { done = true; };
  QElapsedTimer t;
  t.start();
  form.SendRequest("127.0.0.1", port, "/bin/kv");
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  // Verification falls inside the timed span because the curl pipeline also includes hashing.
  const std::string verdict = VerifyPayload(form.Reply, info);
  const double ours = t.elapsed() / 1000.0;
  const long rss = PeakRssMiB();
  form.Reply.clear();

  QProcess curl;
  t.restart();
  curl.start("bash", {"-c", QString::fromStdString("curl -s '" + url + "' | sha256sum")});
  curl.waitForFinished(120000);
  const double theirs = t.elapsed() / 1000.0;
  const bool same = curl.readAllStandardOutput().left(64).toStdString() == sha;

  py.terminate();
  py.waitForFinished(5000);
  fs::remove_all(root);
  std::printf("payload              %d MiB\n", mib);
  std::printf("update download      %.3f s (%s)\n", ours, verdict.empty() ? "verified" : verdict.c_str());
  std::printf("curl | sha256sum     %.3f s (%s)\n", theirs, same ? "same sha256" : "DIFFERENT sha256");
  std::printf("ratio                %.2f (target <= 1.5)\n", theirs > 0 ? ours / theirs : 0.0);
  std::printf("peak RSS             %ld MiB (before the download %ld MiB; target <= payload + 32 MiB)\n", rss,
              rssBefore);
  // Only a wrong payload on either side makes the exit code 1; the ratio and memory targets are
  // printed but not enforced.
  return verdict.empty() && same ? 0 : 1;
}
