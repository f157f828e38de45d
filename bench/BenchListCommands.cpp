// The file list commands through the real window (offscreen): the enabling of
// the popup for 1000 selected rows; "Delete all unlocked" of 300 recordings with
// their side files, the list repainting after each row, beside rm -f of the same
// files; the export of a 24-hour group row (86 400 fixes) to GPX beside
// kamvor-cli gps convert --to gpx of the same data. Prints figures.
//
//   bench_list_commands
#include <QApplication>
#include <QTreeView>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestClips.h"
#include "foundation/UnitReg.h"
#include "foundation/UnitTranslate.h"
#include "foundation/UnitUtils.h"
#include "player/UnitFormMain.h"
#include "player/UnitForms.h"
#include "player/UnitListCommands.h"

using namespace kamvor;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
constexpr double kSec = 1.0 / 86400;
const TDateTime T0 = EncodeDateTime(2024, 5, 1, 0, 0, 0);

std::string DatText(TDateTime Start, int Fixes) {
  std::string t;
  t.reserve(static_cast<std::size_t>(Fixes) * 56);
  for (int i = 0; i < Fixes; ++i) {
    const TDateTimeParts p = DecodeDateTime(Start + i * kSec);
    char line[160];
    std::snprintf(line, sizeof line, "[G]\t%04d-%02d-%02d %02d:%02d:%02d\tN%.6f\tE37.617000\t40\t0\r\n", p.Year,
                  p.Month, p.Day, p.Hour, p.Minute, p.Second, 55.75 + (i % 5000) * 0.00001);
    t += line;
  }
  return t;
}

void Write(const std::string& P, const std::string& Text) {
  fs::create_directories(fs::path(P).parent_path());
  std::ofstream(P, std::ios::binary) << Text;
}

// Recording I of a card: the clip, its .dat, one hour after the one before.
std::string Recording(const std::string& Dir, int I, const std::string& Clip, int Fixes) {
  char name[32];
  std::snprintf(name, sizeof name, "FILE%04d", I);
  const std::string mov = Dir + "/" + name + ".MOV";
  fs::create_directories(Dir);
  fs::copy_file(Clip, mov, fs::copy_options::overwrite_existing);
  ::chmod(mov.c_str(), 0644);
  Write(Dir + "/" + name + ".dat", DatText(T0 + I / 24.0, Fixes));
  SetFileTimes(mov, 0, T0 + I / 24.0 + 20 * kSec);
  return mov;
}

