/*
 * Shows a popup beside the mouse with the time, GPS and G-sensor values at a position of the
 * recording group, and optionally a magnified graph around it. ShowDetails does the whole round:
 * it aligns the labels, fills them from Host, rebuilds and draws the graph, sets the size and then
 * places the window. That order matters, because the file name is fitted to the final width and
 * the placement needs the final height. Afterwards mouse moves just move the popup, and
 * UpdateCursor just redraws the graph's cursor.
 */
#include "player/UnitFormDetails.h"

#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/UnitTranslate.h"
#include "foundation/UnitUtils.h"
#include "gps/UnitGeo.h"
#include "player/GdiCanvas.h"

namespace kamvor {

TFormDetails* FormDetails = nullptr;

// ---- texts ---------------------------------------------------------------------

namespace {

std::string RoundText(Extended V) { return std::to_string(RoundHalfEven(V)); }

// Offsets of the UTF-8 characters of S, and S.size() at the end.
std::vector<std::size_t> CharStarts(const std::string& S) {
  // Bytes of the form 10xxxxxx continue a character and are skipped. A one-byte letter followed by
  // a two-byte one gives 0, 1, 3, so the character count is the size minus one.
  std::vector<std::size_t> R;
  for (std::size_t i = 0; i < S.size(); ++i)
    if ((static_cast<unsigned char>(S[i]) & 0xC0) != 0x80) R.push_back(i);
  R.push_back(S.size());
  return R;
}

}  // namespace

std::string DetailsPrefix(bool Exact) { return Exact ? "" : "(?) "; }

std::string DetailsCoordText(Extended Value, char Positive, char Negative) {
  // Zero takes the positive letter: longitude 0 is marked E.
  return std::string(1, Value >= 0 ? Positive : Negative) + CoordToStr(Value);
}

std::string DetailsAltitudeText(Extended Altitude, bool British, const std::string& FeetText,
                                const std::string& MetersText) {
  // Exactly 0 is treated as no altitude and gives an empty text without a unit.
  if (Altitude == 0) return "";
  return British ? RoundText(Altitude / MetresPerFoot) + " " + FeetText : RoundText(Altitude) + " " + MetersText;
}

std::string DetailsSpeedText(Extended Speed, bool British, const std::string& MphText, const std::string& KmhText) {
  // Speed comes in km/h and is converted for British units alone.
  return FloatToStrDot(1, false, British ? Speed / KmPerMile : Speed) + " " + (British ? MphText : KmhText);
}

std::string DetailsCourseText(Extended Course) { return RoundText(Course) + "\u00B0"; }

std::string DetailsDistanceText(Extended Distance, bool British, const std::string& MilesText,
                                const std::string& MetersText) {
  if (British) return FloatToStrDot(3, true, Distance / 1000 / KmPerMile) + " " + MilesText;
  std::string S = RoundText(Distance);
  // Distance is in metres here. One space goes before the last three digits: 12345 becomes "12
  // 345", while 999 stays as it is.
  if (S.size() > 3) S.insert(S.size() - 3, " ");
  return S + " " + MetersText;
}

std::string DetailsGText(Extended Value) {
  // The sign is written by hand and the number formatted without it, so that a space takes the
  // place of the minus for values from 0 up.
  return (Value >= 0 ? " " : "-") + FloatToStrDot(3, true, std::fabs(Value));
}

std::string ShortenMiddle(std::string Text, int Available, const std::function<int(const std::string&)>& Width) {
  // A pass drops five middle characters and puts in three dots. With 20 characters it keeps 8 and
  // the last 7, giving 18; the next pass cuts out the old dots with one character on either side,
  // giving 16, so dots never pile up.
  while (Width(Text) > Available) {
    const std::vector<std::size_t> At = CharStarts(Text);
    const long L = static_cast<long>(At.size()) - 1;
    // The first L div 2 - 2 characters, "...", the rest from character L div 2 + 4 (counting from 1).
    const long Head = std::max(0L, L / 2 - 2);
    const long Tail = std::min(L, L / 2 + 3);
    std::string S = Text.substr(0, At[Head]) + "..." + Text.substr(At[Tail]);
    // Ends the loop when a pass no longer shortens the text, which happens at three characters or
    // fewer. Without it an Available too small even for the dots would loop forever.
    if (CharStarts(S).size() >= At.size()) break;
    Text = std::move(S);
  }
  return Text;
}

// With a work area ending at 1040 and a height of 120, a mouse at 500 gives 520, and a mouse at
// 1000 gives 920 instead of 1020, so the popup's lower edge stays on the screen.
int DetailsTop(int MouseY, int WorkAreaBottom, int Height) { return std::min(MouseY + 20, WorkAreaBottom - Height); }

// ---- window --------------------------------------------------------------------

namespace {

// Autosized to the text's width; one line high whatever the text, so that an
// empty label keeps the rows below it in place.
void FitLabel(QLabel* L) {
  L->adjustSize();
  L->resize(L->width(), L->fontMetrics().height());
}

void SetLabel(QLabel* L, const std::string& Text) {
  L->setText(QString::fromStdString(Text));
  FitLabel(L);
}

// The first row below the widget, not its last row as QRect::bottom() gives.
int Bottom(const QWidget* W) { return W->y() + W->height(); }

}  // namespace

// The object name is more than a label for debugging: ApplyProfile shows or hides by finding
// "GSensor" or "GPS" in it, so a new label must be named to match its group.
QLabel* TFormDetails::NewLabel(const char* Name, int Left, int Top, const char* Text) {
  auto* L = new QLabel(QString::fromUtf8(Text), this);
  L->setObjectName(Name);
  L->setTextFormat(Qt::PlainText);
  L->move(Left, Top);
  FitLabel(L);
  // A move over a label moves the popup away as over the popup itself.
  L->setMouseTracking(true);
  L->installEventFilter(this);
  return L;
}

bool TFormDetails::eventFilter(QObject* Watched, QEvent* Event) {
  // Global coordinates are used because the event's local ones belong to the child. The event is
  // then passed on, not swallowed.
  if (Event->type() == QEvent::MouseMove && Watched != this && Watched->isWidgetType())
    FormMouseMove(static_cast<QMouseEvent*>(Event)->globalPosition().toPoint());
  return QWidget::eventFilter(Watched, Event);
}

TFormDetails::TFormDetails()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus) {
  setObjectName("TFormDetails");
  setWindowTitle("Details - Kamvor Viewer");
  // The main window keeps the focus while the popup follows the mouse.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setWindowOpacity(220.0 / 255.0);
  QPalette P = palette();
  P.setColor(QPalette::Window, Qt::white);
  P.setColor(QPalette::WindowText, Qt::black);
  setPalette(P);
  setAutoFillBackground(true);
  setFont(InstrumentFont(8));
  setMouseTracking(true);
  resize(DesignClientWidth, DesignClientHeight);

  // Created before the labels, so that it lies beneath them in the stacking order.
  ShapeBorder = new QFrame(this);
  ShapeBorder->setObjectName("ShapeBorder");
  ShapeBorder->setFrameShape(QFrame::Box);
  ShapeBorder->setLineWidth(1);
  ShapeBorder->setGeometry(rect());
  ShapeBorder->setMouseTracking(true);
  ShapeBorder->installEventFilter(this);

  // The x of a value label is the anchor, since LayoutLabels later moves the captions up against
  // it. Most of the captions here are replaced by ApplyLanguage at the end of the constructor.
  LabelFileCaption = NewLabel("LabelFileCaption", 48, 2, "File:");
  LabelFile = NewLabel("LabelFile", 72, 2, "");
  LabelSystemTimeCaption = NewLabel("LabelSystemTimeCaption", 8, 16, "System Time:");
  LabelSystemTime = NewLabel("LabelSystemTime", 72, 16, "");
  LabelVideoTimeCaption = NewLabel("LabelVideoTimeCaption", 8, 30, "Video Time:");
  LabelVideoTime = NewLabel("LabelVideoTime", 72, 30, "");
  LabelGPS = NewLabel("LabelGPS", 187, 21, "GPS");
  LabelGPSIndex = NewLabel("LabelGPSIndex", 211, 21, "");
  LabelGPSXCaption = NewLabel("LabelGPSXCaption", 159, 34, "Longitude:");
  LabelGPSX = NewLabel("LabelGPSX", 211, 34, "");
  LabelGPSYCaption = NewLabel("LabelGPSYCaption", 167, 47, "Latitude:");
  LabelGPSY = NewLabel("LabelGPSY", 211, 47, "");
  LabelGPSAltitudeCaption = NewLabel("LabelGPSAltitudeCaption", 167, 60, "Altitude:");
  LabelGPSAltitude = NewLabel("LabelGPSAltitude", 211, 60, "");
  LabelGPSAzimutCaption = NewLabel("LabelGPSAzimutCaption", 167, 73, "Bearing:");
  LabelGPSAzimut = NewLabel("LabelGPSAzimut", 211, 73, "");
  LabelGPSSpeedCaption = NewLabel("LabelGPSSpeedCaption", 175, 86, "Speed:");
  LabelGPSSpeed = NewLabel("LabelGPSSpeed", 211, 86, "");
  LabelGPSTrackCaption = NewLabel("LabelGPSTrackCaption", 175, 99, "Track:");
  LabelGPSTrack = NewLabel("LabelGPSTrack", 211, 99, "");
  LabelGSensor = NewLabel("LabelGSensor", 19, 59, "G-Sensor");
  LabelGSensorIndex = NewLabel("LabelGSensorIndex", 19, 71, "");
  LabelGSensorXCaption = NewLabel("LabelGSensorXCaption", 69, 47, "x:");
  LabelGSensorX = NewLabel("LabelGSensorX", 81, 47, "");
  LabelGSensorYCaption = NewLabel("LabelGSensorYCaption", 69, 59, "y:");
  LabelGSensorY = NewLabel("LabelGSensorY", 81, 59, "");
  LabelGSensorZCaption = NewLabel("LabelGSensorZCaption", 69, 71, "z:");
  LabelGSensorZ = NewLabel("LabelGSensorZ", 81, 71, "");
  LabelGSensorGCaption = NewLabel("LabelGSensorGCaption", 66, 83, "|G|:");
  LabelGSensorG = NewLabel("LabelGSensorG", 81, 83, "");
  LabelGraphicName = NewLabel("LabelGraphicName", 3, 99, "");

  Image = new TBS_Image(this);
  Image->setObjectName("Image");
  Image->OnMouseMove = [this](TBS_Image*, QMouseEvent* E, int, int) { FormMouseMove(E->globalPosition().toPoint()); };
  const int ImageTop = Bottom(LabelGraphicName) + 1;
  Image->setGeometry(1, ImageTop, width() - 2, std::max(height() - 1 - ImageTop, 1));
  Image->Picture = QImage(Image->size(), QImage::Format_RGB32);
  Image->Picture.fill(Qt::white);
  Image->hide();

  ApplyLanguage();
  LayoutLabels();
}

