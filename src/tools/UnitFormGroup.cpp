/*
 * Copies the main list's rows into a checkable model, then loads the GPS files of checked rows on
 * a worker thread and passes the tracks to the host for drawing. A selection change or click
 * restarts a timer; when it fires, the GUI thread posts one request, and the worker sends progress
 * and results back as queued calls. Each request or stop takes a new generation number, so a late
 * answer is recognised by its old number and dropped. The mutex M_ guards the request and the stop
 * flag, while the widgets are touched from the GUI thread alone.
 */
#include "tools/UnitFormGroup.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

#include "foundation/UnitTranslate.h"
#include "player/UnitFileListView.h"
#include "recordings/UnitFileManager.h"

namespace kamvor {

namespace {
QString Q(const std::string& S) { return QString::fromStdString(S); }
// The path is stored under its own role because the first visible column may show any text, so a
// row cannot be identified by what it displays.
constexpr int kPathRole = Qt::UserRole + 1;
}  // namespace

TFormGroup::TFormGroup(QWidget* Parent) : QDialog(Parent) {
  setObjectName("TFormGroup");
  resize(713, 621);
  // The worker calls this without a lock, so a replacement has to be in place before the first
  // request is posted.
  LoadTrack = [](const std::string& File) { return TMovingInfo::LoadFromFile(File, false); };

  ListView = new QTreeView(this);
  ListView->setObjectName("ListView");
  Model = new QStandardItemModel(this);
  ListView->setModel(Model);
  ListView->setRootIsDecorated(false);
  ListView->setItemsExpandable(false);
  ListView->setUniformRowHeights(true);
  ListView->setAllColumnsShowFocus(true);
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->setSortingEnabled(false);
  ListView->header()->setSectionsClickable(false);
  ListView->header()->setStretchLastSection(false);
  ListView->setIconSize(QSize(16, 16));
  ListView->installEventFilter(this);

  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  LabelProgress = new QLabel(Panel1);
  LabelProgress->setObjectName("LabelProgress");
  ButtonGroup = new QPushButton(Panel1);
  ButtonGroup->setObjectName("ButtonGroup");
  ButtonGroup->setDefault(true);
  ButtonGroup->setAutoDefault(true);
  ButtonClose = new QPushButton(Panel1);
  ButtonClose->setObjectName("ButtonClose");
  // An auto-default button becomes the default when it gets the focus; with this off, Enter keeps
  // meaning ButtonGroup.
  ButtonClose->setAutoDefault(false);
  // Equal margins keep ButtonClose as far from the right edge as from the top.
  auto* panel = new QHBoxLayout(Panel1);
  panel->setContentsMargins(8, 8, 8, 8);
  panel->addWidget(LabelProgress, 1);
  panel->addWidget(ButtonGroup);
  panel->addWidget(ButtonClose);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  box->addWidget(ListView, 1);
  box->addWidget(Panel1);

  // Started when the window is shown, never at creation.
  TimerDrawRoute = new QTimer(this);
  TimerDrawRoute->setObjectName("TimerDrawRoute");
  TimerDrawRoute->setSingleShot(true);
  // RestartPreview overwrites this interval before it starts the timer.
  TimerDrawRoute->setInterval(500);

  connect(ButtonGroup, &QPushButton::clicked, this, [this] { ButtonGroupClick(); });
  connect(ButtonClose, &QPushButton::clicked, this, [this] { ButtonCloseClick(); });
  connect(TimerDrawRoute, &QTimer::timeout, this, [this] { TimerDrawRouteTimer(); });
  connect(ListView, &QTreeView::clicked, this, [this] { ListViewClick(); });
  // setModel creates the selection model, so this connection must come after it; another setModel
  // call would leave it attached to the old one.
  connect(ListView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { ListViewSelectItem(); });
  ApplyLanguage();
  // Started last, because the worker uses the lock, the condition and LoadTrack as soon as it
  // runs.
  Loader_ = std::thread([this] { LoaderRun(); });
}

// Stop_ is set under the lock so the worker cannot miss it between testing its condition and going
// to sleep. Raising Latest_ makes a batch in progress end before its next file. The join must
// finish before the members the thread uses are destroyed.
TFormGroup::~TFormGroup() {
  {
    std::lock_guard<std::mutex> g(M_);
    Stop_ = true;
    Latest_ = ++Generation_;
  }
  C_.notify_all();
  Loader_.join();  // waits at most for the file being read
  // The override cursor belongs to the whole application and would outlive the window.
  SetBusy(false);
}

void TFormGroup::ApplyLanguage() {
  setWindowTitle(Q(Translate("Grouping_Title")));
  ButtonGroup->setText(Q(Translate("Grouping_Btn")));
  ButtonClose->setText(Q(Translate("Cancel")));
}

void TFormGroup::Prepare(int Index) {
  StopPreview();
  // clear() removes the headers and columns as well as the rows, so all of them are rebuilt below.
  Model->clear();
  TFileListView* main = Host ? Host->MainListView() : nullptr;
  TFileManager* fm = Host ? Host->FileManager() : nullptr;
  // The main list's visible columns in their order, each 8 px wider.
  std::vector<int> columns;
  if (main) {
    const QHeaderView* h = main->header();
    // Walks the positions on screen and stores logical ids. With columns shown in the order 2, 0,
    // 1 and 1 hidden, the result is {2, 0}, and model column 0 then shows column 2 of the main
    // list.
    for (int pos = 0; pos < h->count(); ++pos) {
      const int logical = h->logicalIndex(pos);
      if (!h->isSectionHidden(logical)) columns.push_back(logical);
    }
  } else {
    for (int i = 0; i < 8; ++i) columns.push_back(i);
  }
  Model->setColumnCount(static_cast<int>(columns.size()));
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const TListColumn& col = kListColumns[columns[c]];
    auto* head = new QStandardItem(Q(Translate(col.Key)));
    head->setTextAlignment(col.Right ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
    Model->setHorizontalHeaderItem(static_cast<int>(c), head);
  }
  // Sections can be resized only once the model has its columns, hence a second loop. A main list
  // column of 120 px becomes 128 here.
  for (std::size_t c = 0; c < columns.size(); ++c)
    ListView->header()->resizeSection(static_cast<int>(c),
                                      (main ? main->header()->sectionSize(columns[c]) : kListColumns[columns[c]].Width) + 8);

  std::vector<int> selected;
  // These row numbers are compared with file manager indexes below, which relies on both using the
  // same order.
  if (main && main->selectionModel())
    for (const QModelIndex& i : main->selectionModel()->selectedRows()) selected.push_back(i.row());
  const int count = fm ? fm->GetCount() : 0;
  for (int r = 0; r < count; ++r) {
    TFileManager::TListItem li;
    li.Index = r;
    fm->FillListItem(li);
    const TFileItem row = fm->GetItem(r);
    QList<QStandardItem*> cells;
    for (int id : columns) {
      auto* cell = new QStandardItem;
      cell->setEditable(false);
      int image = -1;
      // Column 0 is the caption and column n is sub-item n - 1, so id 3 reads SubItems[2]. A
      // missing text leaves the cell empty, and a missing image stays at -1 and sets no icon.
      if (id == 0) {
        cell->setText(Q(li.Caption));
        image = li.ImageIndex;
      } else {
        if (id - 1 < static_cast<int>(li.SubItems.size())) cell->setText(Q(li.SubItems[static_cast<std::size_t>(id - 1)]));
        if (id - 1 < static_cast<int>(li.SubItemImages.size())) image = li.SubItemImages[static_cast<std::size_t>(id - 1)];
      }
      if (image >= 0) cell->setIcon(RowIcon(image));
      cell->setTextAlignment(kListColumns[id].Right ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
      cells.push_back(cell);
    }
    // With every column hidden the row still needs one item to carry the check box and the path.
    if (cells.isEmpty()) cells.push_back(new QStandardItem);
    QStandardItem* first = cells.front();
    first->setCheckable(true);
    const bool wasSelected = std::find(selected.begin(), selected.end(), r) != selected.end();
    first->setCheckState(wasSelected || r == Index ? Qt::Checked : Qt::Unchecked);
    // A recording without parts gets an empty path, which CheckedPaths leaves out.
    first->setData(Q(row.PartCount() > 0 ? row.Part(0).Video.FileName : std::string()), kPathRole);
    Model->appendRow(cells);
  }
  // Changing the selection already starts the preview timer; the call after this block covers an
  // Index of -1 or past the end, where nothing gets selected.
  if (Index >= 0 && Index < Model->rowCount()) {
    const QModelIndex i = Model->index(Index, 0);
    ListView->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ListView->scrollTo(i);
  }
  RestartPreview();
  if (Host) {
    const QRect m = Host->MainGeometry();
    move(m.left() + 10, m.top() + 50);
    // Fits the height to the main window but keeps at least 100 px. With a main height of 600, the
    // initial 621 becomes 590.
    if (height() > m.height() - 10) resize(width(), std::max(100, m.height() - 10));
  }
}

void TFormGroup::ShowGrouping(int Index) {
  Prepare(Index);
  exec();
}

void TFormGroup::ButtonGroupClick() {
  const std::vector<std::string> paths = CheckedPaths();
  StopPreview();
  // With fewer than two usable paths nothing is joined, yet the window still closes as accepted.
  if (Host && Host->FileManager() && paths.size() >= 2) Host->FileManager()->GroupFiles(paths);
  accept();
}

void TFormGroup::ButtonCloseClick() {
  StopPreview();
  reject();
}

void TFormGroup::FormShow() {
  ListView->setFocus();
}

void TFormGroup::FormResize() {
  // The panel's layout keeps ButtonClose at the right edge.
}

void TFormGroup::ListViewSelectItem() { RestartPreview(); }
void TFormGroup::ListViewClick() { RestartPreview(); }

// Each call starts the wait again, so a burst of clicks leads to one load. A load already running
// goes on until the timer fires and replaces it.
void TFormGroup::RestartPreview() {
  TimerDrawRoute->stop();
  // Two checked rows wait 1000 ms; one or none waits 100 ms.
  TimerDrawRoute->setInterval(CheckedPaths().size() > 1 ? 1000 : 100);
  TimerDrawRoute->start();
}

// Drops the waiting request and outdates the running one. Results already queued to the GUI thread
// still arrive, but their number no longer matches.
void TFormGroup::StopPreview() {
  TimerDrawRoute->stop();
  {
    std::lock_guard<std::mutex> g(M_);
    Latest_ = ++Generation_;
    HasRequest_ = false;
  }
  Loading_ = false;
  LabelProgress->clear();
  SetBusy(false);
}

void TFormGroup::TimerDrawRouteTimer() {
  TimerDrawRoute->stop();
  TFileManager* fm = Host ? Host->FileManager() : nullptr;
  TRequest req;
  for (int r = 0; r < Model->rowCount() && fm; ++r) {
    if (!RowChecked(r)) continue;
    // Looked up by path: the main list may have changed since the snapshot.
    const int at = fm->FindByFileName(RowPath(r));
    if (at < 0) continue;
    const TFileItem row = fm->GetItem(at);
    const bool selected = ListView->selectionModel()->isRowSelected(r, QModelIndex());
    // Files and Highlight grow together and must stay equally long. A selected row with three
    // parts, one of them without a GPS file, adds two names and two true values.
    for (std::size_t k = 0; k < row.PartCount(); ++k)
      if (!row.Part(k).Meta.FileName.empty()) {
        req.Files.push_back(row.Part(k).Meta.FileName);
        req.Highlight.push_back(selected);
      }
  }
  {
    // There is room for one request, so a newer one replaces one not yet taken. An empty request
    // is posted too: its answer ends the busy state and draws nothing.
    std::lock_guard<std::mutex> g(M_);
    req.Generation = ++Generation_;
    Latest_ = req.Generation;
    Request_ = std::move(req);
    HasRequest_ = true;
  }
  C_.notify_all();
  Loading_ = true;
  SetBusy(true);
}

void TFormGroup::LoaderRun() {
  for (;;) {
    TRequest req;
    {
      std::unique_lock<std::mutex> l(M_);
      C_.wait(l, [&] { return Stop_ || HasRequest_; });
      if (Stop_) return;
      // Taken out under the lock and processed after its release, so the GUI thread is not held up
      // by file reading.
      req = std::move(Request_);
      HasRequest_ = false;
    }
    // Shared because the queued call captures it by copy, which a vector of unique_ptr does not
    // allow.
    auto tracks = std::make_shared<std::vector<std::unique_ptr<TMovingInfo>>>();
    std::vector<bool> highlight;
    const int total = static_cast<int>(req.Files.size());
    bool dropped = false;
    auto lastProgress = std::chrono::steady_clock::now();
    for (int i = 0; i < total; ++i) {
      // Tested between files; a file being read is finished first.
      if (Latest_ != req.Generation) {
        dropped = true;
        break;
      }
      std::unique_ptr<TMovingInfo> t;
      try {
        t = LoadTrack(req.Files[static_cast<std::size_t>(i)]);
      } catch (...) {
        // An unreadable file adds nothing to the preview.
      }
      // The flag is added only with its track, so the indexes keep matching. If the second of
      // three files fails, flags 1 and 3 remain for the two tracks.
      if (t) {
        tracks->push_back(std::move(t));
        highlight.push_back(req.Highlight[static_cast<std::size_t>(i)]);
      }
      // The count a few times a second is enough for the eye.
      const auto now = std::chrono::steady_clock::now();
      // At most 25 updates a second; a batch finished within 40 ms posts none.
      if (now - lastProgress >= std::chrono::milliseconds(40)) {
        lastProgress = now;
        const unsigned gen = req.Generation;
        QMetaObject::invokeMethod(this, [this, gen, i, total] { Progress(gen, i + 1, total); }, Qt::QueuedConnection);
      }
    }
    if (dropped || Latest_ != req.Generation) continue;
    const unsigned gen = req.Generation;
    // Queued, because drawing and widgets belong to the GUI thread. Loaded tests the number again,
    // since it can change before the call runs.
    QMetaObject::invokeMethod(
        this, [this, gen, tracks, highlight] { Loaded(gen, tracks, highlight); }, Qt::QueuedConnection);
  }
}

void TFormGroup::Progress(unsigned Generation, int Done, int Total) {
  // Generation_ is changed only on the GUI thread, where this runs, so reading it here needs no
  // lock.
  if (Generation != Generation_ || !Loading_) return;
  LabelProgress->setText(QString("%1 / %2").arg(Done).arg(Total));
}

void TFormGroup::Loaded(unsigned Generation, std::shared_ptr<std::vector<std::unique_ptr<TMovingInfo>>> Tracks,
                        std::vector<bool> Highlight) {
  if (Generation != Generation_ || !Loading_ || !isVisible()) return;
  Loading_ = false;
  LabelProgress->clear();
  SetBusy(false);
  if (Tracks->empty() || !Host) return;
  // A single track has no others to stand out from, so it is drawn without highlight.
  if (Tracks->size() == 1) Highlight[0] = false;
  // These are borrowed pointers; Tracks keeps ownership and must live through the DrawRoute call.
  std::vector<const TMovingInfo*> list;
  for (const auto& t : *Tracks) list.push_back(t.get());
  Host->DrawRoute(list, Highlight, true, true, false);
}

void TFormGroup::SetBusy(bool Busy) {
  // Qt stacks override cursors, so each set needs exactly one restore; repeated calls with the
  // same state must do nothing.
  if (Busy == Busy_) return;
  Busy_ = Busy;
  if (Busy)
    QApplication::setOverrideCursor(Qt::BusyCursor);
  else
    QApplication::restoreOverrideCursor();
}

bool TFormGroup::FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers) {
  if (Key != Qt::Key_Space || (Modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) return false;
  QModelIndexList rows = ListView->selectionModel()->selectedRows();
  // Space is consumed even with no selection, so the view does not act on it.
  if (rows.isEmpty()) return true;
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& A, const QModelIndex& B) { return A.row() < B.row(); });
  // The topmost selected row decides for all. If row 2 is checked and row 5 is not, both end up
  // unchecked. The sort is needed because selectedRows promises no order.
  const bool check = !RowChecked(rows.front().row());
  for (const QModelIndex& i : rows) SetRowChecked(i.row(), check);
  return true;
}

