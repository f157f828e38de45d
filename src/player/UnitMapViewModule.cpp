// The map module's one entry: the program finds it by name (UnitMapViewWidget.cpp).
#include "player/UnitMapView.h"

extern "C" __attribute__((visibility("default"))) kamvor::TMapViewWidget* KamvorNewMapView(QWidget* Parent) {
  return new kamvor::TMapWebView(Parent);
}
