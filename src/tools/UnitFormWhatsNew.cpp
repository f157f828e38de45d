/*
 * Shows the change history as read-only text in a top-level window. The constructor builds the
 * memo, then FormCreate fills it and centres the window, and ApplyLanguage sets the title.
 */
#include "tools/UnitFormWhatsNew.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

#include "foundation/UnitTranslate.h"
#include "tools/ProgramVersion.h"

namespace kamvor {

TFormWhatsNew::TFormWhatsNew(const QString& Resource) : QWidget(nullptr, Qt::Window) {
  setObjectName("TFormWhatsNew");
  resize(700, 500);
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName("Memo");
  Memo->setReadOnly(true);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(Memo);
  // Comes after resize and the creation of Memo, because FormCreate uses both the window size and
  // the memo.
  FormCreate(Resource);
  ApplyLanguage();
}

void TFormWhatsNew::FormCreate(const QString& Resource) {
  QString text = QStringLiteral("Kamvor Viewer\n\n");
  QFile f(Resource);
  // If the file cannot be opened, the heading alone is shown. Carriage returns are dropped,
  // leaving plain line feeds.
  if (f.open(QIODevice::ReadOnly)) text += QString::fromUtf8(f.readAll()).remove(QLatin1Char('\r'));
  Memo->setPlainText(text);
  // Centred on the screen.
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect a = s->availableGeometry();
    // Adding the area's origin allows for panels: 1920 by 1040 starting at 0, 40 puts the window
    // at 610, 310.
    move(a.x() + (a.width() - width()) / 2, a.y() + (a.height() - height()) / 2);
  }
}

void TFormWhatsNew::ApplyLanguage() {
  setWindowTitle(QString::fromStdString(Translate("N_Help_WhatsNew")) + QStringLiteral(" - Kamvor Viewer ") +
                 QString::fromUtf8(ProgramVersion));
}

void TFormWhatsNew::showEvent(QShowEvent* E) {
  // The language may have changed since the window was built.
  ApplyLanguage();
  QWidget::showEvent(E);
}

void TFormWhatsNew::keyPressEvent(QKeyEvent* E) {
  // A plain QWidget, unlike a QDialog, does not close on Escape by itself.
  if (E->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(E);
}

}  // namespace kamvor
