#pragma once
// The map page in a QWebEngineView: the built-in page from qrc:/map/, one
// channel object "kvhost" with a single post(url) method, navigation
// interception as the fallback transport and the navigation policy. Both
// transports hand "http://callback/..." texts to OnCallback, queued.
// The embedded browser's command-state event (which reset the jump-step clock)
// has no counterpart here and is not emulated. Wheel zooms are Leaflet's own,
// about the centre; the page's "zoom" callback keeps the marker in place.

#include <QPointer>
#include <QWebEnginePage>

#include "player/UnitMapViewWidget.h"

#include <functional>
#include <string>

class QWebEngineProfile;
class QWebEngineView;
class QWebChannel;

namespace kamvor {

class TMapWebView;

// The object the page reaches through the web channel.
class TMapChannelObject : public QObject {
  Q_OBJECT
 public:
  explicit TMapChannelObject(TMapWebView* View);
  Q_INVOKABLE void post(const QString& url);

 private:
  TMapWebView* View;
};

class TMapPage : public QWebEnginePage {
  Q_OBJECT
 public:
  TMapPage(QWebEngineProfile* Profile, TMapWebView* View);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override { return nullptr; }

 private:
  TMapWebView* View;
};

class TMapWebView : public TMapViewWidget {
  Q_OBJECT
 public:
  explicit TMapWebView(QWidget* Parent = nullptr);
  ~TMapWebView() override;

  void ShowMapPage() override;
  void ShowBlank() override;
  bool RunScript(const std::string& Script) override;
  bool PageLoaded() const override { return Loaded; }
  QWebEngineView* WebView() const { return View; }
  // Where the tiles are cached.
  static QString CacheFolder();
  static QString UserAgent();

 private:
  friend class TMapChannelObject;
  friend class TMapPage;
  bool OnMapPage() const;
  void Deliver(const QString& Url);

  QWebEngineProfile* Profile = nullptr;
  QWebEngineView* View = nullptr;
  TMapPage* Page = nullptr;
  QWebChannel* Channel = nullptr;
  TMapChannelObject* Host = nullptr;
  bool Loaded = false;
};

}  // namespace kamvor
