// The file list's popup menu and its commands: remove, delete, lock, grouping,
// track export and the desktop's KML viewer, attaching a GPS file, moving a
// recording against its track, and the hand-overs to the tool windows.
//
// Rows are taken by their video path before every question or dialog and found
// again afterwards: the list re-sorts under an open dialog, and an index taken
// before it may name another recording by then.
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStyle>
#include <QTime>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <type_traits>

#include "foundation/UnitExceptionQt.h"
#include "foundation/UnitTranslate.h"
#include "gps/UnitGpsConverters.h"
#include "gps/UnitMovingInfo.h"
#include "player/UnitDesktop.h"
#include "player/UnitFormMain.h"
#include "player/UnitForms.h"
#include "player/UnitListCommands.h"

namespace kamvor {

namespace {

QString Tr(const char* Key) { return QString::fromStdString(Translate(Key)); }
QString Q(const std::string& S) { return QString::fromStdString(S); }

// A window that is still the plain placeholder keeps its commands off.
template <class T>
constexpr bool WindowBuilt = !std::is_base_of_v<TPlainForm, T>;

// "Caption (*.gpx *.GPX)": desktop dialogs match patterns with case, and
// recorders write upper-case names.
QStringList FilterTexts(const std::vector<TFileFilter>& Filters) {
  // The result has one text per filter, in the order of the input, so a position in it is also a
  // position in Filters. The export command relies on this when it turns the chosen filter back
  // into a writer.
  QStringList out;
  for (const TFileFilter& f : Filters) {
    QStringList patterns;
    for (const std::string& p : f.Patterns) {
      patterns << Q(p);
      // A pattern that upper-casing leaves as it is, such as "*.*", is listed once.
      const QString upper = Q(p).toUpper();
      if (upper != Q(p)) patterns << upper;
    }
    out << Q(f.Caption) + " (" + patterns.join(' ') + ")";
  }
  return out;
}

// The desktop theme's picture of an item, else the style's nearest one.
QIcon ItemIcon(const char* Name) {
  // The names are freedesktop theme names. The table only supplies the picture for a theme that
  // lacks the name.
  static const std::pair<const char*, QStyle::StandardPixmap> fallback[] = {
      {"media-playback-start", QStyle::SP_MediaPlay},   {"list-add", QStyle::SP_FileDialogNewFolder},
      {"list-remove", QStyle::SP_DialogDiscardButton},  {"view-refresh", QStyle::SP_BrowserReload},
      {"edit-clear", QStyle::SP_DialogResetButton},     {"edit-copy", QStyle::SP_DriveHDIcon},
      {"edit-delete", QStyle::SP_TrashIcon},             {"changes-prevent", QStyle::SP_MessageBoxWarning},
      {"changes-allow", QStyle::SP_DialogApplyButton},   {"applications-internet", QStyle::SP_DriveNetIcon},
      {"document-save-as", QStyle::SP_DialogSaveButton}, {"document-open", QStyle::SP_DialogOpenButton},
      {"system-file-manager", QStyle::SP_DirOpenIcon},   {"document-properties", QStyle::SP_FileDialogInfoView},
  };
  for (const auto& [name, pixmap] : fallback)
    if (std::strcmp(name, Name) == 0) return QIcon::fromTheme(Name, QApplication::style()->standardIcon(pixmap));
  // A name outside the table gets no substitute, so the icon is empty when the theme has none.
  return QIcon::fromTheme(Name);
}

// The line break goes in front of a name once the text is no longer empty, so "a" and "b" give
// "a\nb" with no break at either end.
std::string JoinLines(const std::vector<std::string>& Names) {
  std::string s;
  for (const std::string& n : Names) s += (s.empty() ? "" : "\n") + n;
  return s;
}

}  // namespace

// Needs N_FileList_Open and the list's model to be in place. The selection model is connected
// here, and a later setModel on the view would bring a new one that nothing listens to. All the
// actions must exist before the closing call to PopupMenuListViewPopup, which uses each of them
// without a null check.
void TFormMain::BuildListPopup() {
  PopupMenuListView = new QMenu(this);
  PopupMenuListView->setObjectName("PopupMenuListView");
  // Makes one entry whose Name is both the translation key and the object name. The window owns
  // the action, so the menu and the list can share it.
  const auto item = [this](const char* Name, void (TFormMain::*Handler)(), QKeySequence Key = {},
                           const char* Icon = nullptr) {
    auto* a = new QAction(Tr(Name), this);
    a->setObjectName(Name);
    if (Icon) a->setIcon(ItemIcon(Icon));
    if (!Key.isEmpty()) {
      // Keys work while the list has the focus, as the popup shows them.
      a->setShortcut(Key);
      a->setShortcutContext(Qt::WidgetShortcut);
      // A widget shortcut fires only for a focused widget that holds the action. Without this the
      // key would do nothing while the list has the focus and the menu is closed.
      ListView->addAction(a);
    }
    connect(a, &QAction::triggered, this, [this, Handler] { (this->*Handler)(); });
    PopupMenuListView->addAction(a);
    return a;
  };
  N_FileList_Open->setObjectName("N_FileList_Open");
  PopupMenuListView->addAction(N_FileList_Open);
  PopupMenuListView->setDefaultAction(N_FileList_Open);
  N_FileList_Open->setIcon(ItemIcon("media-playback-start"));
  N_FileList_Add = item("N_FileList_Add", &TFormMain::N_File_OpenClick, Qt::Key_Insert, "list-add");
  N_FileList_Del = item("N_FileList_Del", &TFormMain::N_FileList_DelClick, Qt::Key_Delete, "list-remove");
  N_FileList_Refresh = item("N_FileList_Refresh", &TFormMain::N_FileList_RefreshClick, Qt::Key_F5, "view-refresh");
  // Ctrl+N belongs to the File menu's twin: two enabled actions on one key
  // would both stay silent. The popup only shows the key.
  N_FileList_Clear = item("N_FileList_Clear", &TFormMain::N_FileList_ClearClick, {}, "edit-clear");
  // QMenu shows the text after a tab in its shortcut column, so the key appears there without
  // being bound to this action.
  N_FileList_Clear->setText(Tr("N_FileList_Clear") + "\t" + QKeySequence(Qt::CTRL | Qt::Key_N).toString());
  PopupMenuListView->addSeparator();
  N_FileList_Copy =
      item("N_FileList_Copy", &TFormMain::N_FileList_CopyClick, QKeySequence(Qt::SHIFT | Qt::Key_C), "edit-copy");
  N_FileList_DelDisk = item("N_FileList_DelDisk", &TFormMain::N_FileList_DelDiskClick,
                            QKeySequence(Qt::SHIFT | Qt::Key_Delete), "edit-delete");
  N_FileList_DelDiskAll = item("N_FileList_DelDiskAll", &TFormMain::N_FileList_DelDiskAllClick, {}, "edit-delete");
  PopupMenuListView->addSeparator();
  N_FileList_SetLock = new QAction(Tr("N_FileList_SetLock"), this);
  N_FileList_UnsetLock = new QAction(Tr("N_FileList_UnsetLock"), this);
  for (QAction* a : {N_FileList_SetLock, N_FileList_UnsetLock}) {
    a->setObjectName(a == N_FileList_SetLock ? "N_FileList_SetLock" : "N_FileList_UnsetLock");
    // Both entries share one handler, which tells lock from unlock by the action it is handed.
    connect(a, &QAction::triggered, this, [this, a] { N_FileList_SetLockClick(a); });
    PopupMenuListView->addAction(a);
  }
  N_FileList_SetLock->setIcon(ItemIcon("changes-prevent"));
  N_FileList_UnsetLock->setIcon(ItemIcon("changes-allow"));
  PopupMenuListView->addSeparator();
  N_FileList_Group_With = item("N_FileList_Group_With", &TFormMain::N_FileList_Group_WithClick);
  N_FileList_Group_With->setText(Tr("N_FileList_Group_With") + " . . .");
  N_FileList_Ungroup = item("N_FileList_Ungroup", &TFormMain::N_FileList_UngroupClick);
  N_FileList_Group_Auto = item("N_FileList_Group_Auto", &TFormMain::N_FileList_Group_AutoClick);
  N_FileList_Ungroup_All = item("N_FileList_Ungroup_All", &TFormMain::N_FileList_Ungroup_AllClick);
  PopupMenuListView->addSeparator();
  N_FileList_Track_Google =
      item("N_FileList_Track_Google", &TFormMain::N_FileList_Track_GoogleClick, {}, "applications-internet");
  N_FileList_Track_Export =
      item("N_FileList_Track_Export", &TFormMain::N_FileList_Track_ExportClick, {}, "document-save-as");
  N_FileList_Track_Set = item("N_FileList_Track_Set", &TFormMain::N_FileList_Track_SetClick, {}, "document-open");
  N_FileList_Track_GPSLog = item("N_FileList_Track_GPSLog", &TFormMain::N_FileList_Track_GPSLogClick);
  N_FileList_Track_Move = item("N_FileList_Track_Move", &TFormMain::N_FileList_Track_MoveClick);
  PopupMenuListView->addSeparator();
  N_FileList_ShowExplorer =
      item("N_FileList_ShowExplorer", &TFormMain::N_FileList_ShowExplorerClick, {}, "system-file-manager");
  N_FileList_Property = item("N_FileList_Property", &TFormMain::N_FileList_PropertyClick, {}, "document-properties");

  ListView->setContextMenuPolicy(Qt::CustomContextMenu);
  // The list is a scroll area, so Pos counts from its viewport and is mapped from there, not from
  // the list widget itself.
  connect(ListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& Pos) {
    PopupMenuListViewPopup();
    PopupMenuListView->popup(ListView->viewport()->mapToGlobal(Pos));
  });
  // The Menu key and Shift+F10 open it at the current row.
  auto* keyboardMenu = new QAction(this);
  keyboardMenu->setShortcuts({QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)});
  keyboardMenu->setShortcutContext(Qt::WidgetShortcut);
  ListView->addAction(keyboardMenu);
  connect(keyboardMenu, &QAction::triggered, this, [this] {
    const QRect r = ListView->visualRect(ListView->currentIndex());
    // Without a current row the rectangle is invalid, and the menu opens near the top left corner
    // instead.
    const QPoint at = r.isValid() ? r.center() : QPoint(4, 4);
    PopupMenuListViewPopup();
    PopupMenuListView->popup(ListView->viewport()->mapToGlobal(at));
  });
  connect(PopupMenuListView, &QMenu::aboutToShow, this, [this] { PopupMenuListViewPopup(); });
  // The states must also be right while the menu is closed: the shortcuts work without it, and a
  // disabled action ignores its key.
  connect(ListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { PopupMenuListViewPopup(); });

  // The dialogs are held as hooks, so the commands below never open one directly and another
  // function can be put in their place.
  ListHooks.Confirm = [this](const QString& Text, bool Warning) {
    QMessageBox box(Warning ? QMessageBox::Warning : QMessageBox::Question, QStringLiteral("Kamvor Viewer"), Text,
                    QMessageBox::Yes | QMessageBox::No, this);
    // File names go into these texts. As plain text, a name with angle brackets in it is shown as
    // it is and not read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    // Anything but Yes, closing the box included, counts as a refusal.
    return box.exec() == QMessageBox::Yes;
  };
  // FilterIndex works both ways: it picks the filter shown first and returns the one the user
  // ended on. An empty name means the dialog was cancelled.
  ListHooks.SaveDialogGpsConverter = [this](const QString& Suggested, const QStringList& Filters, int& FilterIndex) {
    QString selected = Filters.value(FilterIndex);
    // The desktop's own dialog: every pattern is there in both cases.
    const QString name = QFileDialog::getSaveFileName(this, QString(), Suggested, Filters.join(";;"), &selected);
    // A dialog may hand back a filter text that is not in the list. indexOf then gives -1, which
    // becomes 0, the first filter.
    FilterIndex = std::max<int>(0, Filters.indexOf(selected));
    return name;
  };
  ListHooks.OpenDialogTrack = [this](const QStringList& Filters, int FilterIndex) {
    QString selected = Filters.value(FilterIndex);
    return QFileDialog::getOpenFileName(this, QString(), QString(), Filters.join(";;"), &selected);
  };
  // The result tells whether the user confirmed. Text is overwritten on cancel too, so it counts
  // only when the result is true.
  ListHooks.ShiftText = [this](const QString& Title, const QString& Start, QString& Text) {
    bool ok = false;
    Text = QInputDialog::getText(this, Title, QString(), QLineEdit::Normal, Start, &ok);
    return ok;
  };
  ListHooks.OpenFile = [](const QString& FileName) { return QDesktopServices::openUrl(QUrl::fromLocalFile(FileName)); };
  ListHooks.ShowInExplorer = [](const std::string& FileName) { ShowInExplorer(FileName); };

  N_File_Convert_GPS->setEnabled(WindowBuilt<TFormGPSLog>);
  PopupMenuListViewPopup();
}

