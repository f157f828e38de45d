/*
 * Shows the map page in a web view with its own profile and disk cache, and passes texts between
 * that page and the program. Texts from the page arrive either through the channel object's post
 * or as a main-frame navigation to the callback prefix; both routes require the built-in page to
 * be showing and end in Deliver, which queues them for OnCallback. Scripts go the other way
 * through RunScript, which refuses them until a load has finished and while another page is
 * showing.
 */
#include "player/UnitMapView.h"

#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "player/UnitMapBridge.h"

namespace kamvor {

TMapChannelObject::TMapChannelObject(TMapWebView* View) : QObject(View), View(View) {}

void TMapChannelObject::post(const QString& url) {
  // Only the built-in page speaks the protocol.
  if (!View->OnMapPage() || !url.startsWith(QString::fromLatin1(CallbackPrefix.data(), CallbackPrefix.size()))) return;
  View->Deliver(url);
}

TMapPage::TMapPage(QWebEngineProfile* Profile, TMapWebView* View) : QWebEnginePage(Profile, View), View(View) {}

bool TMapPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  const std::string u = url.toString().toStdString();
  switch (MapNavigationPolicy(u, type == NavigationTypeLinkClicked, isMainFrame)) {
    case TMapNavigation::Allow:
      return true;
    case TMapNavigation::Callback:
      // The callback address only carries data: it is handed on as text and the navigation is then
      // refused, so the map stays on screen.
      if (View->OnMapPage()) View->Deliver(url.toString());
      return false;
    case TMapNavigation::OpenExternal:
      QDesktopServices::openUrl(url);
      return false;
    case TMapNavigation::Deny:
      return false;
  }
  return false;
}

QString TMapWebView::CacheFolder() {
  // Unset and empty count the same: with home /home/u the result is
  // /home/u/.cache/kamvor-viewer/map.
  QString base = qEnvironmentVariable("XDG_CACHE_HOME");
  if (base.isEmpty()) base = QDir::homePath() + "/.cache";
  return base + "/kamvor-viewer/map";
}

QString TMapWebView::UserAgent() {
  // Tile servers ask to be told who is fetching.
  return QStringLiteral("KamvorViewer/3.0 (Linux; dashcam player; map tiles)");
}

TMapWebView::TMapWebView(QWidget* Parent) : TMapViewWidget(Parent) {
  Profile = new QWebEngineProfile(QStringLiteral("kamvor-map"), this);
  QDir().mkpath(CacheFolder());
  Profile->setCachePath(CacheFolder() + "/http");
  Profile->setPersistentStoragePath(CacheFolder() + "/storage");
  Profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
  Profile->setHttpCacheMaximumSize(200 * 1024 * 1024);
  Profile->setHttpUserAgent(UserAgent());
  Profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);

  Page = new TMapPage(Profile, this);
  QWebEngineSettings* s = Page->settings();
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);

  Host = new TMapChannelObject(this);
  Channel = new QWebChannel(this);
  Channel->registerObject(QStringLiteral("kvhost"), Host);
  Page->setWebChannel(Channel);

  View = new QWebEngineView(this);
  View->setPage(Page);
  View->setContextMenuPolicy(Qt::NoContextMenu);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(View);

  // Only "has a page ever loaded": a cancelled callback navigation disturbs the
  // load signals, so they are not taken as the page's state.
  connect(Page, &QWebEnginePage::loadFinished, this, [this](bool) { Loaded = true; });
}

TMapWebView::~TMapWebView() {
  // The page must go before its profile.
  delete View;
  View = nullptr;
  // Left to QObject, children go in the order they were added, and Profile was created before
  // Page.
  delete Page;
  Page = nullptr;
}

void TMapWebView::ShowMapPage() { Page->load(QUrl(QString::fromLatin1(MapPageUrl.data(), MapPageUrl.size()))); }

void TMapWebView::ShowBlank() { Page->load(QUrl(QStringLiteral("about:blank"))); }

bool TMapWebView::OnMapPage() const {
  const QUrl u = Page->url();
  // Only scheme and path are compared, so a query or fragment on the map page's address does not
  // matter.
  return u.scheme() == QLatin1String("qrc") && u.path() == QLatin1String("/map/gm.html");
}

// Queued so that the handler never runs inside a navigation request or channel call. OnCallback is
// looked up at delivery, and a text still waiting when the view is destroyed is dropped.
void TMapWebView::Deliver(const QString& Url) {
  const std::string u = Url.toStdString();
  QMetaObject::invokeMethod(
      this,
      [this, u] {
        if (OnCallback) OnCallback(u);
      },
      Qt::QueuedConnection);
}

// True means handed over, not succeeded. A throw comes back later through OnScriptFailed; a script
// that yields no valid result is not reported.
bool TMapWebView::RunScript(const std::string& Script) {
  // Loaded is never reset, so the page test is what keeps scripts off the blank page.
  if (!Loaded || !OnMapPage()) return false;
  const QString wrapped = QString::fromStdString(WrapScript(Script));
  QPointer<TMapWebView> self(this);
  Page->runJavaScript(wrapped, 0 /* main world */, [self, Script](const QVariant& v) {
    if (self && v.isValid() && v.toInt() == ScriptFailedResult && self->OnScriptFailed) self->OnScriptFailed(Script);
  });
  return true;
}

}  // namespace kamvor