std::unique_ptr<TFormMain> Window(const std::vector<std::string>& Files) {
  auto f = std::make_unique<TFormMain>(ParseCommandLine(Files));
  f->ShowNotice = [](const QString& T) { std::fprintf(stderr, "notice: %s\n", T.toStdString().c_str()); };
  f->ListHooks.Confirm = [](const QString&, bool) { return true; };
  f->Started = true;  // the start step runs here, not again when shown
  f->TimerOnStartTimer();
  QCoreApplication::processEvents();
  f->ButtonStopClick();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("KAMVOR_MAP_VIEW", "0");
  qputenv("KAMVOR_AUDIO_SINK", "fakesink");
  const std::string root = std::string(KAMVOR_BINARY_DIR) + "/bench-list-commands";
  fs::remove_all(root);
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root + "/config"));
  QApplication app(argc, argv);
  InitLanguages("en");
  ReopenSettings();
  CreateToolForms();
  // A small clip: the rows are copies of it.
  const std::string clip = test::ClipDir() + "/tiny.MOV";
  if (!test::MakeClip(clip, 1, "64x48")) {
    std::fprintf(stderr, "ffmpeg could not make the clip\n");
    return 1;
  }

  // ---- enabling for 1000 selected rows ----
  {
    std::vector<std::string> files;
    for (int i = 0; i < 1000; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "/many/FILE%04d.MOV", i);
      fs::create_directories(root + "/many");
      fs::copy_file(clip, root + name);
      files.push_back(root + name);
    }
    auto f = Window(files);
    f->ListView->selectAll();
    QCoreApplication::processEvents();
    const int runs = 200;
    const auto t = Clock::now();
    for (int i = 0; i < runs; ++i) f->PopupMenuListViewPopup();
    const double each = Ms(Clock::now() - t) / runs;
    TListPopupInput in;
    for (int i = 0; i < 1000; ++i) in.Selected.push_back({static_cast<std::uint8_t>(i % 3), 1, false, true});
    const auto p = Clock::now();
    bool sink = false;
    for (int i = 0; i < runs; ++i) sink ^= PlanListPopup(in).DelDisk;
    const double plan = Ms(Clock::now() - p) / runs;
    std::printf("enabling, %zu rows selected:       %.3f ms a selection change (the rules alone %.4f ms)%s\n",
                f->SelectedRows().size(), each, plan, sink ? "" : " ");
  }

  // ---- delete all unlocked: 300 recordings with side files ----
  {
    const std::string card = root + "/card";
    std::vector<std::string> files;
    for (int i = 0; i < 300; ++i) files.push_back(Recording(card, i, clip, 30));
    auto f = Window(files);
    std::printf("rows listed for the delete run:     %d\n", f->FileManager->GetCount());
    f->show();  // the list repaints after each row
    const auto t = Clock::now();
    f->N_FileList_DelDiskAllClick();
    const double ours = Ms(Clock::now() - t);
    std::size_t left = 0;
    for (const auto& e : fs::directory_iterator(card)) left += e.is_regular_file();
    // The same files afresh, removed by rm -f in one call.
    for (int i = 0; i < 300; ++i) Recording(card, i, clip, 30);
    std::string cmd = "cd '" + card + "' && rm -f";
    for (const auto& e : fs::directory_iterator(card)) cmd += " '" + e.path().filename().string() + "'";
    const auto r = Clock::now();
    const int rc = std::system(cmd.c_str());
    const double rm = Ms(Clock::now() - r);
    std::printf("delete all unlocked, 300 recordings: %.1f ms (%zu files left; rm -f of the 600 files: %.1f ms%s)\n",
                ours, left, rm, rc == 0 ? "" : ", rm failed");
  }

  // ---- export of a 24-hour group row to GPX ----
  {
    const std::string day = root + "/day";
    std::vector<std::string> files;
    std::string all;
    for (int i = 0; i < 24; ++i) {
      files.push_back(Recording(day, i, clip, 3600));
      all += DatText(T0 + i / 24.0, 3600);
    }
    Write(root + "/whole-day.dat", all);
    auto f = Window(files);
    std::vector<int> rows;
    for (int r = 0; r < f->FileManager->GetCount(); ++r) rows.push_back(r);
    f->FileManager->GroupItems(rows, true);
    QCoreApplication::processEvents();
    f->SelectRow(0);
    QCoreApplication::processEvents();
    f->ButtonStopClick();  // not the loaded row: the parts' files are read again
    const std::string out = root + "/export.gpx";
    f->ListHooks.SaveDialogGpsConverter = [&](const QString&, const QStringList&, int& Index) {
      Index = 2;
      return QString::fromStdString(out);
    };
    const auto t = Clock::now();
    f->N_FileList_Track_ExportClick();
    const double ours = Ms(Clock::now() - t);
    const std::string cli = std::string(KAMVOR_BINARY_DIR) + "/src/cli/kamvor-cli";
    const std::string cmd =
        "'" + cli + "' gps convert --to gpx --force '" + root + "/whole-day.dat' '" + root + "/cli.gpx' >/dev/null";
    const auto c = Clock::now();
    const int rc = std::system(cmd.c_str());
    const double theirs = Ms(Clock::now() - c);
    std::printf("export of a 24-hour group (%zu parts) to GPX: %.1f ms, %.0f kB; kamvor-cli gps convert: %.1f ms%s "
                "(speed %.2fx the CLI)\n",
                f->FileManager->GetItem(0).PartCount(), ours, fs::exists(out) ? fs::file_size(out) / 1024.0 : 0.0,
                theirs, rc == 0 ? "" : " (failed)", theirs / ours);
  }
  DestroyToolForms();
  return 0;
}