// Gives the selected rows in ascending order. The selection model promises no order, while callers
// take front() as the topmost row or walk backwards from the last.
std::vector<int> TFormMain::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& i : ListView->selectionModel()->selectedRows()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Collects the facts about the selection and the list, lets PlanListPopup decide, and applies the
// answer to every entry. It runs on each selection change, before the menu shows and around the
// delete-all run, so the rules themselves stay in one place.
void TFormMain::PopupMenuListViewPopup() {
  // A call that comes before the menu is built does nothing, because the actions may not exist
  // yet.
  if (!PopupMenuListView) return;
  TListPopupInput in;
  // Without a file manager the input keeps its defaults and describes no rows.
  if (FileManager) {
    for (int r : SelectedRows()) in.Selected.push_back(ListRowState(FileManager->GetItem(r)));
    in.RowCount = FileManager->GetCount();
    TFileManager::TListItem row0;
    row0.Index = 0;
    // An empty list has no row 0 to ask for. The item then keeps no texts and Row0HasSubItems
    // comes out false.
    if (in.RowCount > 0) FileManager->FillListItem(row0);
    in.Row0HasSubItems =
        std::any_of(row0.SubItems.begin(), row0.SubItems.end(), [](const std::string& S) { return !S.empty(); });
  }
  in.DeletingAll = DeletingAll_;
  in.CopyWindow = WindowBuilt<TFormCopy>;
  in.GpsLogWindow = WindowBuilt<TFormGPSLog>;
  in.GroupWindow = WindowBuilt<TFormGroup>;
  in.PropertyWindow = WindowBuilt<TFormFileProperty>;
  const TListPopupStates s = PlanListPopup(in);
  const std::pair<QAction*, bool> states[] = {
      {N_FileList_Open, s.Open},
      {N_FileList_Add, s.Add},
      {N_FileList_Del, s.Del},
      {N_FileList_Refresh, s.Refresh},
      {N_FileList_Clear, s.Clear},
      {N_FileList_Copy, s.Copy},
      {N_FileList_DelDisk, s.DelDisk},
      {N_FileList_DelDiskAll, s.DelDiskAll},
      {N_FileList_SetLock, s.SetLock},
      {N_FileList_UnsetLock, s.UnsetLock},
      {N_FileList_Group_With, s.Group_With},
      {N_FileList_Ungroup, s.Ungroup},
      {N_FileList_Group_Auto, s.Group_Auto},
      {N_FileList_Ungroup_All, s.Ungroup_All},
      {N_FileList_Track_Google, s.Track_Google},
      {N_FileList_Track_Export, s.Track_Export},
      {N_FileList_Track_Set, s.Track_Set},
      {N_FileList_Track_GPSLog, s.Track_GPSLog},
      {N_FileList_Track_Move, s.Track_Move},
      {N_FileList_ShowExplorer, s.ShowExplorer},
      {N_FileList_Property, s.Property},
  };
  for (const auto& [a, on] : states) a->setEnabled(on);
}

