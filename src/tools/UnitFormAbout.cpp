/*
 * Builds the About window, draws its pictures in code and lays everything out by hand whenever it
 * is shown. The constructor only creates the child widgets; FormShow, run from showEvent, fills in
 * texts and links, hides what has no address, measures the labels and then places them. Label
 * clicks arrive through eventFilter. Mail opens through OpenUrl, while site and donation clicks
 * are passed to Host; without a Host those two do nothing and the window is not centred.
 */
#include "tools/UnitFormAbout.h"

#include <QDesktopServices>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QToolButton>
#include <QUrlQuery>

#include <algorithm>

#include "foundation/UnitTranslate.h"
#include "tools/ProgramVersion.h"

namespace kamvor {

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// Families are tried in order, with DejaVu Sans last. The size is in pixels, to match the pixel
// gaps used in the layout.
QFont Font(QStringList Families, int Pixels, bool Bold) {
  QFont f;
  Families << QStringLiteral("DejaVu Sans");
  f.setFamilies(Families);
  f.setPixelSize(Pixels);
  f.setBold(Bold);
  return f;
}

// A film frame with a play mark: the video half of the program.
QPixmap DrawFilm(int Size) {
  QPixmap p(Size, Size);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  const QRectF r(Size * 0.08, Size * 0.2, Size * 0.84, Size * 0.6);
  g.setPen(Qt::NoPen);
  g.setBrush(QColor(40, 40, 48));
  g.drawRoundedRect(r, 8, 8);
  g.setBrush(Qt::white);
  // Each hole gets a sixth of the inner width and fills about half of it: at Size 125 the frame is
  // 105 wide, the step is 93 / 6 = 15.5 and the hole 105 / 12 = 8.75.
  for (int i = 0; i < 6; ++i) {
    const double x = r.left() + 6 + i * (r.width() - 12) / 6.0;
    g.drawRect(QRectF(x, r.top() + 4, r.width() / 12, 6));
    g.drawRect(QRectF(x, r.bottom() - 10, r.width() / 12, 6));
  }
  g.setBrush(QColor(230, 70, 50));
  QPolygonF play;
  play << QPointF(Size * 0.42, Size * 0.38) << QPointF(Size * 0.62, Size * 0.5) << QPointF(Size * 0.42, Size * 0.62);
  g.drawPolygon(play);
  return p;
}

// A map pin over a route: the GPS half.
QPixmap DrawPin(int Size) {
  QPixmap p(Size, Size);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(QColor(40, 120, 220), Size / 18.0, Qt::DashLine, Qt::RoundCap));
  g.drawLine(QPointF(Size * 0.1, Size * 0.9), QPointF(Size * 0.5, Size * 0.82));
  g.drawLine(QPointF(Size * 0.5, Size * 0.82), QPointF(Size * 0.9, Size * 0.92));
  // Two mirrored curves run from the tip at the bottom to the top and back, which closes the
  // outline without a straight edge.
  QPainterPath pin;
  pin.moveTo(Size * 0.5, Size * 0.8);
  pin.cubicTo(Size * 0.2, Size * 0.45, Size * 0.25, Size * 0.1, Size * 0.5, Size * 0.1);
  pin.cubicTo(Size * 0.75, Size * 0.1, Size * 0.8, Size * 0.45, Size * 0.5, Size * 0.8);
  g.setPen(Qt::NoPen);
  g.setBrush(QColor(220, 50, 60));
  g.drawPath(pin);
  // Drawn after the red shape, or the white eye of the pin would be covered.
  g.setBrush(Qt::white);
  g.drawEllipse(QPointF(Size * 0.5, Size * 0.34), Size * 0.1, Size * 0.1);
  return p;
}

QIcon DrawHeart(int Size) {
  QPixmap p(Size, Size);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  QPainterPath h;
  h.moveTo(Size * 0.5, Size * 0.85);
  h.cubicTo(Size * 0.05, Size * 0.55, Size * 0.1, Size * 0.1, Size * 0.5, Size * 0.3);
  h.cubicTo(Size * 0.9, Size * 0.1, Size * 0.95, Size * 0.55, Size * 0.5, Size * 0.85);
  g.setPen(Qt::NoPen);
  g.setBrush(QColor(230, 60, 90));
  g.drawPath(h);
  return QIcon(p);
}

// Plain text is forced because QLabel otherwise guesses the format and would read a text that
// looks like HTML as markup.
QLabel* NewLabel(QWidget* Parent, const char* Name, const QFont& F) {
  auto* l = new QLabel(Parent);
  l->setObjectName(Name);
  l->setFont(F);
  l->setTextFormat(Qt::PlainText);
  return l;
}

void SetColour(QLabel* L, const QColor& C) {
  QPalette p = L->palette();
  p.setColor(QPalette::WindowText, C);
  L->setPalette(p);
}

}  // namespace