TFormDetails::~TFormDetails() {
  HideDetails();
  Graph.reset();  // before the image it draws on
}

void TFormDetails::resizeEvent(QResizeEvent* E) {
  QWidget::resizeEvent(E);
  // The constructor calls resize before it creates the border, hence the test.
  if (ShapeBorder) ShapeBorder->setGeometry(rect());
}

// New texts change the caption widths, so LayoutLabels has to run afterwards. The unit texts are
// kept as members and show up with the next FillTexts.
void TFormDetails::ApplyLanguage() {
  SetLabel(LabelFileCaption, Translate("File") + ":");
  SetLabel(LabelSystemTimeCaption, Translate("SystemTime") + ":");
  SetLabel(LabelVideoTimeCaption, Translate("VideoTime") + ":");
  SetLabel(LabelGPSXCaption, Translate("Longitude") + ":");
  SetLabel(LabelGPSYCaption, Translate("Latitude") + ":");
  SetLabel(LabelGPSAltitudeCaption, Translate("Altitude") + ":");
  SetLabel(LabelGPSSpeedCaption, Translate("Speed") + ":");
  SetLabel(LabelGPSAzimutCaption, Translate("Azimut") + ":");
  SetLabel(LabelGPSTrackCaption, Translate("Details_Track_Length") + ":");
  MetersText = Translate("Meters");
  MilesText = Translate("Miles");
  FeetText = Translate("Feets");
  KmhText = Translate("KmetersPerH");
  MphText = Translate("MilesPerH");
}

