/*
 * Lists GPS logs with check marks, converts the checked ones to the chosen formats, previews
 * marked ones through Host and deletes logs together with the files derived from them. Loading and
 * converting run on another thread while the event loop turns, so slots can run in the middle of a
 * preview or a conversion. Running_, Previewing_ and PreviewPending_ keep these from overlapping,
 * QPointer guards tell whether the window survived, and rows are looked up again by path instead
 * of being held by pointer. The info columns fill separately, one log at a time, driven by
 * TimerInfo and answered through InfoLoaded.
 */
#include "tools/UnitFormGPSLog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <future>

#include "foundation/UnitException.h"
#include "foundation/UnitTranslate.h"
#include "gps/UnitGpsConverters.h"
#include "tools/UnitGPSLogCore.h"

namespace kamvor {

namespace {

// The path is kept apart from the visible text, because SetRowNote appends a note to the caption.
constexpr int PathRole = Qt::UserRole;
constexpr int InfoRole = Qt::UserRole + 1;  // true once the info columns are filled
constexpr int NoteRole = Qt::UserRole + 2;

QString Q(const std::string& S) { return QString::fromStdString(S); }
std::string S(const QString& Q) { return Q.toStdString(); }

// The dialog's patterns in both cases: a card's files are often upper case.
QString FilterText(const TFileFilter& F) {
  QStringList patterns;
  for (const std::string& p : F.Patterns) {
    patterns << Q(p);
    const QString upper = Q(p).toUpper();
    // Without this test a pattern that has no letters would be listed twice: "*.gpx" becomes
    // "*.gpx *.GPX", while "*.*" stays single.
    if (upper != Q(p)) patterns << upper;
  }
  return Q(F.Caption) + " (" + patterns.join(' ') + ")";
}

// Runs Work on a thread of its own while this thread's event loop turns, so a
// long log loads without freezing the windows; what Work returns or throws
// comes back here.
template <class F>
auto WhileLoopTurns(F Work) -> decltype(Work()) {
  // Declared before the job, so the loop outlives the thread that posts to it.
  QEventLoop wait;
  auto job = std::async(std::launch::async, [&] {
    // The destructor posts the quit whether Work returns or throws. It is queued, so a job that
    // ends before exec() starts still ends the loop as soon as it runs.
    struct TQuit {
      QEventLoop& L;
      ~TQuit() { QMetaObject::invokeMethod(&L, "quit", Qt::QueuedConnection); }
    } quit{wait};
    return Work();
  });
  wait.exec();
  // Hands over the result or rethrows the exception of Work on the calling thread. Work may
  // therefore capture the caller's locals by reference: the thread is done with them by the time
  // this returns.
  return job.get();
}

}  // namespace

TFormGPSLog::TFormGPSLog(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  setObjectName("FormGPSLog");
  resize(504, 506);

  ListViewFiles = new QTreeWidget(this);
  ListViewFiles->setObjectName("ListViewFiles");
  ListViewFiles->setColumnCount(4);
  ListViewFiles->setRootIsDecorated(false);
  ListViewFiles->setUniformRowHeights(true);
  ListViewFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListViewFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListViewFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListViewFiles->setContextMenuPolicy(Qt::CustomContextMenu);
  ListViewFiles->header()->setSectionsClickable(false);
  ListViewFiles->header()->setStretchLastSection(false);
  ListViewFiles->setColumnWidth(0, 270);
  ListViewFiles->setColumnWidth(1, 60);
  ListViewFiles->setColumnWidth(2, 70);
  ListViewFiles->setColumnWidth(3, 60);
  // Space, Enter and Delete are handled in eventFilter before the tree sees them.
  ListViewFiles->installEventFilter(this);

  Panel1 = new QWidget(this);
  Panel1->setFixedHeight(71);
  Panel3 = new QWidget(Panel1);
  Panel3->setMinimumWidth(129);
  CheckListBoxConverters = new QListWidget(Panel1);
  CheckListBoxConverters->setObjectName("CheckListBoxConverters");
  {
    QFont f = CheckListBoxConverters->font();
    f.setPixelSize(13);
    CheckListBoxConverters->setFont(f);
  }
  Panel2 = new QWidget(Panel1);
  Panel2->setFixedWidth(120);

  CheckBoxAll = new QCheckBox(Panel3);
  CheckBoxAll->setObjectName("CheckBoxAll");
  CheckBoxShowPath = new QCheckBox(Panel3);
  CheckBoxShowPath->setObjectName("CheckBoxShowPath");
  CheckBoxShowPath->setChecked(true);
  ButtonAdd = new QPushButton(Panel3);
  ButtonAdd->setObjectName("ButtonAdd");
  auto* left = new QVBoxLayout(Panel3);
  left->setContentsMargins(4, 2, 2, 2);
  left->setSpacing(1);
  left->addWidget(CheckBoxAll);
  left->addWidget(CheckBoxShowPath);
  left->addWidget(ButtonAdd);

  ButtonConvert = new QPushButton(Panel2);
  ButtonConvert->setObjectName("ButtonConvert");
  ButtonConvert->setFixedSize(97, 48);
  auto* right = new QVBoxLayout(Panel2);
  right->setContentsMargins(2, 2, 4, 2);
  right->addWidget(ButtonConvert, 0, Qt::AlignCenter);

  auto* bottom = new QHBoxLayout(Panel1);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->setSpacing(2);
  bottom->addWidget(Panel3);
  bottom->addWidget(CheckListBoxConverters, 1);
  bottom->addWidget(Panel2);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(ListViewFiles, 1);
  layout->addWidget(Panel1);

  PopupMenuGPSLog = new QMenu(this);
  PopupMenuGPSLog->setObjectName("PopupMenuGPSLog");
  auto item = [this](const char* Name, void (TFormGPSLog::*Handler)(), QKeySequence Key = {}) {
    QAction* a = PopupMenuGPSLog->addAction(QString());
    // The object name is also the translation key: ApplyLanguage fills the empty text from it, so
    // renaming an action changes what is looked up.
    a->setObjectName(Name);
    if (!Key.isEmpty()) a->setShortcut(Key);
    connect(a, &QAction::triggered, this, [this, Handler] { (this->*Handler)(); });
    return a;
  };
  N_FileList_ShowExplorer = item("N_FileList_ShowExplorer", &TFormGPSLog::N_FileList_ShowExplorerClick);
  PopupMenuGPSLog->setDefaultAction(N_FileList_ShowExplorer);
  PopupMenuGPSLog->addSeparator();
  N_FileList_Add = item("N_FileList_Add", &TFormGPSLog::ButtonAddClick);
  N_FileList_Del = item("N_FileList_Del", &TFormGPSLog::N_FileList_DelClick, QKeySequence(Qt::Key_Delete));
  PopupMenuGPSLog->addSeparator();
  N_FileList_DelDisk =
      item("N_FileList_DelDisk", &TFormGPSLog::N_FileList_DelDiskClick, QKeySequence(Qt::SHIFT | Qt::Key_Delete));
  N_FileList_DelDiskLogs = item("N_FileList_DelDiskLogs", &TFormGPSLog::N_FileList_DelDiskLogsClick);

  // The timer repeats, but its handler stops it first, so each start leads to one preview.
  TimerDrawRoute = new QTimer(this);
  TimerDrawRoute->setSingleShot(false);
  TimerDrawRoute->setInterval(500);

  connect(ListViewFiles, &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint& P) { PopupMenuGPSLog->popup(ListViewFiles->viewport()->mapToGlobal(P)); });
  connect(ListViewFiles, &QTreeWidget::itemClicked, this, [this] { ListViewFilesClick(); });
  connect(ListViewFiles, &QTreeWidget::itemDoubleClicked, this, [this] { N_FileList_ShowExplorerClick(); });
  connect(ListViewFiles, &QTreeWidget::itemSelectionChanged, this, [this] { ListViewFilesSelectItem(); });
  // Only check marks reach here: texts are set with the list's signals blocked.
  connect(ListViewFiles, &QTreeWidget::itemChanged, this, [this] { ListViewFilesSelectItem(); });
  connect(ButtonAdd, &QPushButton::clicked, this, [this] { ButtonAddClick(); });
  connect(ButtonConvert, &QPushButton::clicked, this, [this] { ButtonConvertClick(); });
  connect(CheckBoxAll, &QCheckBox::clicked, this, [this] { CheckBoxAllClick(); });
  connect(CheckBoxShowPath, &QCheckBox::clicked, this, [this] { ListViewFilesClick(); });
  connect(TimerDrawRoute, &QTimer::timeout, this, [this] { TimerDrawRouteTimer(); });

