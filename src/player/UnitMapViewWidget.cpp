#include "player/UnitMapViewWidget.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

#include <cstdio>

namespace kamvor {

TMapViewWidget* NewMapView(QWidget* Parent) {
  using TNew = TMapViewWidget* (*)(QWidget*);
  static TNew create = [] {
    // Beside the program, else where the build put it (tests run from other folders).
    const QString name = QFileInfo(QStringLiteral(KAMVOR_MAP_MODULE)).fileName();
    QString error;
    for (const QString& path : {QCoreApplication::applicationDirPath() + "/" + name, QStringLiteral(KAMVOR_MAP_MODULE)}) {
      if (!QFileInfo::exists(path)) continue;
      // Kept loaded: the views it makes live until the program ends.
      auto* lib = new QLibrary(path);
      if (auto f = reinterpret_cast<TNew>(lib->resolve("KamvorNewMapView"))) return f;
      error = lib->errorString();
      delete lib;
    }
    std::fprintf(stderr, "kamvor-viewer: no map view: %s\n",
                 (error.isEmpty() ? name + " not found" : error).toLocal8Bit().constData());
    return TNew{};
  }();
  return create ? create(Parent) : nullptr;
}

}  // namespace kamvor