void TFormDetails::LayoutLabels() {
  // Both time captions share one value column. With captions 60 and 52 pixels wide the values
  // start at 64, and the loop below puts the captions at 2 and 10, each ending two pixels before
  // its value.
  const int A = std::max(LabelSystemTimeCaption->width(), LabelVideoTimeCaption->width());
  for (QLabel* L : {LabelSystemTime, LabelVideoTime, LabelFile}) L->move(A + 4, L->y());
  const std::pair<QLabel*, QLabel*> Pairs[] = {
      {LabelVideoTimeCaption, LabelVideoTime},   {LabelSystemTimeCaption, LabelSystemTime},
      {LabelFileCaption, LabelFile},             {LabelGPS, LabelGPSIndex},
      {LabelGPSXCaption, LabelGPSX},             {LabelGPSYCaption, LabelGPSY},
      {LabelGPSAltitudeCaption, LabelGPSAltitude}, {LabelGPSSpeedCaption, LabelGPSSpeed},
      {LabelGPSAzimutCaption, LabelGPSAzimut},   {LabelGPSTrackCaption, LabelGPSTrack},
      {LabelGSensorXCaption, LabelGSensorX},     {LabelGSensorYCaption, LabelGSensorY},
      {LabelGSensorZCaption, LabelGSensorZ},     {LabelGSensorGCaption, LabelGSensorG},
  };
  for (const auto& [Caption, Value] : Pairs) Caption->move(Value->x() - Caption->width() - 2, Caption->y());
  ApplyProfile();
}