// ShowNotice, when set, takes the message instead of the modal box, so the caller is not held up
// waiting for a click.
void TFormMain::ShowListMessage(const QString& Text) {
  if (ShowNotice)
    ShowNotice(Text);
  else {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Kamvor Viewer"), Text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  }
}

// Shows a recording again after its data changed. It takes a path and not an index because the
// change itself may have moved the row. A path that is no longer listed is ignored.
void TFormMain::ReloadRow(const std::string& PartPath) {
  const int row = FileManager->FindByFileName(PartPath);
  if (row < 0) return;
  ListView->viewport()->update();
  SelectRow(row);
  ListViewSelectItem(true);
}

// ---- remove, delete, lock ----

void TFormMain::N_FileList_DelClick() {
  if (!FileManager) return;
  const std::vector<int> rows = SelectedRows();
  std::vector<TFileItem> items;
  // All items are copied before the first removal, since the selected indexes hold only until
  // then.
  for (auto r = rows.rbegin(); r != rows.rend(); ++r) items.push_back(FileManager->GetItem(*r));
  // By the row's path: each removal re-sorts the list.
  for (const TFileItem& item : items)
    if (item.PartCount()) FileManager->RemoveFromList(item);
  SelectRow(-1);
}

namespace {

// The row now listed with the same parts as Item; -1 when it has gone or changed.
int FindRowAgain(const TFileManager& Manager, const TFileItem& Item) {
  // An item without parts has no path to search by.
  if (!Item.PartCount()) return -1;
  const int row = Manager.FindByFileName(Item.Part(0).Video.FileName);
  // The first part's path alone is not enough: the row found by it may have been regrouped
  // meanwhile. Comparing the summary's file name catches a row that now stands for something else.
  if (row < 0 || Manager.GetItem(row).Summary.Video.FileName != Item.Summary.Video.FileName) return -1;
  return row;
}

}  // namespace

// Works in two passes. The first sorts the selection into locked rows and rows to delete, and
// gathers the files for the question. The second runs after a Yes and looks at each row afresh.
// With three rows selected and one locked, the question names the files of two and the third is
// reported as kept.
void TFormMain::N_FileList_DelDiskClick() {
  if (!FileManager) return;
  std::vector<TFileItem> items;
  std::vector<std::string> files, locked;
  for (int r : SelectedRows()) {
    const TFileItem item = FileManager->GetItem(r);
    if (!item.PartCount()) continue;  // the status row
    // The selection may have changed since the command was enabled.
    if (item.Summary.Video.Locked != 0) {
      locked.push_back(item.Summary.Video.FileName);
      continue;
    }
    // The loaded recording is stopped before the question is asked, so it stays stopped when the
    // answer is No.
    if (Player->IsLoadedRow(*FileManager, r)) ButtonStopClick();
    for (const std::string& f : FileManager->FilesToDelete(item)) files.push_back(f);
    items.push_back(item);
  }
  std::vector<std::string> failed;
  // If every selected row is locked there is nothing to ask, and only the message about the kept
  // files follows.
  if (!items.empty() && ListHooks.Confirm(Q(DeleteQuestion(files)), false)) {
    for (const TFileItem& item : items) {
      const int row = FindRowAgain(*FileManager, item);
      // A row that went or changed while the question was open is passed over, because its files
      // may no longer be the ones the user agreed to delete.
      if (row < 0) continue;
      const TFileItem now = FileManager->GetItem(row);
      if (now.Summary.Video.Locked != 0) {
        locked.push_back(now.Summary.Video.FileName);
        continue;
      }
      for (const auto& f : FileManager->DeleteFromDisk(now)) failed.push_back(f.FileName + ": " + f.Reason);
    }
  }
  SelectRow(-1);
  if (!locked.empty()) ShowListMessage(Tr("Mes_LockedKept") + ":\n" + Q(JoinLines(locked)));
  if (!failed.empty()) ShowListMessage(Tr("Mes_CannotDelete") + ":\n" + Q(JoinLines(failed)));
}

void TFormMain::N_FileList_DelDiskAllClick() {
  // The loop below handles events, so this command could be started again from within itself. The
  // flag turns the second call away.
  if (!FileManager || DeletingAll_) return;
  ButtonStopClick();
  std::vector<TFileItem> items;
  std::vector<TDeleteAllRow> rows;
  for (int r = 0, n = FileManager->GetCount(); r < n; ++r) {
    const TFileItem item = FileManager->GetItem(r);
    // Locked rows are left out from the start, so the question does not count them. They are not
    // reported either; the message at the end names just those locked after this point.
    if (!item.PartCount() || item.Summary.Video.Locked != 0) continue;
    rows.push_back({FileManager->FilesToDelete(item), item.PartCount()});
    items.push_back(item);
  }
  if (!ListHooks.Confirm(Q(DeleteAllQuestion(rows)), true)) return;
  // Set only after the Yes, so a refusal leaves nothing to reset. The refresh that follows passes
  // the flag on to the popup's rules.
  DeletingAll_ = true;
  PopupMenuListViewPopup();
  std::vector<std::string> failed, locked;
  for (const TFileItem& item : items) {
    // Other commands run between the rows: each lock is read again just before.
    if (!FileManager) break;
    const int row = FindRowAgain(*FileManager, item);
    if (row >= 0) {
      const TFileItem now = FileManager->GetItem(row);
      if (now.Summary.Video.Locked != 0)
        locked.push_back(now.Summary.Video.FileName);
      else
        for (const auto& f : FileManager->DeleteFromDisk(now)) failed.push_back(f.FileName + ": " + f.Reason);
    }
    // Lets the window repaint and react during a long run. This is also why the file manager, the
    // row and its lock are looked up anew on every turn.
    QCoreApplication::processEvents();
  }
  DeletingAll_ = false;
  PopupMenuListViewPopup();
  if (!locked.empty()) ShowListMessage(Tr("Mes_LockedKept") + ":\n" + Q(JoinLines(locked)));
  if (!failed.empty()) ShowListMessage(Tr("Mes_CannotDelete") + ":\n" + Q(JoinLines(failed)));
}

void TFormMain::N_FileList_SetLockClick(QObject* Sender) {
  if (!FileManager) return;
  // Any sender other than the lock action means unlock.
  const bool lock = Sender == N_FileList_SetLock;
  const std::vector<int> rows = SelectedRows();
  std::vector<TFileItem> items;
  for (auto r = rows.rbegin(); r != rows.rend(); ++r) items.push_back(FileManager->GetItem(*r));
  std::vector<std::string> failed;
  for (const TFileItem& item : items) {
    const int row = FindRowAgain(*FileManager, item);
    if (row < 0) continue;
    // SetLocked hands back the files it could not change. They are gathered over all rows and
    // shown in one message at the end.
    for (const auto& f : FileManager->SetLocked(row, lock)) failed.push_back(f.FileName + ": " + f.Reason);
  }
  PopupMenuListViewPopup();
  if (!failed.empty()) ShowListMessage(Tr("Mes_CannotLock") + ":\n" + Q(JoinLines(failed)));
}

// ---- grouping ----

void TFormMain::N_FileList_Group_WithClick() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty() || !FormGroup) return;
  // The grouping window gets one row, the topmost of the selection.
  FormGroup->ShowGrouping(rows.front());
  SelectRow(-1);
}

