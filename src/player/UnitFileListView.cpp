/*
 * Serves the manager's rows to a tree view that paints them itself. SyncCount brings the model's
 * row count in line with the manager; on a repaint drawRow fetches the texts and icons through
 * Row, fits them with FitCellText and draws them. Widths and laid-out texts are cached by height
 * and text alone, so measuring and painting must use the same font. Dropped local files go to
 * OnDropFiles.
 */
#include "player/UnitFileListView.h"

#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QStaticText>
#include <QUrl>

#include "foundation/UnitTranslate.h"

namespace kamvor {

// The position in this table is the logical column, which stays the same when the user moves
// headers. headerData's units, drawRow's special cases and the SubItems index (column minus one)
// depend on this order.
const TListColumn kListColumns[8] = {
    {"Name", false, 103},  {"Duration", true, 45}, {"DateTime", true, 95},    {"FileList_Track_Length", true, 54},
    {"AvgSpeed", true, 30}, {"FileFullPath", false, 190}, {"Size", true, 43}, {"PictureSize", true, 65},
};

void TFileListModel::SetManager(TFileManager* Manager) {
  beginResetModel();
  Manager_ = Manager;
  // Starting from zero inside the reset makes SyncCount announce the new manager's rows as one
  // insert; a null manager leaves the list empty.
  Count_ = 0;
  endResetModel();
  SyncCount();
}

void TFileListModel::SyncCount() {
  const int n = Manager_ ? Manager_->GetCount() : 0;
  if (n > Count_) {
    // Count_ changes between the begin and end calls, as Qt requires. Going from 5 to 8 rows
    // inserts 5..7; going from 8 to 6 removes 6..7.
    beginInsertRows({}, Count_, n - 1);
    Count_ = n;
    endInsertRows();
  } else if (n < Count_) {
    beginRemoveRows({}, n, Count_ - 1);
    Count_ = n;
    endRemoveRows();
  }
  if (Count_ > 0) emit dataChanged(index(0, 0), index(Count_ - 1, 7));
}

TFileManager::TListItem TFileListModel::Row(int Index) const {
  TFileManager::TListItem item;
  item.Index = Index;
  // The test uses the manager's present count, not Count_, since the manager may have shrunk
  // before SyncCount runs. An index out of range gives an item with no texts filled in.
  if (Manager_ && Index >= 0 && Index < Manager_->GetCount()) Manager_->FillListItem(item);
  return item;
}

QVariant TFileListModel::data(const QModelIndex& Index, int Role) const {
  if (Role != Qt::DisplayRole || !Index.isValid()) return {};
  const auto item = Row(Index.row());
  if (Index.column() == 0) return QString::fromStdString(item.Caption);
  const std::size_t s = static_cast<std::size_t>(Index.column() - 1);
  // A row may carry fewer sub-items than there are columns; the rest read as empty.
  return s < item.SubItems.size() ? QString::fromStdString(item.SubItems[s]) : QString();
}

QVariant TFileListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Section < 0 || Section >= 8) return {};
  if (Role == Qt::DisplayRole) {
    std::string t = Translate(kListColumns[Section].Key);
    if (Section == 3) t += ", " + Translate("Kmeters");
    if (Section == 4) t += ", " + Translate("KmetersPerH");
    if (Section == 6) t += ", " + Translate("Mb");
    return QString::fromStdString(t);
  }
  if (Role == Qt::TextAlignmentRole)
    return int((kListColumns[Section].Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  return {};
}

TFittedText FitCellText(const std::string& Text, int CellWidth, bool Shrink,
                        const std::function<int(const std::string&, int)>& Measure) {
  // With a width of half the height per character, ten characters in a 40 pixel cell measure 70,
  // 60 and 50, so the height ends at 10. Cutting then goes through 10, 9 and 8 characters, dots
  // included, and stops at 7, which measure 35.
  TFittedText r{Text, 14};
  if (Shrink)
    while (Measure(r.Text, r.Height) >= CellWidth - 1 && r.Height > 10) r.Height -= 2;
  // Cut at character boundaries of UTF-8 text.
  auto dropLast = [](std::string& s, int n) {
    // One round removes a whole character: it steps back over continuation bytes to the lead byte
    // and erases from there.
    while (n-- > 0 && !s.empty()) {
      std::size_t i = s.size() - 1;
      while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
      s.erase(i);
    }
  };
  auto length = [](const std::string& s) {
    int n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
  };
  if (Measure(r.Text, r.Height) >= CellWidth) {
    dropLast(r.Text, 2);
    r.Text += "..";
    // Dropping three characters takes the two dots and one more of the text. The length test ends
    // the loop at one character plus dots, even if that is still too wide for the cell.
    while (length(r.Text) > 3 && Measure(r.Text, r.Height) >= CellWidth) {
      dropLast(r.Text, 3);
      r.Text += "..";
    }
  }
  return r;
}

namespace {

const QColor kGrid(240, 240, 240);

// The row icons: 0 locked, 2 partly locked, 3 duration unreadable, 4 track.
void DrawIcon(QPainter& P, int Image, QPoint At) {
  P.save();
  P.setRenderHint(QPainter::Antialiasing);
  const QRectF r(At.x() + 1, At.y() + 1, 14, 14);
  switch (Image) {
    case 0:
    case 2: {
      const QColor c = Image == 0 ? QColor(200, 140, 0) : QColor(160, 160, 160);
      P.setPen(QPen(c, 2));
      P.setBrush(Qt::NoBrush);
      // Qt counts arc angles in sixteenths of a degree, so this is the upper half of the ellipse,
      // the shackle above the lock's body.
      P.drawArc(QRectF(r.left() + 3, r.top(), 8, 9), 0, 180 * 16);
      P.setPen(Qt::NoPen);
      P.setBrush(c);
      P.drawRect(QRectF(r.left() + 1, r.top() + 5, 12, 8));
      break;
    }
    case 3:
      P.setPen(Qt::NoPen);
      P.setBrush(QColor(210, 40, 40));
      P.drawEllipse(r);
      P.setPen(QPen(Qt::white, 2));
      P.drawLine(QPointF(r.center().x(), r.top() + 3), QPointF(r.center().x(), r.bottom() - 5));
      P.drawPoint(QPointF(r.center().x(), r.bottom() - 2.5));
      break;
    case 4:
      P.setPen(QPen(QColor(30, 140, 60), 2));
      P.drawPolyline(QPolygonF({QPointF(r.left() + 1, r.bottom() - 2), QPointF(r.left() + 5, r.top() + 5),
                                QPointF(r.left() + 9, r.bottom() - 5), QPointF(r.right() - 1, r.top() + 2)}));
      break;
    default: break;
  }
  P.restore();
}

}  // namespace

TFileListView::TFileListView(QWidget* Parent) : QTreeView(Parent), Model_(new TFileListModel(this)) {
  setModel(Model_);
  setRootIsDecorated(false);
  // Equal heights let the view work out row positions without asking for the size of each row.
  setUniformRowHeights(true);
  setItemsExpandable(false);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAllColumnsShowFocus(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDropIndicatorShown(false);
  header()->setSectionsMovable(true);
  header()->setFirstSectionMovable(true);
  header()->setStretchLastSection(false);
  // The GPS columns shrink to one pixel for recorders without GPS.
  header()->setMinimumSectionSize(1);
  header()->setSectionsClickable(true);
  for (int i = 0; i < 8; ++i) header()->resizeSection(i, kListColumns[i].Width);
}

// The reference stays good until a later call empties the full cache, so use it at once. The zero
// byte in the key separates the height from the text. Plain text format keeps a name containing
// markup from being interpreted.
const QStaticText& TFileListView::StaticText(const std::string& Text, int Height) const {
  std::string key = std::to_string(Height);
  key += '\0';
  key += Text;
  if (const auto it = Laid_.find(key); it != Laid_.end()) return it->second;
  if (Laid_.size() > 20000) Laid_.clear();
  QStaticText st(QString::fromStdString(Text));
  st.setTextFormat(Qt::PlainText);
  st.setPerformanceHint(QStaticText::AggressiveCaching);
  return Laid_.emplace(std::move(key), std::move(st)).first->second;
}

int TFileListView::TextWidth(const std::string& Text, int Height) const {
  std::string key = std::to_string(Height);
  key += '\0';
  key += Text;
  if (const auto it = Widths_.find(key); it != Widths_.end()) return it->second;
  if (Widths_.size() > 50000) Widths_.clear();
  // Must match the font drawRow paints with, or the fitting and right alignment would be off.
  QFont f("Arial");
  f.setPixelSize(Height);
  const int w = QFontMetrics(f).horizontalAdvance(QString::fromStdString(Text));
  Widths_.emplace(std::move(key), w);
  return w;
}

void TFileListView::drawRow(QPainter* P, const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
  TFileManager* fm = Model_->Manager();
  const bool anyLocked = fm && fm->HasLocked();
  const auto item = Model_->Row(Index.row());
  const QRect row = Option.rect;
  const bool selected = selectionModel() && selectionModel()->isRowSelected(Index.row(), {});
  QHeaderView* h = header();
  const int cols = h->count();
  std::vector<int> x(cols + 1, 0);
  // Left edges by visual position: sections of 103, 45 and 95 pixels give 0, 103, 148, 243. The
  // header's scroll offset is applied separately.
  for (int p = 0; p < cols; ++p) x[p + 1] = x[p] + h->sectionSize(h->logicalIndex(p));
  const int offset = -h->offset();
  const QColor highlight = palette().color(QPalette::Highlight);
  const QColor highlightText = palette().color(QPalette::HighlightedText);

  P->save();
  P->fillRect(row, Qt::white);
  if (selected) {
    P->setPen(kGrid);
    P->setBrush(highlight);
    // Shifted by one pixel, so the right and bottom grid lines fall on the row's own last pixels.
    P->drawRect(row.adjusted(-1, -1, -1, -1));
  }
  const int subCount = static_cast<int>(item.SubItems.size());
  const int last = std::min(subCount, cols - 1);
  QFont font("Arial");
  for (int p = 0; p <= last; ++p) {
    int col = h->logicalIndex(p);
    // A row with exactly one sub-item carries a status message. It starts at the second visual
    // column, runs to the row's end and reads SubItems[0] whichever header was moved there.
    const bool status = p == 1 && subCount == 1;
    QRect cell;
    if (status) {
      col = 1;
      cell = QRect(QPoint(row.left() + offset + x[1] - 1, row.top() - 1), QPoint(row.right(), row.bottom()));
    } else {
      cell = QRect(QPoint(row.left() + offset + x[p] - 1, row.top() - 1),
                   QPoint(row.left() + offset + x[p + 1] - 1, row.bottom()));
    }
    if (!selected) {
      P->setPen(kGrid);
      P->setBrush(Qt::white);
      P->drawRect(cell.adjusted(0, 0, -1, -1));
    }
    // Too narrow for text. The white line wipes the cell's left grid line, so that collapsed
    // columns side by side do not add up to a grey bar.
    if (cell.width() < 8) {
      if (!selected) {
        P->setPen(Qt::white);
        P->drawLine(cell.left(), cell.top() + 1, cell.left(), cell.bottom() - 1);
      }
      continue;
    }
    int image = -1;
    if (col == 0)
      image = item.ImageIndex;
    else if (col - 1 < static_cast<int>(item.SubItemImages.size()))
      image = item.SubItemImages[col - 1];
    QRect text = cell;
    if (image >= 0) {
      DrawIcon(*P, image, cell.topLeft() + QPoint(1, 1));
      if (col == 3) text.setLeft(text.left() - 3);
    }
    // Once the list has locked files, captions without an icon are indented too, so that all names
    // line up.
    if (image >= 0 || (col == 0 && anyLocked)) text.setLeft(text.left() + 17);
    text.adjust(1, 1, -1, -1);
    std::string s = col == 0 ? item.Caption : (col - 1 < subCount ? item.SubItems[col - 1] : std::string());
    const auto measure = [this](const std::string& t, int height) { return TextWidth(t, height); };
    // Column 5, the full path, keeps its height of 14 and is just cut. The width already excludes
    // the icon's room.
    const TFittedText fit = FitCellText(s, text.width(), col != 5, measure);
    font.setPixelSize(fit.Height);
    P->setFont(font);
    const QFontMetrics fm2(font);
    const QString t = QString::fromStdString(fit.Text);
    const int w = TextWidth(fit.Text, fit.Height);
    const int th = fm2.height();
    const int tx = (kListColumns[col].Right && !status) ? text.right() - w - 2 : text.left() + 1;
    // Centres the line: with top 0, bottom 19 and a font height of 16 the text starts at 2,
    // leaving two pixels above and below.
    const int ty = (text.top() + text.bottom() - th + 1) / 2;
    P->setPen(selected ? highlightText : QColor(Qt::black));
    P->setClipRect(text.intersected(row));
    P->drawStaticText(QPoint(tx, ty), StaticText(fit.Text, fit.Height));
    // Clipping goes off again, or the next cell's background would be cut to this cell's text
    // area.
    P->setClipping(false);
  }
  if (currentIndex().isValid() && currentIndex().row() == Index.row()) {
    QPen pen(QColor(50, 50, 50), 1, Qt::DotLine);
    P->setPen(pen);
    P->setBrush(Qt::NoBrush);
    P->drawRect(QRect(row.topLeft(), row.bottomRight() - QPoint(1, 1)));
  }
  P->restore();
}

void TFileListView::dragEnterEvent(QDragEnterEvent* Event) {
  if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TFileListView::dragMoveEvent(QDragMoveEvent* Event) {
  if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TFileListView::dropEvent(QDropEvent* Event) {
  std::vector<std::string> names;
  for (const QUrl& u : Event->mimeData()->urls())
    if (u.isLocalFile()) names.push_back(u.toLocalFile().toStdString());
  Event->acceptProposedAction();
  if (!names.empty() && OnDropFiles) OnDropFiles(names);
}

}  // namespace kamvor