void TFormDetails::ApplyProfile() {
  // Without a host the popup shows everything (the design's profile).
  const bool GpsG = Host ? Host->ProfileGpsG() : true;
  const bool Video = Host ? Host->ProfileVideo() : false;
  // The visibility set here is the label's own state, readable through isHidden even while the
  // popup is closed. FillTexts and the move of LabelGPSTrack rely on that, so isVisible would not
  // do instead.
  for (QLabel* L : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    const QString N = L->objectName();
    if (N.contains("GSensor"))
      L->setVisible(GpsG);
    else if (N.contains("GPS"))
      L->setVisible(!Video);
  }
  // Without a graph the popup ends below this label: below the time rows when
  // the GPS labels are hidden.
  LabelGPSTrack->move(LabelGPSTrack->x(), LabelGPSTrack->isHidden() ? LabelVideoTime->y() : LabelGPSTrackCaption->y());
}

// Needs a Host; ShowDetails checks for one before calling. MousePos is a position in the whole
// group, which Host turns into a date, a video time and a part title.
void TFormDetails::FillTexts(Extended MousePos) {
  TGpsPoint Point;
  TGsensorPoint Sample;
  bool Exact = false;
  Host->GetPointAt(MousePos, Point, Sample, Exact);

  SetLabel(LabelSystemTime, SystemTrackTextFormat().DateTimeText(Host->GroupPosToDateTime(MousePos)));
  SetLabel(LabelVideoTime, MsToTimeStr(Host->GroupPosToMs(MousePos)));

  // Read once, so that all rows of one popup use the same units even if the setting changes
  // meanwhile.
  const bool British = BritishUnits.load();
  // A Time of 0 or less means there is no point here. The labels are then emptied, or values from
  // the previous mouse position would stay.
  if (Point.Time > 0) {
    const std::string Prefix = DetailsPrefix(Exact);
    SetLabel(LabelGPSIndex, "[" + std::to_string(Point.Index) + "]");
    SetLabel(LabelGPSX, Prefix + DetailsCoordText(Point.Longitude, 'E', 'W'));
    SetLabel(LabelGPSY, Prefix + DetailsCoordText(Point.Latitude, 'N', 'S'));
    SetLabel(LabelGPSAltitude, Prefix + DetailsAltitudeText(Point.Altitude, British, FeetText, MetersText));
    SetLabel(LabelGPSSpeed, Prefix + DetailsSpeedText(Point.Speed, British, MphText, KmhText));
    SetLabel(LabelGPSAzimut, Prefix + DetailsCourseText(Point.Course));
    SetLabel(LabelGPSTrack, Prefix + DetailsDistanceText(Point.Distance, British, MilesText, MetersText));
  } else {
    for (QLabel* L : {LabelGPSIndex, LabelGPSX, LabelGPSY, LabelGPSAltitude, LabelGPSSpeed, LabelGPSAzimut, LabelGPSTrack})
      SetLabel(L, "");
  }

  // Handled apart from the GPS point, as either may be missing. Exact is not applied to these
  // values.
  if (Sample.Time > 0) {
    SetLabel(LabelGSensorIndex, "[" + std::to_string(Sample.Index) + "]");
    SetLabel(LabelGSensorX, DetailsGText(Sample.X));
    SetLabel(LabelGSensorY, DetailsGText(Sample.Y));
    SetLabel(LabelGSensorZ, DetailsGText(Sample.Z));
    SetLabel(LabelGSensorG, DetailsGText(Sample.Magnitude));
  } else {
    for (QLabel* L : {LabelGSensorIndex, LabelGSensorX, LabelGSensorY, LabelGSensorZ, LabelGSensorG}) SetLabel(L, "");
  }

  // The design width holds the values of an exact point; a wider value (the
  // "(?) " prefix, a long coordinate) widens the popup instead of being cut off.
  int W = DesignClientWidth;
  // Hidden labels do not count, nor does the file name, which is fitted to the width instead of
  // setting it. A label at 211 that is 90 wide asks for 305.
  for (const QLabel* L : findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    if (L != LabelFile && !L->isHidden()) W = std::max(W, L->x() + L->width() + 4);
  resize(W, height());

  const QFontMetrics FM(LabelFile->font());
  // Comes after the resize, because the room for the title is what the new width leaves to the
  // right of the label.
  SetLabel(LabelFile, ShortenMiddle(Host->PartTitleAt(MousePos), width() - LabelFile->x(), [&](const std::string& S) {
             return FM.horizontalAdvance(QString::fromStdString(S));
           }));
}

void TFormDetails::ShowDetails(std::optional<TGraphicKind> AGraphClass, Extended Cursor, Extended Span,
                               Extended MousePos) {
  if (!Host) return;
  // Captions of a changed language are aligned again before the texts are
  // fitted against their places.
  if (!Shown) LayoutLabels();
  FillTexts(MousePos);

  // A graph is kept as long as the kind stays the same. Another kind, or none, drops it, and
  // GraphClass is cleared along with it so that the two always agree.
  if (AGraphClass != GraphClass) {
    Graph.reset();
    GraphClass.reset();
  }
  if (!Graph && AGraphClass) {
    Graph = TMyGraphic::Create(*AGraphClass, Image, GraphMargin);
    GraphClass = AGraphClass;
  }

  if (Graph) {
    // The label's height is one line whatever its text, so the graph's name can be set further
    // down without shifting the image.
    const int ImageTop = Bottom(LabelGraphicName) + 1;
    Image->setGeometry(1, ImageTop, width() - 2, GraphHeight);
    Image->show();
    resize(width(), Bottom(Image) + 1);
    Graph->Resize();
    // The layers go on in this order: background, the line at the mouse position, the data, the
    // frame, and the cursor last.
    Graph->FillBackground(Qt::white);
    {
      // The mouse position: the middle of the magnified window.
      GdiCanvas C(Graph->Background);
      C.SetPen(QColor(100, 100, 100));
      // MousePos is the centre of the interval drawn below, so its line belongs in the middle of
      // the background.
      const int X = Graph->Background.width() / 2;
      C.MoveTo(X, 2);
      C.LineTo(X, Graph->Background.height() - 2);
    }
    const int W = std::max(Image->width() - 2 * GraphMargin, 0);
    // A position of 5000 with a span of 2000 shows 4000 to 6000. The marks and the graph must get
    // the same W and interval to fit each other.
    const Extended From = MousePos - Span / 2, To = MousePos + Span / 2;
    const TSeekMarks Marks = Host->GetSeekMarks(W, From, To);
    Host->FillGraph(*Graph, W, From, To, Marks);
    Graph->DrawFrame();
    Graph->DrawCursor(Cursor);
    SetLabel(LabelGraphicName, Translate(Graph->GetCaptionKey()));
  } else {
    // Ends the popup two pixels below the track label, which ApplyProfile has moved up if the GPS
    // labels are hidden.
    resize(width(), Bottom(LabelGPSTrack) + 2);
    Image->hide();
    SetLabel(LabelGraphicName, "");
  }

  // Has to follow the resizing above, since PlaceAt uses the height, and precede show, so that the
  // popup does not appear at its old place first.
  PlaceAt(QCursor::pos());

  if (!Shown) {
    Shown = true;
    show();
  }
}

void TFormDetails::PlaceAt(QPoint Global) {
  const QScreen* S = QGuiApplication::screenAt(Global);
  // A point outside the screens falls back to the primary one; with no screen at all a large area
  // stands in, so that the position is hardly limited.
  if (!S) S = QGuiApplication::primaryScreen();
  const QRect Work = S ? S->availableGeometry() : QRect(0, 0, 1 << 16, 1 << 16);
  move(Global.x() + 16, DetailsTop(Global.y(), Work.y() + Work.height(), height()));
}

void TFormDetails::FormMouseMove(QPoint Global) { PlaceAt(Global); }

void TFormDetails::mouseMoveEvent(QMouseEvent* E) { FormMouseMove(E->globalPosition().toPoint()); }

void TFormDetails::HideDetails() {
  // Shown guards against hiding twice. The graph is kept, so the next ShowDetails of the same kind
  // can reuse it.
  if (!Shown) return;
  Shown = false;
  hide();
}

void TFormDetails::UpdateCursor(Extended Position) {
  // Moves the cursor without asking Host for anything, so the texts and the interval stay those of
  // the last ShowDetails.
  if (Shown && Graph) Graph->DrawCursor(Position);
}

}  // namespace kamvor