void TFormMain::N_FileList_UngroupClick() {
  if (!FileManager) return;
  const std::vector<int> rows = SelectedRows();
  std::vector<TFileItem> items;
  for (auto r = rows.rbegin(); r != rows.rend(); ++r) items.push_back(FileManager->GetItem(*r));
  // Each split re-sorts the list: the next row is found by its path.
  for (const TFileItem& item : items)
    if (const int row = FindRowAgain(*FileManager, item); row >= 0) FileManager->Ungroup(row);
  SelectRow(-1);
}

void TFormMain::N_FileList_Group_AutoClick() {
  if (FileManager) FileManager->AutoGroup();
}

void TFormMain::N_FileList_Ungroup_AllClick() {
  if (FileManager) FileManager->UngroupAll();
}

// ---- tracks ----

bool TFormMain::CollectTrackInfo(TTrackInfo& Info) {
  // Gathers the selection's tracks into Info and returns whether they are enough to export or
  // show. Both track commands begin with it.
  if (!FileManager) return false;
  const std::vector<int> rows = SelectedRows();
  bool first = true;
  const auto add = [&](const TMovingInfo& Track) {
    // The first track that InitTrackInfo accepts starts Info, and later ones are appended. If
    // track A is refused, B is still tried as the start and C is then appended to B.
    if (first ? Track.InitTrackInfo(Info) : Track.AppendToTrackInfo(Info)) first = false;
  };
  // A single selected row that is already loaded uses the player's tracks in memory, so no file is
  // read again. Empty slots among them are skipped.
  if (rows.size() == 1 && Player->Loaded() && Player->IsLoadedRow(*FileManager, rows[0])) {
    for (const auto& t : Player->Tracks)
      if (t) add(*t);
  } else {
    // A file attached by hand is every part's: it is read once.
    std::set<std::string> read;
    for (int r : rows) {
      const TFileItem item = FileManager->GetItem(r);
      for (std::size_t k = 0; k < item.PartCount(); ++k) {
        const std::string& name = item.Part(k).Meta.FileName;
        // insert reports false for a name already in the set, so three parts sharing one file add
        // its track once.
        if (name.empty() || !read.insert(name).second) continue;
        if (auto t = TMovingInfo::LoadFromFile(name, false)) add(*t);
      }
    }
  }
  // A single point makes no line, so at least two items are required.
  return Info.Items.size() > 1;
}

