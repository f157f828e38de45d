/*
 * Shows what is known of one file item as a two-column grid of captions and values, and copies it
 * as text. Fill lets TPropertyRows work out the rows and passes each through AppendRow, which
 * writes the cells and widens the caption column when needed; FormResize then gives the value
 * column the rest of the width. Copying reads the grid itself: the button takes all rows through
 * GridText, the copy key takes only the selected cells through SelectionText.
 */
#include "tools/UnitFormFileProperty.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

#include "foundation/UnitTranslate.h"
#include "player/UnitDesktop.h"

namespace kamvor {

namespace {
QString Q(const std::string& S) { return QString::fromStdString(S); }
}  // namespace

TFormFileProperty::TFormFileProperty(const TTrackTextFormat& Format)
    : QWidget(nullptr, Qt::Window), Format_(Format) {
  // No owner: its own task-bar entry, not kept above the main window.
  setObjectName("TFormFileProperty");
  // A window built directly stays alive when closed and belongs to its creator; ShowFileProperties
  // switches this on for the windows it opens.
  setAttribute(Qt::WA_DeleteOnClose, false);
  resize(370, 494);
  StringGrid = new QTableWidget(1, 2, this);
  StringGrid->setObjectName("StringGrid");
  StringGrid->horizontalHeader()->hide();
  StringGrid->verticalHeader()->hide();
  StringGrid->verticalHeader()->setDefaultSectionSize(16);
  StringGrid->verticalHeader()->setMinimumSectionSize(16);
  StringGrid->setColumnWidth(0, 100);
  StringGrid->setColumnWidth(1, 100);
  StringGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  StringGrid->setFrameShape(QFrame::NoFrame);
  StringGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
  StringGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
  StringGrid->setWordWrap(false);
  // The grid gets key presses before this window does, so copy and Escape must be caught on their
  // way to it.
  StringGrid->installEventFilter(this);
  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  ButtonCopy = new QPushButton(Panel1);
  ButtonCopy->setObjectName("ButtonCopy");
  ButtonCopy->setText(Q(Translate("Property_CopyAll")));
  auto* panel = new QHBoxLayout(Panel1);
  panel->setContentsMargins(6, 6, 6, 6);
  panel->addStretch();
  panel->addWidget(ButtonCopy);
  panel->addStretch();
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  box->addWidget(StringGrid, 1);
  box->addWidget(Panel1);
  connect(ButtonCopy, &QPushButton::clicked, this, [this] { ButtonCopyClick(); });
}

// The window frees itself on closing, so the returned pointer must not be used after that.
TFormFileProperty* TFormFileProperty::ShowFileProperties(const TFileItem& Item, const TTrackTextFormat& Format) {
  auto* f = new TFormFileProperty(Format);
  f->setAttribute(Qt::WA_DeleteOnClose, true);
  f->Fill(Item);
  f->show();
  return f;
}

// Rows are appended, not replaced: a second call would put its rows below those of the first.
void TFormFileProperty::Fill(const TFileItem& Item) {
  setWindowTitle(Q(Translate("Property_Title") + " " + Item.Summary.Video.Name));
  ButtonCopy->setText(Q(Translate("Property_CopyAll")));
  TPropertyRows rows(Format_);
  rows.AddItem(Item);
  for (const TPropertyRow& r : rows.Rows) AppendRow(r.Caption, r.Value);
  FormResize();
}

void TFormFileProperty::AddRow(const std::string& CaptionKey, const std::string& Value) {
  AppendRow(Indent + Translate(CaptionKey), Value);
}

// A separate TPropertyRows does the work, so this window's Indent has to be handed over for the
// captions to line up with those from AddRow.
void TFormFileProperty::AddPartRows(const TFileItemSubitem& Part) {
  TPropertyRows rows(Format_);
  rows.Indent = Indent;
  rows.AddPartRows(Part);
  for (const TPropertyRow& r : rows.Rows) AppendRow(r.Caption, r.Value);
}

void TFormFileProperty::AppendRow(const std::string& Caption, const std::string& Value) {
  int row = StringGrid->rowCount();
  // The one empty row of a new grid is used first.
  const QTableWidgetItem* first = StringGrid->item(0, 0);
  // Writing a row sets both cells, even for an empty value, so from the second call on the cell at
  // (0, 1) exists and a new row is added.
  if (row == 1 && (!first || first->text().isEmpty()) && !StringGrid->item(0, 1))
    row = 0;
  else
    StringGrid->setRowCount(row + 1);
  StringGrid->setItem(row, 0, new QTableWidgetItem(Q(Caption)));
  StringGrid->setItem(row, 1, new QTableWidgetItem(Q(Value)));
  // A tenth of slack plus 4 pixels: a caption 120 pixels wide needs 132 + 4 = 136, which widens
  // the initial 100. The column only grows, so the widest caption decides.
  const int need = static_cast<int>(std::nearbyint(StringGrid->fontMetrics().horizontalAdvance(Q(Caption)) * 1.1)) + 4;
  if (StringGrid->columnWidth(0) < need) {
    StringGrid->setColumnWidth(0, need);
    FormResize();
  }
}

std::string TFormFileProperty::GridText() const {
  std::vector<TPropertyRow> rows;
  for (int r = 0; r < StringGrid->rowCount(); ++r) {
    const QTableWidgetItem* a = StringGrid->item(r, 0);
    const QTableWidgetItem* b = StringGrid->item(r, 1);
    rows.push_back({a ? a->text().toStdString() : std::string(), b ? b->text().toStdString() : std::string()});
  }
  return PropertyText(rows);
}

std::string TFormFileProperty::SelectionText() const {
  // The selection comes in no promised order; the nested maps sort it by row, then by column. Two
  // full rows give "a\tb\r\nc\td\r\n", and no selection gives an empty string.
  std::map<int, std::map<int, std::string>> cells;
  for (const QModelIndex& i : StringGrid->selectionModel()->selectedIndexes())
    cells[i.row()][i.column()] = StringGrid->model()->data(i).toString().toStdString();
  std::string out;
  for (const auto& [row, cols] : cells) {
    bool first = true;
    for (const auto& [col, text] : cols) {
      out += (first ? "" : "\t") + text;
      first = false;
    }
    out += "\r\n";
  }
  return out;
}

void TFormFileProperty::ButtonCopyClick() { CopyToClipboardUnicode(GridText()); }

void TFormFileProperty::FormResize() {
  // With a viewport of 370 and captions of 100 the values get 269. The floor of 10 keeps the
  // column from vanishing or going negative when captions fill the window.
  StringGrid->setColumnWidth(1, std::max(10, StringGrid->viewport()->width() - StringGrid->columnWidth(0) - 1));
}

void TFormFileProperty::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  FormResize();
}

void TFormFileProperty::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(Event);
}

bool TFormFileProperty::eventFilter(QObject* Watched, QEvent* Event) {
  // Returning true keeps the grid from also acting on the key.
  if (Watched == StringGrid && Event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(Event);
    if (k->matches(QKeySequence::Copy)) {
      CopyToClipboardUnicode(SelectionText());
      return true;
    }
    if (k->key() == Qt::Key_Escape) {
      close();
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

}  // namespace kamvor
