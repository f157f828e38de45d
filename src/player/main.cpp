// kamvor-viewer: the player. Started with file names it adds them (no disk
// search) and plays the first; without, it searches the cards and folders.
#include <QHelpEvent>
#include <QToolTip>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/UnitException.h"
#include "foundation/UnitExceptionQt.h"
#include "foundation/UnitTranslate.h"
#include "player/UnitFormMain.h"
#include "player/UnitGstEngine.h"
#include "player/UnitForms.h"
#include "tools/ProgramVersion.h"
#include "player/UnitStartup.h"

namespace {

// Tooltips stay up for 5 s.
class TToolTipPause : public QObject {
 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::ToolTip) {
      auto* w = qobject_cast<QWidget*>(Watched);
      auto* help = static_cast<QHelpEvent*>(Event);
      if (w && !w->toolTip().isEmpty()) {
        QToolTip::showText(help->globalPos(), w->toolTip(), w, {}, 5000);
        return true;
      }
    }
    return false;
  }
};

// Without a GPU, OpenGL is a software rasteriser: once the web view's Qt Quick
// scene is in the window, every video frame recomposites the whole window
// through it (four times the CPU of playing without the map). Qt Quick's own
// software renderer paints only what changed, and the window system's OpenGL
// need not be set up at all (a tenth of a second at every start). Choices
// made by the user stay.
void ChooseSoftwareCompositingWithoutGpu() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec))
    if (e.path().filename().string().rfind("renderD", 0) == 0) return;
  if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) return;
  qputenv("QT_QUICK_BACKEND", "software");
  if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kamvor;
  // Qt takes its own options out of argv: the file names are copied first.
  std::vector<std::string> args(argv + 1, argv + argc);
  // Before any window or display: the update check runs a new program this way.
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("%s\n", ProgramVersion);
    return 0;
  }
  InstallFatalHandlers();
  // GStreamer starts beside Qt: the first file prerolls sooner.
  const TGstEngine::TWarmUp gstWarmUp;
  ChooseSoftwareCompositingWithoutGpu();
  QCoreApplication::setApplicationName("kamvor-viewer");
  QGuiApplication::setApplicationDisplayName("Kamvor Viewer");
  // WebEngine comes later, with the map module; it renders with a context
  // that shares with the application's, which exists only when asked for
  // before the application.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  TKamvorApplication app(argc, argv);
  TToolTipPause pause;
  app.installEventFilter(&pause);
  InstallReportBox();
  // A fault of the last run left its report for this start to show, once.
  const std::string crashReport = CrashReportPath();
  const std::string lastCrash = TakeCrashReport(crashReport);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(crashReport).parent_path(), ec);
  SetCrashReportFile(crashReport);
  if (!lastCrash.empty()) ShowMesThread().PostMessageText(lastCrash);
  InitLanguages();

  FormMain = new TFormMain(ParseCommandLine(args));
  CreateToolForms();
  // Every window exists now: the chosen language goes over all of them.
  FormMain->ApplyLanguage(nullptr);
  FormMain->show();
  const int rc = app.exec();
  FormMain->CloseSequence();
  DestroyToolForms();
  delete FormMain;
  FormMain = nullptr;
  UninstallReportBox();
  return rc;
}