void TFormMain::N_FileList_Track_ExportClick() {
  TTrackInfo info;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  const bool found = CollectTrackInfo(info);
  // Override cursors stack up, so each one set is taken off again before a message or dialog
  // appears.
  QApplication::restoreOverrideCursor();
  if (!found) {
    ShowListMessage(Tr("Mes_NoGPSInfo"));
    return;
  }
  const QStringList filters = FilterTexts(GetSaveFilters());
  int index = 0;
  const QString chosen = ListHooks.SaveDialogGpsConverter(Q(SuggestedTrackName(info.Name)), filters, index);
  if (chosen.isEmpty()) return;
  const TGpsConverterList& writers = GpsWriters();
  // The filter's position selects the writer, so GetSaveFilters and GpsWriters must keep the same
  // order. An index past the end falls back to the last writer: 5 with three writers becomes 2.
  // The list must hold at least one writer.
  TGpsInfoConverter* writer = writers[static_cast<std::size_t>(std::clamp<int>(index, 0, int(writers.size()) - 1))];
  // The extension follows the writer, so it can differ from what was typed. When it does not, the
  // dialog has already asked about replacing and no second question comes.
  const std::string name = WithExtension(chosen.toStdString(), writer->GetExtension());
  // The dialog asked about the name as typed; the final name is asked about here.
  if (name != chosen.toStdString() && FileExists(name) &&
      !ListHooks.Confirm(Tr("Mes_FileExists") + ":\n" + Q(name) + "\n" + Tr("Mes_SureToReplace") + "?", true))
    return;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  // Both ways to fail, a writer that returns false and an exception from writing the file, end up
  // in error. It is shown only after the normal cursor is back.
  std::string text, error;
  if (!writer->WriteToText(info, text)) {
    error = Translate("Mes_CannotWrite") + ": " + name;
  } else {
    try {
      WriteFileTextExact(name, text);
    } catch (const std::exception& e) {
      error = Translate("Mes_CannotWrite") + ": " + name + "\n" + e.what();
    }
  }
  QApplication::restoreOverrideCursor();
  if (!error.empty()) ShowListMessage(Q(error));
}