TAboutLinks BuiltAboutLinks() {
  return {QString::fromUtf8(KamvorMailAddress), QString::fromUtf8(KamvorSiteUrl), QString::fromUtf8(KamvorDonateUrl)};
}

// The address is set as the path, since a mailto URL has no host part; QUrlQuery takes care of
// escaping the subject and body.
QUrl MailUrl(const QString& Address) {
  QUrl u;
  u.setScheme(QStringLiteral("mailto"));
  u.setPath(Address);
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("subject"), QStringLiteral("KamvorViewer"));
  q.addQueryItem(QStringLiteral("body"), QStringLiteral("Hello, Kamvor Viewer team!"));
  u.setQuery(q);
  return u;
}

TFormAbout::TFormAbout(QWidget* Parent) : QWidget(Parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                                                            Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("TFormAbout");
  setAutoFillBackground(true);
  QPalette pal = palette();
  // Background and text colour are set together, so that a dark system theme cannot put light text
  // on the white window. The labels inherit both.
  pal.setColor(QPalette::Window, Qt::white);
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  OpenUrl = [](const QUrl& U) { QDesktopServices::openUrl(U); };

  LabelTitle = NewLabel(this, "LabelTitle", Font({"Comic Neue", "Comic Sans MS"}, 29, true));
  LabelVer = NewLabel(this, "LabelVer", Font({}, 13, true));
  const QFont verdana = Font({"Verdana"}, 21, true);
  Label1 = NewLabel(this, "Label1", verdana);
  Label2 = NewLabel(this, "Label2", verdana);
  Label3 = NewLabel(this, "Label3", verdana);
  // These three words are fixed and not translated, so FormShow only measures and places them.
  Label1->setText("Video");
  Label2->setText("and");
  Label3->setText("GPS Info");
  Image2 = new QLabel(this);
  Image2->setObjectName("Image2");
  Image2->setPixmap(DrawFilm(125));
  Image2->resize(125, 125);
  Image3 = new QLabel(this);
  Image3->setObjectName("Image3");
  Image3->setPixmap(DrawPin(106));
  Image3->resize(106, 106);
  const QFont plain = Font({}, 13, false);
  LabelName = NewLabel(this, "LabelName", plain);
  LabelCity = NewLabel(this, "LabelCity", plain);
  LabelMail = NewLabel(this, "LabelMail", plain);
  LabelMail->setCursor(Qt::PointingHandCursor);
  ButtonDonate = new QToolButton(this);
  ButtonDonate->setObjectName("ButtonDonate");
  ButtonDonate->setAutoRaise(true);
  ButtonDonate->setIcon(DrawHeart(40));
  ButtonDonate->setIconSize(QSize(40, 40));
  ButtonDonate->setCursor(Qt::PointingHandCursor);
  ButtonDonate->resize(48, 48);
  connect(ButtonDonate, &QToolButton::clicked, this, [this] { ButtonDonateClick(); });
  LabelSite = NewLabel(this, "LabelSite", Font({"Verdana"}, 13, false));
  LabelSite->setCursor(Qt::PointingHandCursor);
  // QLabel has no click signal, so both links hand their mouse events to eventFilter.
  LabelMail->installEventFilter(this);
  LabelSite->installEventFilter(this);
}

// The layout runs on every show, so a language or link changed in the meantime is picked up then.
void TFormAbout::showEvent(QShowEvent* E) {
  FormShow();
  QWidget::showEvent(E);
}

