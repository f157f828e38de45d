// Waiting on the real main window's map page, and asking it things, in the
// window tests that run under xvfb.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>

#include "player/UnitMapView.h"

namespace kamvor::test {

// Runs the event loop until Done holds; false when Ms passed first.
inline bool Pump(const std::function<bool()>& Done, int Ms) {
  QElapsedTimer t;
  t.start();
  while (!Done()) {
    if (t.elapsed() > Ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// The result of a script in the page. The window's view comes from the map
// module; it is a TMapWebView.
inline QVariant Eval(TMapViewWidget& W, const QString& Js) {
  auto& V = static_cast<TMapWebView&>(W);
  QVariant result;
  bool done = false;
  V.WebView()->page()->runJavaScript(Js, 0, [&](const QVariant& R) {
    result = R;
    done = true;
  });
  Pump([&] { return done; }, 10000);
  return result;
}

}  // namespace kamvor::test