// Returns the folder for the viewer's files, or an empty string when it cannot be had. The caller
// must check for the empty string before it writes.
std::string TFormMain::ViewerKmlFolder() {
  namespace fs = std::filesystem;
  const std::string cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation).toStdString();
  if (cache.empty()) return "";
  std::error_code ec;
  fs::create_directories(cache, ec);
  const std::string dir = cache + "/kml";
  (void)::mkdir(dir.c_str(), 0700);
  // Ours alone: a directory (not a link) of this user, closed to others.
  struct stat st {};
  // The result of mkdir is ignored because the folder usually exists already; this check decides
  // instead. lstat does not follow a link, so a link in the folder's place fails the directory
  // test.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return "";
  // The mask covers the special bits as well as the permissions. A folder with mode 0755 is set to
  // 0700, and one that has 0700 already is left alone.
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return "";
  // The viewer may still be reading a file after the command returns, so files stay for a day and
  // are cleared by a later call.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  // Clearing up is optional: a folder that cannot be opened gives no turns, and a file that cannot
  // be removed stays.
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file(ec) && e.last_write_time(ec) < old) fs::remove(e.path(), ec);
  return dir;
}

void TFormMain::N_FileList_Track_GoogleClick() {
  TTrackInfo info;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  const bool found = CollectTrackInfo(info);
  QApplication::restoreOverrideCursor();
  if (!found) {
    ShowListMessage(Tr("Mes_NoGPSInfo"));
    return;
  }
  const std::string dir = ViewerKmlFolder();
  const std::string path = dir + "/" + ViewerKmlName(info.StartTime + DisplayTimeShift);
  std::string text, error;
  // The viewer gets the output of the first writer, whatever was last chosen for export, so the
  // KML writer has to stay first in GpsWriters. With an empty dir nothing is written and path
  // serves only the message.
  if (dir.empty() || !GpsWriters()[0]->WriteToText(info, text)) {
    error = Translate("Mes_CannotWrite") + ": " + path;
  } else {
    try {
      WriteFileTextExact(path, text);
    } catch (const std::exception& e) {
      error = Translate("Mes_CannotWrite") + ": " + path + "\n" + e.what();
    }
  }
  if (!error.empty()) {
    ShowListMessage(Q(error));
    return;
  }
  if (!ListHooks.OpenFile(Q(path))) ShowListMessage(Tr("Mes_NoProgramFor") + ":\n" + Q(path));
}

