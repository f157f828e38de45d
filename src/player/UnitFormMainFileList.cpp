// The main window's file list side: the model's notifications, the selection,
// loading a row, opening files; and the tool windows' view of this window.
#include "player/UnitFormMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>
#include "foundation/UnitExceptionQt.h"
#include "foundation/UnitReg.h"
#include "foundation/UnitTranslate.h"
#include "gps/UnitMovingInfo.h"
#include "player/UnitDesktop.h"
#include "player/UnitForms.h"
#include "player/UnitMapViewWidget.h"

namespace kamvor {

namespace {
// The recording beside a GPS data file: "A.DAT" stands for "A.MOV" or "A.mov",
// found ignoring case; '' when there is none.
std::string MovieForDataFile(const std::string& Name) {
  namespace fs = std::filesystem;
  const fs::path p(Name);
  const std::string stem = p.stem().string();
  std::error_code ec;
  // A bare file name has no parent path and is looked up in the current directory.
  const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
  // With the error code given, a folder that cannot be opened yields no entries, and the result is
  // ''.
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    if (EqualsNoCaseAscii(n, stem + ".mov") && e.is_regular_file(ec)) return e.path().string();
  }
  return "";
}

}  // namespace

// ---- the file list ----

TFileManager::TNotifyEvent TFormMain::ChangeNotifier() {
  auto pending = ChangePending_;
  return [this, pending] {
    // Never blocks the worker: one queued call at a time.
    if (pending->exchange(true)) return;
    // The call is queued to this window's thread, so the list and its widgets are not touched from
    // the thread that reports the change.
    QMetaObject::invokeMethod(
        this,
        [this, pending] {
          // The flag is cleared before the refresh, not after it. A change reported while
          // FileListChanged runs then queues another call instead of being lost.
          pending->store(false);
          FileListChanged();
        },
        Qt::QueuedConnection);
  };
}

void TFormMain::SetFileManager(std::unique_ptr<TFileManager> Manager) {
  // The model lets go of the old manager before that is destroyed, so it never reads rows through
  // a dangling pointer.
  ListView->ListModel()->SetManager(nullptr);
  if (FileManager) {
    try {
      FileManager->Terminate();
      FileManager.reset();  // joins: the worker never waits for this thread
    } catch (const std::exception&) {
      // If Terminate throws, the reset is skipped and the assignment below destroys the old
      // manager instead.
      ReportCaughtException();
    }
  }
  FileManager = std::move(Manager);
  ListView->ListModel()->SetManager(FileManager.get());
}

int TFormMain::SelectedRow() const {
  const auto rows = ListView->selectionModel()->selectedRows();
  // No row and several rows both give -1, so callers can treat any result of 0 or more as the one
  // selected row.
  if (rows.size() != 1) return -1;
  return rows.first().row();
}

