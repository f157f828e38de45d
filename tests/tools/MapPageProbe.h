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

// Waits until the page has drawn Count coloured lines; Colours holds the
// colours drawn ("#FF0000,#FF00FF"), whether or not there were enough.
inline bool WaitForRouteColours(TMapViewWidget& W, int Count, QString& Colours) {
  return Pump(
      [&] {
        Colours = Eval(W,
                       "mylines.filter(function (l) { return l.options && l.options.color; })"
                       ".map(function (l) { return l.options.color; }).join(',')")
                      .toString();
        return Colours.split(',', Qt::SkipEmptyParts).size() >= Count;
      },
      20000);
}

}  // namespace kamvor::test