void TFormMain::N_FileList_Track_SetClick() {
  if (!FileManager) return;
  const std::vector<int> rows = SelectedRows();
  if (rows.size() != 1) return;
  const TFileItem item = FileManager->GetItem(rows[0]);
  if (!item.PartCount()) return;
  const std::string path = item.Part(0).Video.FileName;
  ButtonStopClick();
  // The 1 makes the second filter the one shown first.
  const QString file = ListHooks.OpenDialogTrack(FilterTexts(GetOpenFilters()), 1);
  if (file.isEmpty()) return;
  const int row = FindRowAgain(*FileManager, item);
  if (row < 0) return;
  FileManager->SetGpsFile(row, file.toStdString());
  // The path is used here because attaching the file may have moved the row.
  ReloadRow(path);
}

void TFormMain::N_FileList_Track_MoveClick() {
  if (!FileManager) return;
  const std::vector<int> rows = SelectedRows();
  if (rows.size() != 1) return;
  const TFileItem item = FileManager->GetItem(rows[0]);
  if (!item.PartCount()) return;
  const std::string path = item.Part(0).Video.FileName;
  QString text;
  if (!ListHooks.ShiftText(Tr("N_FileList_Track_Move"), QStringLiteral("0:00:00"), text)) return;
  // Reads a time in the user's own format, the long form before the short one, and returns it as a
  // part of a day: 6:00:00 is 21,600,000 ms, and divided by 86,400,000 that gives 0.25.
  const TLocaleTimeReader locale = [](const std::string& S) -> std::optional<double> {
    const QLocale l;
    for (QLocale::FormatType f : {QLocale::LongFormat, QLocale::ShortFormat}) {
      const QTime t = l.toTime(Q(S), f);
      if (t.isValid()) return t.msecsSinceStartOfDay() / 86400000.0;
    }
    return std::nullopt;
  };
  const double days = ParseShiftText(text.toStdString(), locale);
  // The shift is counted in days, so one hour is about 0.0417. Zero would move nothing, and the
  // command ends before it touches playback or files.
  if (days == 0) return;
  const int row = FindRowAgain(*FileManager, item);
  if (row < 0) return;
  // Playback stops only once there is a shift to apply and the row is still there, but before the
  // recording's times change.
  ButtonStopClick();
  FileManager->ShiftVideoTimes(row, days);
  ReloadRow(path);
}