  ChooseFiles = [this] {
    QStringList filters;
    for (const TFileFilter& f : GetOpenFilters()) filters << FilterText(f);
    // The second filter is preselected when there is one; otherwise the dialog gets an empty
    // choice.
    QString selected = filters.size() > 1 ? filters[1] : QString();
    const QStringList names = QFileDialog::getOpenFileNames(this, QString(), QString(), filters.join(";;"), &selected);
    std::vector<std::string> out;
    for (const QString& n : names) out.push_back(S(n));
    return out;
  };
  Ask = [this](const QString& Text) {
    QMessageBox box(QMessageBox::Question, windowTitle(), Text, QMessageBox::Yes | QMessageBox::No, this);
    // File names may contain characters that would be read as rich text; plain text shows them as
    // they are.
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
  };
  ShowMessage = [this](const QString& Text) {
    QMessageBox box(QMessageBox::Information, windowTitle(), Text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  };

  Loader_ = std::make_unique<TGpsLogInfoLoader>([this](const std::string& Path, const std::vector<std::string>& Texts) {
    // The queued call brings the result to the window's own thread. Path and Texts are captured by
    // value because the call runs after this callback has returned.
    QMetaObject::invokeMethod(this, [this, Path, Texts] { InfoLoaded(Path, Texts); }, Qt::QueuedConnection);
  });
  // Comes last because it sets texts on the widgets and menu actions made above.
  ApplyLanguage();
}

TFormGPSLog::~TFormGPSLog() {
  // The worker stops before the window goes; its queued results die with the window.
  Loader_.reset();
}

// ---- rows ----

int TFormGPSLog::RowCount() const { return ListViewFiles->topLevelItemCount(); }

std::string TFormGPSLog::RowPath(int Row) const {
  const QTreeWidgetItem* it = ListViewFiles->topLevelItem(Row);
  return it ? S(it->data(0, PathRole).toString()) : std::string();
}

bool TFormGPSLog::RowChecked(int Row) const {
  const QTreeWidgetItem* it = ListViewFiles->topLevelItem(Row);
  return it && it->checkState(0) == Qt::Checked;
}

// Empty until the info columns are filled. Blank columns are left out, so a position in the result
// does not tell the column: blank, "5", blank gives just {"5"}.
std::vector<std::string> TFormGPSLog::RowInfo(int Row) const {
  const QTreeWidgetItem* it = ListViewFiles->topLevelItem(Row);
  std::vector<std::string> out;
  if (!it || !it->data(0, InfoRole).toBool()) return out;
  for (int c = 1; c < 4; ++c)
    if (!it->text(c).isEmpty()) out.push_back(S(it->text(c)));
  return out;
}

std::string TFormGPSLog::RowNote(int Row) const {
  const QTreeWidgetItem* it = ListViewFiles->topLevelItem(Row);
  return it ? S(it->data(0, NoteRole).toString()) : std::string();
}

std::vector<std::string> TFormGPSLog::CheckedPaths() const {
  std::vector<std::string> out;
  for (int i = 0; i < RowCount(); ++i)
    if (RowChecked(i)) out.push_back(RowPath(i));
  return out;
}

// The same path may be added twice; no check for duplicates is made here, and the lookups by path
// allow for it. The tree owns the new item.
QTreeWidgetItem* TFormGPSLog::NewRow(const std::string& Path, bool Checked) {
  QSignalBlocker block(ListViewFiles);
  auto* it = new QTreeWidgetItem;
  it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  it->setData(0, PathRole, Q(Path));
  it->setText(0, Q(Path));
  it->setCheckState(0, Checked ? Qt::Checked : Qt::Unchecked);
  for (int c = 1; c < 4; ++c) it->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
  ListViewFiles->addTopLevelItem(it);
  return it;
}

// Returns the first match in list order. With CheckedOnly, an unchecked row is passed over and a
// later checked row with the same path is found instead.
QTreeWidgetItem* TFormGPSLog::FindRow(const std::string& Path, bool CheckedOnly) const {
  for (int i = 0; i < RowCount(); ++i) {
    QTreeWidgetItem* it = ListViewFiles->topLevelItem(i);
    if (RowPath(i) == Path && (!CheckedOnly || it->checkState(0) == Qt::Checked)) return it;
  }
  return nullptr;
}

void TFormGPSLog::SetRowInfo(QTreeWidgetItem* Item, const std::vector<std::string>& Texts) {
  QSignalBlocker block(ListViewFiles);
  // Columns 1 to 3 take Texts[0] to Texts[2], and missing texts leave a blank. A single error text
  // thus fills column 1 and clears the other two.
  for (int c = 1; c < 4; ++c)
    Item->setText(c, c - 1 < static_cast<int>(Texts.size()) ? Q(Texts[static_cast<std::size_t>(c - 1)]) : QString());
  // Set for error texts as well, which keeps TimerInfoTimer from asking for the same log again and
  // again.
  Item->setData(0, InfoRole, true);
}

void TFormGPSLog::SetRowNote(QTreeWidgetItem* Item, const std::string& Note) {
  QSignalBlocker block(ListViewFiles);
  const QString path = Item->data(0, PathRole).toString();
  // An empty note restores the bare path. With a note the caption reads like "/logs/a.nmea
  // (skipped: .gpx)".
  Item->setData(0, NoteRole, Q(Note));
  // The path stays first: the main window finds rows by the caption's start.
  Item->setText(0, Note.empty() ? path : path + "  (" + Q(Note) + ")");
  Item->setToolTip(0, Note.empty() ? path : path + "\n" + Q(Note));
}

// Orders rows by the bytes of their paths, so "B" comes before "a"; rows with equal paths keep
// their order. The items are moved rather than rebuilt, so their checks and data stay and pointers
// to them remain good. Selection has to be set again by the caller.
void TFormGPSLog::SortRows() {
  QSignalBlocker block(ListViewFiles);
  QList<QTreeWidgetItem*> items;
  while (ListViewFiles->topLevelItemCount() > 0) items << ListViewFiles->takeTopLevelItem(0);
  std::stable_sort(items.begin(), items.end(), [](QTreeWidgetItem* A, QTreeWidgetItem* B) {
    return S(A->data(0, PathRole).toString()) < S(B->data(0, PathRole).toString());
  });
  ListViewFiles->addTopLevelItems(items);
}

// Showing a file in the explorer stays available during a run. The keys handled in eventFilter
// call the slots directly, so those slots test Running_ themselves as well.
void TFormGPSLog::SetListCommandsEnabled(bool Enabled) {
  for (QWidget* w : {static_cast<QWidget*>(ButtonConvert), static_cast<QWidget*>(CheckBoxAll),
                     static_cast<QWidget*>(ButtonAdd)})
    w->setEnabled(Enabled);
  for (QAction* a : {N_FileList_Add, N_FileList_Del, N_FileList_DelDisk, N_FileList_DelDiskLogs}) a->setEnabled(Enabled);
}

// The order is that of GpsWriters(), which also fills CheckListBoxConverters. A writer's index
// therefore means the same in this list, in CheckedWriters and in TGpsLogOutput::Writer; all of
// them must keep one order.
std::vector<std::string> TFormGPSLog::WriterExtensions() const {
  std::vector<std::string> out;
  for (const TGpsInfoConverter* w : GpsWriters()) out.push_back(w->GetExtension());
  return out;
}

std::vector<int> TFormGPSLog::CheckedWriters() const {
  std::vector<int> out;
  for (int i = 0; i < CheckListBoxConverters->count(); ++i)
    if (CheckListBoxConverters->item(i)->checkState() == Qt::Checked) out.push_back(i);
  return out;
}

// Protected holds the recordings' files, the host's log names and every listed row; Recordings
// holds only the first group. The host part must come first, since it assigns Protected and would
// drop rows added earlier. Without a host, Recordings is left as passed in and only the rows are
// added.
void TFormGPSLog::BuildProtection(TGpsFileSet& Protected, TGpsFileSet& Recordings) const {
  if (Host) {
    Recordings = TGpsFileSet(Host->RecordingGpsFiles());
    Protected = Recordings;
    for (const std::string& n : Host->GpsLogNames()) Protected.Add(n);
  }
  for (int i = 0; i < RowCount(); ++i) Protected.Add(RowPath(i));
}

// With no Ask set the answer is no, so nothing is replaced or deleted without a question.
bool TFormGPSLog::Answer(const QString& Question) { return Ask && Ask(Question); }

void TFormGPSLog::Message(const QString& Text) {
  if (ShowMessage) ShowMessage(Text);
}

// ---- opening, closing, language ----

void TFormGPSLog::ShowFiles(const std::vector<std::string>& FileNames) {
  // The names count only while the list is empty. On reopening, the earlier rows with their checks
  // and infos stay and FileNames is ignored.
  if (RowCount() == 0)
    for (const std::string& f : FileNames) NewRow(f, false);
  // Filled once, with the first writer checked, so later openings keep the user's choice of
  // formats.
  if (CheckListBoxConverters->count() == 0) {
    for (const TGpsInfoConverter* w : GpsWriters()) {
      auto* it = new QListWidgetItem(Q(GetConverterCaption(w)), CheckListBoxConverters);
      it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
      it->setCheckState(Qt::Unchecked);
      it->setSizeHint(QSize(0, 16));
    }
    if (CheckListBoxConverters->count() > 0) CheckListBoxConverters->item(0)->setCheckState(Qt::Checked);
  }
  // Placed only when it was hidden, so a visible window stays where the user put it. With a main
  // window 400 high, the initial height of 506 is cut to 390.
  if (!isVisible() && Host) {
    const QRect main = Host->MainGeometry();
    move(main.x() + 30, main.y() + 70);
    if (main.height() > 10 && height() > main.height() - 10) resize(width(), main.height() - 10);
  }
  show();
  raise();
  activateWindow();
  // The timer lives from showing to closing; calling this for a window already open keeps the
  // running one.
  if (!TimerInfo) {
    TimerInfo = new QTimer(this);
    connect(TimerInfo, &QTimer::timeout, this, [this] { TimerInfoTimer(); });
    TimerInfo->start(500);
  }
  ListViewFilesClick();
}

void TFormGPSLog::closeEvent(QCloseEvent* Event) {
  FormClose();
  QWidget::closeEvent(Event);
}

void TFormGPSLog::FormClose() {
  // A run stops after the file in hand; rows, checks and info columns stay.
  StopRequested_ = Running_;
  // Clearing the pointer matters: ShowFiles makes a new timer only when it is null, and InfoLoaded
  // may still arrive after closing and tests it.
  delete TimerInfo;
  TimerInfo = nullptr;
  TimerDrawRoute->stop();
}

void TFormGPSLog::ApplyLanguage() {
  setWindowTitle(Q(Translate("GPSLog_Title")));
  ButtonAdd->setText(Q(Translate("N_FileList_Add")));
  ButtonConvert->setText(Q(Translate("GPSLog_Convert")));
  CheckBoxAll->setText(Q(Translate("GPSLog_SelectAll")));
  CheckBoxShowPath->setText(Q(Translate("GPSLog_ShowTrack")));
  ListViewFiles->setHeaderLabels({Q(Translate("File")), Q(Translate("Points")), Q(Translate("Duration")),
                                  Q(GpsLogLengthHeader(BritishUnits.load()))});
  for (int c = 1; c < 4; ++c) ListViewFiles->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
  for (QAction* a : PopupMenuGPSLog->actions())
    if (!a->isSeparator()) a->setText(Q(Translate(S(a->objectName()))));
}

// ---- the list ----

void TFormGPSLog::ButtonAddClick() {
  if (Running_) return;
  const std::vector<std::string> names = ChooseFiles ? ChooseFiles() : std::vector<std::string>{};
  QTreeWidgetItem* last = nullptr;
  for (const std::string& n : names) {
    last = NewRow(n, true);
    QCoreApplication::processEvents();
  }
  SortRows();
  ListViewFiles->clearSelection();
  // The last file named by the user is selected, wherever sorting has put it. After a cancelled
  // dialog there is none, and the selection and current row are cleared.
  if (last) {
    ListViewFiles->setCurrentItem(last);
    last->setSelected(true);
    ListViewFiles->scrollToItem(last);
    ListViewFiles->setFocus();
  } else {
    ListViewFiles->setCurrentItem(nullptr);
  }
  ListViewFilesClick();
}

void TFormGPSLog::CheckBoxAllClick() {
  {
    // Without the block each changed row would emit itemChanged and restart the preview timer; one
    // call at the end does it for all.
    QSignalBlocker block(ListViewFiles);
    const Qt::CheckState s = CheckBoxAll->isChecked() ? Qt::Checked : Qt::Unchecked;
    for (int i = 0; i < RowCount(); ++i) ListViewFiles->topLevelItem(i)->setCheckState(0, s);
    ListViewFiles->clearSelection();
  }
  ListViewFiles->viewport()->update();
  ListViewFilesClick();
}

void TFormGPSLog::CheckLogs(const std::vector<std::string>& LogPaths) {
  // setChecked does not emit clicked, so the handler is called by hand to uncheck all rows.
  CheckBoxAll->setChecked(false);
  CheckBoxAllClick();
  ListViewFiles->clearSelection();
  for (const std::string& p : LogPaths) {
    // An empty entry is a prefix of any path and would mark the first row.
    if (p.empty()) continue;
    for (int i = 0; i < RowCount(); ++i) {
      // Matches by the start of the path, so an entry without extension works: "/logs/a" finds
      // "/logs/a.nmea", but also "/logs/ab.nmea" if that row comes first. Each entry marks at most
      // one row.
      if (RowPath(i).compare(0, p.size(), p) != 0) continue;
      QTreeWidgetItem* it = ListViewFiles->topLevelItem(i);
      it->setCheckState(0, Qt::Checked);
      it->setSelected(true);
      ListViewFiles->scrollToItem(it);
      break;
    }
  }
}

void TFormGPSLog::ListViewFilesClick() { ListViewFilesSelectItem(); }

// Each change restarts the wait, so a quick series of clicks leads to one preview. Counting stops
// at two, as only "more than one" matters: up to one marked row waits 100 ms, more wait 500 ms.
// With the track box unchecked the timer stays stopped.
void TFormGPSLog::ListViewFilesSelectItem() {
  TimerDrawRoute->stop();
  int marked = 0;
  for (int i = 0; i < RowCount() && marked < 2; ++i)
    if (RowChecked(i) || ListViewFiles->topLevelItem(i)->isSelected()) ++marked;
  TimerDrawRoute->setInterval(marked > 1 ? 500 : 100);
  if (CheckBoxShowPath->isChecked()) TimerDrawRoute->start();
}

void TFormGPSLog::TimerDrawRouteTimer() {
  TimerDrawRoute->stop();
  // During a run each step would reload every checked log: the preview waits.
  if (Running_ || Previewing_) {
    // The request is remembered, not lost; whoever finishes the run or the preview starts the
    // timer again.
    PreviewPending_ = true;
    return;
  }
  if (!Host) return;
  // Paths and selection are copied before loading, because rows can move or go while the event
  // loop turns.
  struct TMarked {
    std::string Path;
    bool Selected;
  };
  std::vector<TMarked> marked;
  for (int i = 0; i < RowCount(); ++i) {
    const bool sel = ListViewFiles->topLevelItem(i)->isSelected();
    if (sel || RowChecked(i)) marked.push_back({RowPath(i), sel});
  }
  Previewing_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::vector<std::unique_ptr<TMovingInfo>> tracks;
  std::vector<bool> highlight;
  // The window can be destroyed while the loop turns, so members may be touched only after this
  // has been tested.
  QPointer<TFormGPSLog> self(this);
  for (const TMarked& m : marked) {
    std::unique_ptr<TMovingInfo> t = WhileLoopTurns([&]() -> std::unique_ptr<TMovingInfo> {
      // Caught on the worker so that one unreadable log is left out while the others are still
      // drawn.
      try {
        return TMovingInfo::LoadFromFile(m.Path, false);
      } catch (...) {
        ReportCaughtException();
        return nullptr;
      }
    });
    if (t) {
      tracks.push_back(std::move(t));
      // Added only together with a track, which keeps both lists parallel when a log fails to
      // load.
      highlight.push_back(m.Selected);
    }
    QCoreApplication::processEvents();
    // The override cursor belongs to the application and has to be restored even when the window
    // is gone.
    if (!self) {
      QApplication::restoreOverrideCursor();
      return;
    }
  }
  QApplication::restoreOverrideCursor();
  Previewing_ = false;
  if (Running_) {
    PreviewPending_ = true;
    return;
  }
  // A track on its own is drawn without highlight, even if its row is selected.
  if (tracks.size() == 1) highlight[0] = false;
  // These are plain pointers into tracks, which frees the infos on return. With nothing marked the
  // list is empty and DrawRoute is still called.
  std::vector<const TMovingInfo*> view;
  for (const auto& t : tracks) view.push_back(t.get());
  Host->DrawRoute(view, highlight, true, true, false);
  if (PreviewPending_) {
    PreviewPending_ = false;
    ListViewFilesSelectItem();
  }
}

void TFormGPSLog::TimerInfoTimer() {
  if (!TimerInfo) return;
  // The first tick comes 500 ms after opening, later ones each second, unless InfoLoaded shortens
  // the wait to 1 ms so that the next row follows at once.
  TimerInfo->setInterval(1000);
  // A non-empty Loading_ means a request is under way; only one is sent at a time.
  if (!isVisible() || !Loading_.empty()) return;
  for (int i = 0; i < RowCount(); ++i) {
    if (ListViewFiles->topLevelItem(i)->data(0, InfoRole).toBool()) continue;
    Loading_ = RowPath(i);
    Loader_->Request(Loading_, BritishUnits.load());
    return;
  }
}

void TFormGPSLog::InfoLoaded(const std::string& Path, const std::vector<std::string>& Texts) {
  if (Path == Loading_) Loading_.clear();
  // By path: the row may have moved or gone, or be listed twice.
  for (int i = 0; i < RowCount(); ++i) {
    QTreeWidgetItem* it = ListViewFiles->topLevelItem(i);
    // Rows with the same path are filled by one answer. A row that has its info already, such as
    // the error text from ConvertFile, is left alone.
    if (RowPath(i) == Path && !it->data(0, InfoRole).toBool()) SetRowInfo(it, Texts);
  }
  if (TimerInfo) TimerInfo->setInterval(1);
}

// ---- converting ----

void TFormGPSLog::ButtonConvertClick() {
  if (Running_) return;
  const std::vector<std::string> logs = CheckedPaths();
  if (logs.empty()) {
    Message(Q(Translate("GPSLog_SelectToProcess")));
    return;
  }
  // One question for every output that is there and is not ours.
  const std::vector<std::string> exts = WriterExtensions();
  const std::vector<int> writers = CheckedWriters();
  TGpsFileSet recordings;
  // Built once for the whole run and before any output is written; ConvertFile reuses it for each
  // log while Running_ is set.
  RunProtected_ = TGpsFileSet();
  BuildProtection(RunProtected_, recordings);
  std::vector<std::string> existing;
  // Outputs this window wrote earlier are in Written_ and need no question. A path planned by two
  // of the logs is listed once.
  for (const std::string& log : logs)
    for (const TGpsLogOutput& o : PlanGpsLogOutputs(log, writers, exts, RunProtected_))
      if (o.Kind == TGpsLogOutputKind::Write && o.Exists && !Written_.count(o.Path) &&
          std::find(existing.begin(), existing.end(), o.Path) == existing.end())
        existing.push_back(o.Path);
  // A no does not cancel the run: outputs that do not exist yet are still written, and only the
  // existing ones are left.
  ReplaceExisting_ = !existing.empty() && Answer(Q(GpsLogReplaceQuestion(existing)));
  RunConversion(logs);
}

void TFormGPSLog::RunConversion(const std::vector<std::string>& Logs) {
  QPointer<TFormGPSLog> self(this);
  Running_ = true;
  StopRequested_ = false;
  SetListCommandsEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Missing_.clear();
  for (const std::string& log : Logs) {
    if (StopRequested_) break;
    // Looked up by path and check mark, so unchecking a row during the run takes it out. For a
    // path listed twice, the first row is unchecked after its turn and the second turn finds the
    // other row.
    QTreeWidgetItem* row = FindRow(log, true);
    if (!row) continue;  // gone from the list meanwhile
    ListViewFiles->clearSelection();
    row->setSelected(true);
    ListViewFiles->setCurrentItem(row);
    ListViewFiles->scrollToItem(row);
    QCoreApplication::processEvents();
    // A close meanwhile stops the run after this file, the one in hand.
    if (!self || !ConvertFile(log) || !self) break;
    // Searched again, since the row may have been deleted during the conversion. If the run is
    // stopped, the marks that remain show the logs not yet handled.
    if (QTreeWidgetItem* r = FindRow(log, true)) {
      QSignalBlocker block(ListViewFiles);
      r->setCheckState(0, Qt::Unchecked);
    }
  }
  // Done before testing self, because the cursor is set for the whole application.
  QApplication::restoreOverrideCursor();
  if (!self) return;
  SetListCommandsEnabled(true);
  Running_ = false;
  StopRequested_ = false;
  ListViewFiles->viewport()->update();
  // Missing logs are gathered into one message after the run, a line for each, instead of halting
  // it at every file.
  if (!Missing_.empty()) {
    std::string text;
    for (const std::string& m : Missing_) text += (text.empty() ? "" : "\n") + m + ": " + std::strerror(ENOENT);
    Message(Q(text));
  }
  if (PreviewPending_) {
    PreviewPending_ = false;
    ListViewFilesSelectItem();
  }
}

// False means an exception or a destroyed window, and ends the run. A log that is missing or
// cannot be loaded still returns true, so the run goes on.
bool TFormGPSLog::ConvertFile(const std::string& FileName) {
  QPointer<TFormGPSLog> self(this);
  const std::vector<std::string> exts = WriterExtensions();
  // For a call from outside a run, where ButtonConvertClick has not prepared the protected set.
  if (!Running_) {
    TGpsFileSet recordings;
    RunProtected_ = TGpsFileSet();
    BuildProtection(RunProtected_, recordings);
  }
  const std::vector<TGpsLogOutput> outputs = PlanGpsLogOutputs(FileName, CheckedWriters(), exts, RunProtected_);
  // Decided here, on the GUI thread: the worker only reads this set.
  std::set<std::string> allowed;
  std::string note;
  for (const TGpsLogOutput& o : outputs) {
    if (o.Kind != TGpsLogOutputKind::Write) {
      // Formats that will not be written are collected for the row: two of them give "skipped:
      // .gpx, .kml".
      note += (note.empty() ? "skipped: ." : ", .") + exts[static_cast<std::size_t>(o.Writer)];
      continue;
    }
    // An output may be written if it is not there yet, if the user agreed to replacing, or if this
    // window wrote it earlier.
    if (!o.Exists || ReplaceExisting_ || Written_.count(o.Path)) allowed.insert(o.Path);
  }
  const TGpsConverterList writers = GpsWriters();
  TGpsLogConvertResult result;
  try {
    result = WhileLoopTurns([&] {
      return ConvertGpsLog(FileName, outputs, writers, [&](const TGpsLogOutput& O) { return allowed.count(O.Path) > 0; });
    });
  } catch (const std::exception& E) {
    if (self) Message(QString::fromUtf8(E.what()));
    return false;
  }
  if (!self) return false;
  // Remembered for as long as the window lives, so converting the same log again replaces these
  // files without asking.
  for (const std::string& w : result.Written) Written_.insert(w);
  if (result.Missing) Missing_.push_back(FileName);
  // Any row with this path will do, since the user may have unchecked it meanwhile.
  if (QTreeWidgetItem* r = FindRow(FileName, false)) {
    SetRowNote(r, note);
    // The error text goes in only where no info is shown yet, and it also ends the info requests
    // for this row.
    if (!result.Loaded && !r->data(0, InfoRole).toBool()) SetRowInfo(r, {GpsLogErrorText});
  }
  return true;
}

// ---- deleting ----

std::vector<std::string> TFormGPSLog::DeleteLogFiles(const std::string& FileName) {
  // Asks nothing and leaves the rows in the list; the result has one "path: reason" text for each
  // failure and is empty when there was none.
  TGpsFileSet protect, recordings;
  BuildProtection(protect, recordings);
  std::vector<std::string> failed;
  for (const TGpsDeleteFailure& f : DeleteGpsLogFiles(FileName, WriterExtensions(), protect, recordings))
    failed.push_back(f.Path + ": " + f.Reason);
  return failed;
}

// Takes only the first selected row off the list, even when several are selected, and leaves the
// disk alone. With no selection the delete of a null pointer does nothing.
void TFormGPSLog::N_FileList_DelClick() {
  if (Running_) return;
  QTreeWidgetItem* first = nullptr;
  for (int i = 0; i < RowCount() && !first; ++i)
    if (ListViewFiles->topLevelItem(i)->isSelected()) first = ListViewFiles->topLevelItem(i);
  delete first;
  ListViewFilesClick();
}

void TFormGPSLog::N_FileList_DelDiskClick() {
  if (Running_) return;
  QTreeWidgetItem* row = nullptr;
  for (int i = 0; i < RowCount() && !row; ++i)
    if (ListViewFiles->topLevelItem(i)->isSelected()) row = ListViewFiles->topLevelItem(i);
  if (!row) return;
  const std::string path = S(row->data(0, PathRole).toString());
  TGpsFileSet protect, recordings;
  BuildProtection(protect, recordings);
  // The derived files are worked out first so that the question can name them along with the log.
  const std::vector<std::string> derived = GpsLogDerivedFiles(path, WriterExtensions(), protect);
  QPointer<TFormGPSLog> self(this);
  if (!Answer(Q(GpsLogDeleteOneQuestion(path, derived))) || !self) return;
  // What was asked is what goes: the list may have changed while the question was up.
  const std::vector<TGpsDeleteFailure> failures = DeleteGpsLogFiles(path, WriterExtensions(), protect, recordings);
  // The row goes only if its log does, and it is searched anew because the list may have changed
  // during the question.
  if (!GpsLogKept(failures, path))
    if (QTreeWidgetItem* r = FindRow(path, false)) delete r;
  if (!failures.empty()) Message(Q(GpsLogDeleteFailureText(failures)));
  ListViewFilesClick();
}

void TFormGPSLog::N_FileList_DelDiskLogsClick() {
  if (Running_) return;
  std::vector<std::string> logs;
  // Covers the whole list, checked or not. A path listed twice is taken once, so its files are not
  // deleted a second time.
  for (int i = 0; i < RowCount(); ++i)
    if (std::find(logs.begin(), logs.end(), RowPath(i)) == logs.end()) logs.push_back(RowPath(i));
  QPointer<TFormGPSLog> self(this);
  if (!Answer(Q(GpsLogDeleteAllQuestion(logs))) || !self) return;
  // Built while all rows are still listed and then kept for the whole loop, so the removal of rows
  // below does not change what is protected.
  TGpsFileSet protect, recordings;
  BuildProtection(protect, recordings);
  std::vector<TGpsDeleteFailure> failures;
  for (const std::string& log : logs) {
    const std::vector<TGpsDeleteFailure> f = DeleteGpsLogFiles(log, WriterExtensions(), protect, recordings);
    failures.insert(failures.end(), f.begin(), f.end());
    // The loop removes every row with this path, duplicates included.
    if (!GpsLogKept(f, log))
      while (QTreeWidgetItem* r = FindRow(log, false)) delete r;
  }
  if (Host) Host->RefreshFileList();
  // Any failure keeps the window open with the rows that remain; otherwise the window closes.
  if (!failures.empty()) {
    Message(Q(GpsLogDeleteFailureText(failures)));
    ListViewFilesClick();
    return;
  }
  close();
}

// Only the first selected row is shown; without a host the call does nothing.
void TFormGPSLog::N_FileList_ShowExplorerClick() {
  for (int i = 0; i < RowCount(); ++i)
    if (ListViewFiles->topLevelItem(i)->isSelected()) {
      if (Host) Host->ShowInExplorer(RowPath(i));
      return;
    }
}

bool TFormGPSLog::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == ListViewFiles && Event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(Event);
    // Toggles the current row only, even if more are selected. Signals are not blocked here, so
    // itemChanged restarts the preview.
    if (k->key() == Qt::Key_Space && k->modifiers() == Qt::NoModifier) {
      if (QTreeWidgetItem* it = ListViewFiles->currentItem())
        it->setCheckState(0, it->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
      return true;
    }
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      N_FileList_ShowExplorerClick();
      return true;
    }
    if (k->key() == Qt::Key_Delete) {
      // Shift decides between the disk and the list only; other modifiers count as a plain Delete.
      if (k->modifiers() & Qt::ShiftModifier)
        N_FileList_DelDiskClick();
      else
        N_FileList_DelClick();
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

}  // namespace kamvor