void TFormMain::SelectRow(int Row) {
  // An index outside the model, -1 included, clears the selection.
  if (Row < 0 || Row >= ListView->ListModel()->rowCount()) {
    ListView->selectionModel()->clearSelection();
    return;
  }
  const QModelIndex i = ListView->ListModel()->index(Row, 0);
  ListView->selectionModel()->setCurrentIndex(
      i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ListView->scrollTo(i);
}

// Brings the view in line with the manager and finds the selection again by file name, since
// sorting, grouping or adding can move rows. If the selected file moves from row 2 to row 5, row 2
// no longer matches and the loop selects row 5. If no row has it any more, the remembered name and
// caption are dropped too.
void TFormMain::FileListChanged() {
  if (!FileManager) return;
  ListView->ListModel()->SyncCount();
  ListView->viewport()->update();
  PopupMenuListViewPopup();
  if (SelectedFileName.empty() && SelectedCaption.empty()) return;
  const int current = SelectedRow();
  auto rowMatches = [this](int Row) {
    const TFileItem item = FileManager->GetItem(Row);
    if (!SelectedFileName.empty()) return item.Summary.Video.FileName == SelectedFileName;
    // Reached only when a caption but no file name is remembered.
    return FileManager->GetCount() > Row && Row == 0 && item.Summary.Video.FileName.empty();  // the status row
  };
  // A selection that still fits is left untouched, so a mere refresh of the list does not select
  // the row anew.
  if (current >= 0 && rowMatches(current)) return;
  const int n = FileManager->GetCount();
  for (int r = 0; r < n; ++r) {
    if (rowMatches(r)) {
      SelectRow(r);
      return;
    }
  }
  SelectedCaption.clear();
  SelectedFileName.clear();
  ListView->selectionModel()->clearSelection();
}

void TFormMain::ListViewSelectItem(bool Selected) {
  if (!FileManager) return;
  const auto rows = ListView->selectionModel()->selectedRows();
  int index = rows.size() == 1 ? rows.first().row() : -1;
  if (rows.size() > 1) {
    // Selecting several rows ends playback, as no single row is then the current one.
    if (ButtonStop->isEnabled() || ButtonPlay->isEnabled()) ButtonStopClick();
    index = -1;
  }
  N_FileList_Open->setEnabled(rows.size() == 1);
  if (index < 0) {
    // While the graph is active the Play button keeps its state even though no single row is
    // selected.
    if (!FilterGraph->Active()) ButtonPlay->setEnabled(false);
    SelectedCaption.clear();
    SelectedFileName.clear();
    return;
  }
  const TFileItem item = FileManager->GetItem(index);
  // Remembered in all cases, even when nothing is loaded below, because FileListChanged restores
  // the selection from these two.
  SelectedCaption = item.Summary.Video.Name;
  SelectedFileName = item.Summary.Video.FileName;
  // A row that is already loaded and ready to play is not loaded again, so selecting it anew after
  // it has moved keeps the player's state.
  if (!Selected || (Player->IsLoadedRow(*FileManager, index) && ButtonPlay->isEnabled())) return;
  if (item.Summary.Video.FileName.empty()) return;  // the status row
  LoadRow(index);
}

void TFormMain::LoadRow(int Index) {
  ButtonStopClick();
  // Qt stacks override cursors, so this one may nest inside a caller's and needs its own restore
  // at the end.
  QApplication::setOverrideCursor(Qt::BusyCursor);
  const TFileItem item = FileManager->GetItem(Index);
  std::vector<std::unique_ptr<TMovingInfo>> tracks;
  // Parts of a group may name the same GPS log. Each log is read once, on first use, and kept
  // until this method ends, so the pointers handed to CopyAltitude stay valid during the call.
  std::map<std::string, std::unique_ptr<TMovingInfo>> shared;
  auto sharedLog = [&](const std::string& Name) -> TMovingInfo* {
    if (Name.empty()) return nullptr;
    auto it = shared.find(Name);
    if (it == shared.end()) it = shared.emplace(Name, TMovingInfo::LoadFromFile(Name, false)).first;
    return it->second.get();
  };
  for (std::size_t i = 0; i < item.PartCount(); ++i) {
    const TFileItemSubitem& part = item.Part(i);
    std::unique_ptr<TMovingInfo> track;
    // The part's own metadata file comes first; its GPS log is the fallback when that gives no
    // track.
    if (!part.Meta.FileName.empty()) track = TMovingInfo::LoadFromFile(part.Meta.FileName, false);
    if (!track && !part.GpsLog.FileName.empty()) track = TMovingInfo::LoadFromFile(part.GpsLog.FileName, false);
    if (!track) {
      // An empty track holds the place of a part without GPS data, so track i still belongs to
      // part i.
      tracks.push_back(TMovingInfo::Create());
      continue;
    }
    // A start time of 0 means the track has no times of its own, so it takes those of the video.
    if (track->GetStartTime() == 0) track->SetTimeRange(part.Video.Started, part.Video.Finished);
    FileManager->UpdateTrack(part.Video.FileName, *track);
    if (!part.GpsLog.FileName.empty()) track->CopyAltitude(sharedLog(part.GpsLog.FileName));
    tracks.push_back(std::move(track));
  }
  std::vector<TMovingInfo*> chain;
  // Chaining works on borrowed pointers in part order and must come before Load, which takes over
  // the tracks.
  for (auto& t : tracks) chain.push_back(t.get());
  TMovingInfo::ChainTracks(chain);
  Player->Load(item, std::move(tracks));
  Player->Follow = true;
  ButtonPlay->setEnabled(true);
  PanelPlaySpeed->setEnabled(true);
  NormalizeWindow();
  FormResize();
  // The point and sample of the previous recording are dropped before the tick below runs for the
  // new one.
  CurrentPoint = TGpsPoint{};
  CurrentSample = TGsensorPoint{};
  FitPending_ = !Map->RowSelected() && MapView;
  TimerTimer(TTickSource::Nil);
  QApplication::restoreOverrideCursor();
}

void TFormMain::ListViewClick() {
  const auto mods = QGuiApplication::keyboardModifiers();  // the real state, never a remembered flag
  // Ctrl and Shift clicks extend the selection and must not start playback. A click during
  // playback does nothing either.
  if (!ButtonPlay->isEnabled() || FilterGraph->Active() || (mods & (Qt::ControlModifier | Qt::ShiftModifier)))
    return;
  repaint();
  // PlayDown tells the two ways of starting apart: false after a single click, true after a double
  // click. OpenFiles reads it to decide whether new files may take over the selection and play.
  Player->PlayDown = false;
  ButtonPlayClick();
}

void TFormMain::ListViewDblClick() {
  if (!ButtonPlay->isEnabled()) {
    // With Play disabled, stopping and running the selection step again loads the row, unless it
    // is still the loaded one and Play has become enabled.
    ButtonStopClick();
    ListViewSelectItem(true);
  }
  if (!Player->Loaded()) return;
  repaint();
  Player->PlayDown = true;
  ButtonPlayClick();
}

void TFormMain::ListViewColumnClick(int Identity) {
  if (!FileManager) return;
  FileManager->SetSortColumn(Identity);
  // Column and direction are read back from the manager, so the settings hold what it settled on.
  // N_FileList_RefreshClick restores them.
  WriteIntSetting("col_sort", FileManager->GetSortColumn());
  WriteBoolSetting("col_sort_dur", FileManager->GetSortAscending());
}

void TFormMain::ListViewColumnDragged() {
  // Size and order changes before the window is shown are not the user's and must not overwrite
  // the saved layout.
  if (!isVisible()) return;
  QHeaderView* h = ListView->header();
  for (int pos = 0; pos < h->count(); ++pos) {
    const int id = h->logicalIndex(pos);
    // Widths are stored by column identity, the order by position. A hidden section has size 0 and
    // is stored as 1.
    WriteIntSetting("col" + std::to_string(id) + "_w", std::max(1, h->sectionSize(id)));
    const std::string key = "col" + std::to_string(pos) + "_i";
    // Only positions that differ from the default order are kept. With columns shown as 2, 0, 1
    // the keys are col0_i=2, col1_i=0 and col2_i=1; a column back in its own place has its key
    // deleted.
    if (id == pos)
      DeleteSetting(key);
    else
      WriteIntSetting(key, id);
  }
}

void TFormMain::OpenFiles(const std::vector<std::string>& Names) {
  if (!FileManager) SetFileManager(TFileManager::Create(false, ChangeNotifier()));
  // After a double-click start, opened files are only added: the former selection is kept and
  // nothing new starts.
  const bool play = !Player->PlayDown;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::string keep = SelectedFileName;
  SelectedFileName.clear();
  SelectedCaption.clear();
  for (std::string name : Names) {
    if (name.size() >= 4 && LowerAscii(name.substr(name.size() - 4)) == ".dat") {
      // A data file is replaced by its recording; without one it is skipped and the other names go
      // on.
      name = MovieForDataFile(name);
      if (name.empty()) continue;
    }
    std::error_code ec;
    if (std::filesystem::is_regular_file(name, ec)) {
      TFileItem item;
      FileManager->AddFile(name, item);
      // Each accepted file overrides the one before, so the last one is selected and played.
      if (!item.Summary.Video.Name.empty() && play) keep = name;
    } else if (std::filesystem::is_directory(name, ec)) {
      if (FileManager->AddFolder(name) && play) {
        const int n = FileManager->GetCount();
        if (n > 0) keep = FileManager->GetItem(n - 1).Part(0).Video.FileName;
      }
    }
  }
  FileManager->AssociateGpsLogs();
  FileManager->AutoGroup();
  // The row holding the kept file: after grouping it may be a part of a group.
  if (!keep.empty()) {
    const int row = FileManager->FindByFileName(keep);
    // FileListChanged compares the row's summary name, so the name of a part is exchanged for that
    // of its group. If the file is not found, both names stay empty and FileListChanged leaves the
    // selection alone.
    SelectedFileName = row >= 0 ? FileManager->GetItem(row).Summary.Video.FileName : "";
  }
  // Called directly rather than left to the queued notification, because the row must be selected
  // before ListViewClick tries to play it.
  FileListChanged();
  if (isVisible()) ListView->setFocus();
  if (play) ListViewClick();
  QApplication::restoreOverrideCursor();
}

void TFormMain::N_File_OpenClick() {
  // Not the native dialog: its filters would hide "FILE0001.MOV" behind "*.mov".
  const QStringList files = QFileDialog::getOpenFileNames(
      this, QString(), QString(), QString::fromStdString(OpenDialogFilter()), nullptr, QFileDialog::DontUseNativeDialog);
  std::vector<std::string> names;
  for (const QString& f : files) names.push_back(f.toStdString());
  // A cancelled dialog returns no files and changes nothing.
  if (!names.empty()) OpenFiles(names);
}

void TFormMain::N_FileList_RefreshClick() {
  SetFileManager(TFileManager::Create(true, ChangeNotifier()));
  FileManager->RefreshTexts();
  FileManager->SetSortColumn(ReadIntSetting("col_sort", 0));
  // The direction is set after the column, so the saved one stands whatever setting the column
  // does to it.
  FileManager->SetSortAscending(ReadBoolSetting("col_sort_dur", true));
}

void TFormMain::N_FileList_ClearClick() {
  if (FileManager) FileManager->Clear();
}

// ---- the GPS log window's view of this window ----

class TFormMain::TFormGPSLogHost : public TGPSLogHost {
 public:
  // The main window owns this host through GPSLogHost_, so the reference stays valid as long as
  // the window does.
  explicit TFormGPSLogHost(TFormMain& F) : F(F) {}
  bool DrawRoute(std::span<const TMovingInfo* const> Tracks, const std::vector<bool>& Highlight, bool FitBounds,
                 bool Preview, bool Joins) override {
    return F.DrawRoute(Tracks, Highlight, FitBounds, Preview, Joins);
  }
  void RefreshFileList() override { F.N_FileList_RefreshClick(); }
  std::vector<std::string> GpsLogNames() override {
    std::vector<std::string> names;
    // Before a manager exists the log window simply gets an empty list.
    if (F.FileManager) F.FileManager->GetGpsLogNames(names);
    return names;
  }
  std::vector<std::string> RecordingGpsFiles() override {
    std::vector<std::string> files;
    if (!F.FileManager) return files;
    for (int i = 0, n = F.FileManager->GetCount(); i < n; ++i) {
      const TFileItem row = F.FileManager->GetItem(i);
      // Goes through the parts, so a group contributes the GPS file of each of its recordings that
      // has one.
      for (std::size_t k = 0; k < row.PartCount(); ++k)
        if (!row.Part(k).Meta.FileName.empty()) files.push_back(row.Part(k).Meta.FileName);
    }
    return files;
  }
  QRect MainGeometry() override { return QRect(F.pos(), F.size()); }
  void ShowInExplorer(const std::string& FileName) override { kamvor::ShowInExplorer(FileName); }

 private:
  TFormMain& F;
};

void TFormMain::AttachGPSLog(TFormGPSLog& Form) {
  if (!GPSLogHost_) GPSLogHost_ = std::make_unique<TFormGPSLogHost>(*this);
  // Qt::Window keeps the form a separate window although the main window is now its parent and
  // destroys it.
  Form.setParent(this, Qt::Window);
  Form.Host = GPSLogHost_.get();
}

// ---- the grouping and device setup windows' view of this window ----

class TFormMain::TFormGroupHost : public TGroupHost {
 public:
  explicit TFormGroupHost(TFormMain& F) : F(F) {}
  // Asked anew on each call, since SetFileManager replaces the manager; a pointer kept from before
  // a refresh would dangle.
  TFileManager* FileManager() override { return F.FileManager.get(); }
  TFileListView* MainListView() override { return F.ListView; }
  bool DrawRoute(std::span<const TMovingInfo* const> Tracks, const std::vector<bool>& Highlight, bool FitBounds,
                 bool Preview, bool Joins) override {
    return F.DrawRoute(Tracks, Highlight, FitBounds, Preview, Joins);
  }
  QRect MainGeometry() override { return QRect(F.pos(), F.size()); }

 private:
  TFormMain& F;
};

void TFormMain::AttachGroup(TFormGroup& Form) {
  if (!GroupHost_) GroupHost_ = std::make_unique<TFormGroupHost>(*this);
  // Qt's setParent without flags would reset them and embed the form in the main window, so its
  // current flags are passed along.
  Form.setParent(this, Form.windowFlags());
  Form.Host = GroupHost_.get();
}

void TFormMain::AttachSetupDevice(TFormSetupDevice& Form) { Form.setParent(this, Form.windowFlags()); }

void TFormMain::N_SetupDeviceClick() {
  if (!FormSetupDevice) return;
  FormSetupDevice->show();
  // show alone does not bring an already open window to the front, hence the raise and activation.
  FormSetupDevice->raise();
  FormSetupDevice->activateWindow();
}

}  // namespace kamvor
