// The main window's map side: the bridge's view of the window and the web view,
// built off the start path.
#include <QApplication>
#include <QLayout>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/UnitExceptionQt.h"
#include "foundation/UnitReg.h"
#include "player/UnitFormMain.h"
#include "player/UnitForms.h"
#include "player/UnitMapViewWidget.h"

namespace kamvor {

// The map bridge's view of the window.
class TFormMain::TFormMapHost : public TMapHost {
 public:
  explicit TFormMapHost(TFormMain& F) : F(F) {}
  // A minimised window keeps its children "visible": nothing is drawn then.
  bool MapVisible() const override { return F.MapView && F.WebBrowser->isVisible() && !F.isMinimized(); }
  bool RunScript(const std::string& Script) override { return F.MapView && F.MapView->RunScript(Script); }
  std::string ReadSetting(std::string_view Name, std::string_view Default) override {
    return kamvor::ReadSetting(Name, Default);
  }
  void WriteSetting(std::string_view Name, std::string_view Value) override { kamvor::WriteSetting(Name, Value); }
  int BrowserWidth() const override { return F.WebBrowser->width(); }
  int BrowserHeight() const override { return F.WebBrowser->height(); }
  bool Playing() const override { return F.Player->PlayDown; }
  TArrowSize ArrowSize() const override { return F.ArrowSize(); }
  TDateTime TimePointInterval() const override { return F.TimePointInterval(); }
  Extended Position() const override { return F.Player->Position; }
  int PartIndex() const override { return F.Player->PartIndex; }
  const TGpsPoint& CurrentPoint() const override { return F.CurrentPoint; }
  Extended VisibleStart() const override { return F.VisibleStart; }
  Extended VisibleEnd() const override { return F.VisibleEnd; }
  TGpsPoint GetPointAt(Extended Pos) override {
    TGpsPoint P;
    TGsensorPoint S;
    bool exact = false;
    F.Player->GetPointAt(Pos, P, S, exact);
    return P;
  }
  std::vector<const TMovingInfo*> Tracks() const override {
    std::vector<const TMovingInfo*> t;
    for (const auto& m : F.Player->Tracks) t.push_back(m.get());
    return t;
  }
  Extended TrackPosToGroupPos(int Part, Extended TrackPos) override {
    if (Part < 0 || Part >= static_cast<int>(F.Player->LoadedItem.PartCount())) return -1;
    return F.Player->TrackPosToGroupPos(F.Player->LoadedItem.Part(Part), TrackPos);
  }
  void SeekTo(Extended Pos) override { F.SeekTo(Pos, true, false); }
  void Tick(TTickSender Sender) override {
    F.TimerTimer(Sender == TTickSender::None ? TTickSource::Nil : TTickSource::Other);
  }
  void FocusAwayFromMap() override {
    // Only from the main window in front and not in full screen: another
    // window or the full-screen picture keeps its focus.
    if (!F.isVisible() || QApplication::activeWindow() != &F) return;
    if (FormFullScreen && static_cast<QWidget*>(FormFullScreen)->isVisible()) return;
    auto canFocus = [](QWidget* W) { return W && W->isVisible() && W->isEnabled() && W->focusPolicy() != Qt::NoFocus; };
    if (canFocus(F.VideoWindowEVR)) F.VideoWindowEVR->setFocus();
    if (canFocus(F.ListView)) F.ListView->setFocus();
  }
  void RestartUpdateChecker() override { F.RestartUpdateChecker(); }

 private:
  TFormMain& F;
};

void TFormMain::CreateMapBridge() {
  MapHost_ = std::make_unique<TFormMapHost>(*this);
  Map = std::make_unique<TMapBridge>(*MapHost_);
}

void TFormMain::StartMapView() {
  if (MapViewStarted_ || Closed) return;
  MapViewStarted_ = true;
  // Switched off, the view is built when the map is switched on.
  if (N_View_GoogleMaps->isChecked()) BuildMapView();
}

void TFormMain::BuildMapView() {
  // KAMVOR_MAP_VIEW=0 leaves the map's place empty (tests that need no browser).
  const char* env = std::getenv("KAMVOR_MAP_VIEW");
  if (env && std::string(env) == "0") return;
  if (MapView) return;
  MapView = NewMapView(WebBrowser);
  if (!MapView) return;
  // A row selected before the page existed gets its fitted route when the page is ready.
  FitPending_ = Player->Loaded();
  MapView->setObjectName("MapView");
  WebBrowser->layout()->addWidget(MapView);
  MapView->OnCallback = [this](const std::string& Url) {
    if (Closed) return;
    try {
      const bool wasReady = Map->MapReady;
      Map->HandleCallback(Url);
      if (Trace_ && !wasReady && Map->MapReady) std::fprintf(stderr, "kamvor-viewer: map ready\n");
    } catch (...) {
      ReportCaughtException();
    }
  };
  MapView->OnScriptFailed = [this](const std::string& Script) { Map->ScriptFinished(Script, true); };
  Map->MapSwitched();
  MapView->ShowMapPage();
}

bool TFormMain::DrawRoute(std::span<const TMovingInfo* const> Tracks, const std::vector<bool>& Highlight,
                          bool FitBounds, bool Preview, bool Joins) {
  return Map->DrawRoute(Tracks, Highlight, FitBounds, Preview, Joins);
}

void TFormMain::UpdateMapMarker(bool Exact, bool FromTimer) { Map->UpdateMapMarker(Exact, FromTimer); }

}  // namespace kamvor
