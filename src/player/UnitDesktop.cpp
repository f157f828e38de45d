/*
 * Talks to the session bus to hold off the screen saver and to show a file, with one shared cookie
 * pairing an inhibit with its release, and leaves opening folders and the clipboard to Qt.
 */
#include "player/UnitDesktop.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

#include <optional>

namespace kamvor {

namespace {
// Empty means nothing is inhibited; the optional keeps that state apart from a cookie whose number
// is 0.
std::optional<uint> Cookie;
}

void AllowScreenSaver(bool Allow) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusInterface saver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                       bus);
  if (!saver.isValid()) return;
  if (!Allow && !Cookie) {
    QDBusReply<uint> reply = saver.call("Inhibit", QStringLiteral("Kamvor Viewer"), QStringLiteral("Playing video"));
    // A failed call leaves Cookie empty, so the next AllowScreenSaver(false) tries again.
    if (reply.isValid()) Cookie = reply.value();
  } else if (Allow && Cookie) {
    // The service releases by the number it handed out; forgetting it afterwards makes a second
    // release do nothing.
    saver.call("UnInhibit", *Cookie);
    Cookie.reset();
  }
}

bool ScreenSaverInhibited() { return Cookie.has_value(); }

void ShowInExplorer(const std::string& FileName) {
  const QString path = QString::fromStdString(FileName);
  const QUrl url = QUrl::fromLocalFile(path);
  // A file that is not there (yet) cannot be selected: its folder opens instead.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (QFileInfo::exists(path) && bus.isConnected()) {
    QDBusInterface fm("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                      bus);
    if (fm.isValid()) {
      const QDBusMessage r = fm.call("ShowItems", QStringList{url.toString()}, QString());
      // An error reply falls through to opening the folder.
      if (r.type() != QDBusMessage::ErrorMessage) return;
    }
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void CopyToClipboardUnicode(const std::string& Text) {
  if (QClipboard* c = QGuiApplication::clipboard()) c->setText(QString::fromStdString(Text));
}

}  // namespace kamvor