// A plain QWidget does not close on Escape as a QDialog would, so it is handled here.
void TFormAbout::keyPressEvent(QKeyEvent* E) {
  if (E->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(E);
}

void TFormAbout::FormShow() {
  setWindowTitle(Q(Translate("N_Help_About")));
  LabelTitle->setText(QStringLiteral("Kamvor Viewer"));
  LabelVer->setText(QStringLiteral("v") + QString::fromUtf8(ProgramVersion));
  LabelName->setText(Q(Translate("MyName")));
  LabelCity->setText(Q(Translate("MyCity")));
  LabelMail->setText(Links.Mail);
  LabelMail->setToolTip(Q(Translate("SendMail")));
  ButtonDonate->setToolTip(Q(Translate("N_Help_Donate")));
  LabelSite->setText(Links.Site);
  LabelSite->setToolTip(Q(Translate("N_Help_Site")));
  // Visibility is settled before measuring, because the widths and heights below leave out hidden
  // links.
  LabelMail->setVisible(!Links.Mail.isEmpty());
  LabelSite->setVisible(!Links.Site.isEmpty());
  ButtonDonate->setVisible(!Links.Donate.isEmpty());
  // The labels are in no Qt layout and keep their old size after setText; the sums below need the
  // new one.
  for (QLabel* l : {LabelTitle, LabelVer, Label1, Label2, Label3, LabelName, LabelCity, LabelMail, LabelSite})
    l->adjustSize();

  // Sized to the contents with a 10-pixel border.
  const int b = 10;
  const int words = std::max({Label1->width(), Label2->width(), Label3->width()});
  const int people = std::max({LabelName->width(), LabelCity->width(), LabelMail->isVisible() ? LabelMail->width() : 0});
  const int donateW = ButtonDonate->isVisible() ? ButtonDonate->width() : 0;
  // The widest of four demands wins: picture row, title, site and people row. With people 100 wide
  // and the 48-pixel button the last gives 200 + 48 + 30 = 278; donateLeft is then 220 and a
  // 100-wide label lands at x = 60.
  const int w = std::max({b + Image2->width() + b + words + b + Image3->width() + b, LabelTitle->width() + 2 * b,
                          LabelSite->isVisible() ? LabelSite->width() + 2 * b : 0, 2 * people + donateW + 3 * b});
  int y = b;
  LabelTitle->move((w - LabelTitle->width()) / 2, y);
  y += LabelTitle->height();
  LabelVer->move((w - LabelVer->width()) / 2, y);
  y += LabelVer->height() + b;
  // The words run diagonally between the two pictures.
  Image2->move(b, y);
  // Aligned to the bottom of the left picture: at heights 125 and 106 it starts 19 pixels lower.
  Image3->move(w - b - Image3->width(), y + Image2->height() - Image3->height());
  // Since w was made to hold both pictures and the widest word, at least that word's width lies
  // between left and right and no word reaches a picture.
  const int left = b + Image2->width() + b;
  const int right = w - b - Image3->width() - b;
  Label1->move(left, y + 8);
  Label2->move(left + (right - left - Label2->width()) / 2, y + (Image2->height() - Label2->height()) / 2);
  Label3->move(std::max(left, right - Label3->width()), y + Image2->height() - Label3->height() - 8);
  y += Image2->height() + b;
  ButtonDonate->move(w - b - ButtonDonate->width(), y);
  // Without the button the people lines are centred over the whole window.
  const int donateLeft = ButtonDonate->isVisible() ? ButtonDonate->x() : w;
  int py = y;
  for (QLabel* l : {LabelName, LabelMail, LabelCity}) {
    // A hidden mail line takes no height, so the city moves up. isVisibleTo asks about the label's
    // own state, whether or not the window is on screen yet.
    if (!l->isVisibleTo(this) && l == LabelMail) continue;
    l->move((donateLeft - l->width()) / 2, py);
    py += l->height() + 2;
  }
  // The site goes below whichever reaches lower, the people lines or the button. QRect::bottom()
  // is the last row inside the rectangle, hence the + 1.
  y = std::max(py, ButtonDonate->isVisible() ? ButtonDonate->geometry().bottom() + 1 : 0) + b;
  LabelSite->move((w - LabelSite->width()) / 2, y);
  if (LabelSite->isVisibleTo(this)) y += LabelSite->height();
  setFixedSize(w, y + b);
  // Centred on the main window.
  if (Host) {
    const QRect m = Host->MainGeometry();
    // Relies on setFixedSize having been called, as height() must already be the new one.
    move(m.x() + (m.width() - w) / 2, m.y() + (m.height() - height()) / 2);
  }
}

// Enter and Leave only recolour the label and are passed on, while a release of any mouse button
// counts as a click and is consumed.
bool TFormAbout::eventFilter(QObject* Watched, QEvent* E) {
  if (Watched == LabelMail || Watched == LabelSite) {
    if (E->type() == QEvent::Enter) LabelMailMouseEnter(Watched);
    else if (E->type() == QEvent::Leave) LabelMailMouseLeave(Watched);
    else if (E->type() == QEvent::MouseButtonRelease) {
      if (Watched == LabelMail) LabelMailClick();
      else LabelSiteClick();
      return true;
    }
  }
  return QWidget::eventFilter(Watched, E);
}

// Serves both link labels, as does the leave handler; the cast lets a Sender that is no QLabel
// pass without effect.
void TFormAbout::LabelMailMouseEnter(QObject* Sender) {
  if (auto* l = qobject_cast<QLabel*>(Sender)) SetColour(l, Qt::blue);
}

void TFormAbout::LabelMailMouseLeave(QObject* Sender) {
  if (auto* l = qobject_cast<QLabel*>(Sender)) SetColour(l, Qt::black);
}

void TFormAbout::LabelMailClick() {
  // Tested here as well, since this public method can be called while the label is hidden.
  if (!Links.Mail.isEmpty() && OpenUrl) OpenUrl(MailUrl(Links.Mail));
}

void TFormAbout::ButtonDonateClick() {
  if (Host) Host->N_Help_DonateClick(ButtonDonate);
}

void TFormAbout::LabelSiteClick() {
  if (Host) Host->N_Help_SiteClick(LabelSite);
}

}  // namespace kamvor
