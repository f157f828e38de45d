#pragma once
// The main window's view of the map page. The page itself (Qt WebEngine, see
// UnitMapView.h) lives in a module of its own that the program loads when the
// map is first shown: linked into the program, WebEngine's libraries would be
// loaded and relocated before main() at every start, and every library loaded
// later (GStreamer's decoders) would be looked up through them.

#include <QWidget>

#include <functional>
#include <string>

namespace kamvor {

class TMapViewWidget : public QWidget {
 public:
  using QWidget::QWidget;

  // Called on the main thread, after the event that brought the callback;
  // an exception must not leave it.
  std::function<void(const std::string& Url)> OnCallback;
  // A script that threw in the page (its -2 result).
  std::function<void(const std::string& Script)> OnScriptFailed;

  virtual void ShowMapPage() = 0;  // loads qrc:/map/gm.html
  virtual void ShowBlank() = 0;    // about:blank, when the map is switched off
  // Hands a script to the page; false while no page has loaded.
  virtual bool RunScript(const std::string& Script) = 0;
  virtual bool PageLoaded() const = 0;
};

// The map view from the module, or null (with the reason on standard error)
// when the module cannot be loaded.
TMapViewWidget* NewMapView(QWidget* Parent);

}  // namespace kamvor