// ---- desktop and tool windows ----

void TFormMain::N_FileList_ShowExplorerClick() {
  if (!FileManager) return;
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  // Of several selected rows, only the topmost is shown.
  const TFileItem item = FileManager->GetItem(rows.front());
  if (item.PartCount()) ListHooks.ShowInExplorer(item.Part(0).Video.FileName);
}

void TFormMain::N_FileList_PropertyClick() {
  if (!FileManager) return;
  for (int r : SelectedRows()) TFormFileProperty::ShowFileProperties(FileManager->GetItem(r));
}

void TFormMain::N_File_Convert_GPSClick() {
  // The popup's GPS log command calls this directly, so the action's own disabled state would not
  // hold it back without this check.
  if (!FormGPSLog || !N_File_Convert_GPS->isEnabled()) return;
  std::vector<std::string> names;
  if (FileManager) FileManager->GetGpsLogNames(names);
  FormGPSLog->ShowFiles(names);
  ButtonStopClick();
}

// Lists the log file of each selected part that has one, by row and then by part. A log named by
// two parts appears twice.
std::vector<std::string> TFormMain::SelectedGpsLogs() const {
  std::vector<std::string> logs;
  if (!FileManager) return logs;
  for (int r : SelectedRows()) {
    const TFileItem item = FileManager->GetItem(r);
    for (std::size_t k = 0; k < item.PartCount(); ++k)
      if (!item.Part(k).GpsLog.FileName.empty()) logs.push_back(item.Part(k).GpsLog.FileName);
  }
  return logs;
}

void TFormMain::N_FileList_Track_GPSLogClick() {
  if (!FormGPSLog) return;
  // The selection is read first because the next call shows another window and stops the player.
  // The logs are ticked last, when ShowFiles has been given the file names.
  const std::vector<std::string> logs = SelectedGpsLogs();
  N_File_Convert_GPSClick();
  FormGPSLog->CheckLogs(logs);
}

// The namespace is spelled out to reach the free function. The bare name would find this member
// and call itself without end.
void TFormMain::AddJobPart(TFileItem& Job, const TFileItemSubitem& Part) const { kamvor::AddJobPart(Job, Part); }

void TFormMain::AddJobParts(TFileItem& Job, const TFileItem& Row) const {
  for (std::size_t k = 0; k < Row.PartCount(); ++k) AddJobPart(Job, Row.Part(k));
}

// Merges the parts of all selected rows into one job, in list order. With nothing selected the job
// has no parts, and the copy command then opens no window.
TFileItem TFormMain::CopyJob() const {
  TFileItem job;
  job.Files = std::make_shared<TFileItemParts>();
  if (FileManager)
    for (int r : SelectedRows()) AddJobParts(job, FileManager->GetItem(r));
  return job;
}

void TFormMain::N_FileList_CopyClick() {
  const TFileItem job = CopyJob();
  if (!job.PartCount()) return;
  // Each copy has a window of its own, gone when it closes.
  auto* window = new TFormCopy;
  // No pointer to the window is kept and it has no parent, so this attribute is what frees it.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->StartCopy(job);
  // If StartCopy leaves the window hidden, the user has nothing to close. Closing it here lets the
  // attribute above free it.
  if (!window->isVisible()) window->close();
}

}  // namespace kamvor