bool TFormGroup::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == ListView && Event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(Event);
    // Consumed here: the view's delegate would also toggle the focused row.
    if (FormKeyDown(k->key(), k->modifiers())) return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

void TFormGroup::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FormShow();
}

void TFormGroup::hideEvent(QHideEvent* Event) {
  // Closing drops a load in progress: its result is never drawn.
  StopPreview();
  QDialog::hideEvent(Event);
}

void TFormGroup::resizeEvent(QResizeEvent* Event) {
  QDialog::resizeEvent(Event);
  FormResize();
}

int TFormGroup::RowCount() const { return Model->rowCount(); }

bool TFormGroup::RowChecked(int Row) const {
  const QStandardItem* i = Model->item(Row, 0);
  // A row out of range has no item and counts as unchecked.
  return i && i->checkState() == Qt::Checked;
}

void TFormGroup::SetRowChecked(int Row, bool Checked) {
  if (QStandardItem* i = Model->item(Row, 0)) i->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
}

std::string TFormGroup::RowPath(int Row) const {
  const QStandardItem* i = Model->item(Row, 0);
  return i ? i->data(kPathRole).toString().toStdString() : std::string();
}

// Returns paths from top to bottom, the order GroupFiles receives. Rows without a path are
// skipped, so there can be fewer paths than check marks.
std::vector<std::string> TFormGroup::CheckedPaths() const {
  std::vector<std::string> out;
  for (int r = 0; r < Model->rowCount(); ++r)
    if (RowChecked(r) && !RowPath(r).empty()) out.push_back(RowPath(r));
  return out;
}

}  // namespace kamvor
