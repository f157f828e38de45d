// The GPS log converter window: lists GPS logs with their point count,
// duration and length, previews them on the main window's map, converts the
// checked ones into the checked formats beside them and deletes logs with
// their converted files. The decisions are in UnitGPSLogCore.
#pragma once

#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "gps/UnitMovingInfo.h"
#include "tools/UnitGPSLogCore.h"

class QAction;
class QCheckBox;
class QListWidget;
class QMenu;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace kamvor {

// What the window needs of the main window.
class TGPSLogHost {
 public:
  virtual ~TGPSLogHost() = default;
  virtual bool DrawRoute(std::span<const TMovingInfo* const> Tracks, const std::vector<bool>& Highlight,
                         bool FitBounds, bool Preview, bool Joins) = 0;
  // The file list's Refresh (a new scan).
  virtual void RefreshFileList() = 0;
  // The GPS logs of the last scan.
  virtual std::vector<std::string> GpsLogNames() = 0;
  // The GPS data file of every listed recording's part.
  virtual std::vector<std::string> RecordingGpsFiles() = 0;
  // Top-left of the main window's frame, and its client size.
  virtual QRect MainGeometry() = 0;
  virtual void ShowInExplorer(const std::string& FileName) = 0;
};

class TFormGPSLog : public QWidget {
 public:
  explicit TFormGPSLog(QWidget* Parent = nullptr);
  ~TFormGPSLog() override;

  TGPSLogHost* Host = nullptr;  // no host: no preview, no refresh, no placement

  QTreeWidget* ListViewFiles = nullptr;
  QWidget* Panel1 = nullptr;
  QWidget* Panel2 = nullptr;
  QWidget* Panel3 = nullptr;
  QListWidget* CheckListBoxConverters = nullptr;
  QPushButton* ButtonConvert = nullptr;
  QCheckBox* CheckBoxAll = nullptr;
  QCheckBox* CheckBoxShowPath = nullptr;
  QPushButton* ButtonAdd = nullptr;
  QMenu* PopupMenuGPSLog = nullptr;
  QAction* N_FileList_ShowExplorer = nullptr;
  QAction* N_FileList_Add = nullptr;
  QAction* N_FileList_Del = nullptr;
  QAction* N_FileList_DelDisk = nullptr;
  QAction* N_FileList_DelDiskLogs = nullptr;
  QTimer* TimerDrawRoute = nullptr;
  QTimer* TimerInfo = nullptr;  // exists while the window is open

  // Replaceable for tests: the add dialog (empty: cancelled), a Yes/No
  // question, a message.
  std::function<std::vector<std::string>()> ChooseFiles;
  std::function<bool(const QString&)> Ask;
  std::function<void(const QString&)> ShowMessage;

  // Opens the window; the rows are filled only when the list is empty.
  void ShowFiles(const std::vector<std::string>& FileNames);
  // Unchecks everything, then checks, selects and scrolls to the first row from
  // the top whose caption begins with each path.
  void CheckLogs(const std::vector<std::string>& LogPaths);
  void ApplyLanguage();

  void FormClose();
  void ButtonAddClick();
  void CheckBoxAllClick();
  void ListViewFilesClick();
  void ListViewFilesSelectItem();
  void TimerDrawRouteTimer();
  void TimerInfoTimer();
  void ButtonConvertClick();
  // Converts one log into the checked formats; false when a write failed (the
  // message is shown and the run must stop).
  bool ConvertFile(const std::string& FileName);
  // Deletes the converted files of a log and the log; what failed comes back.
  std::vector<std::string> DeleteLogFiles(const std::string& FileName);
  void N_FileList_DelClick();
  void N_FileList_DelDiskClick();
  void N_FileList_DelDiskLogsClick();
  void N_FileList_ShowExplorerClick();

  // ---- queries (tests, the main window) ----
  bool Running() const { return Running_; }
  int RowCount() const;
  std::string RowPath(int Row) const;
  bool RowChecked(int Row) const;
  // The info column texts of a row (empty until filled).
  std::vector<std::string> RowInfo(int Row) const;
  std::string RowNote(int Row) const;
  std::vector<std::string> CheckedPaths() const;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QTreeWidgetItem* NewRow(const std::string& Path, bool Checked);
  QTreeWidgetItem* FindRow(const std::string& Path, bool CheckedOnly) const;
  void SetRowInfo(QTreeWidgetItem* Item, const std::vector<std::string>& Texts);
  void SetRowNote(QTreeWidgetItem* Item, const std::string& Note);
  void InfoLoaded(const std::string& Path, const std::vector<std::string>& Texts);
  void SortRows();
  void SetListCommandsEnabled(bool Enabled);
  std::vector<std::string> WriterExtensions() const;
  std::vector<int> CheckedWriters() const;
  // Recording GPS files, the last scan's logs and the rows: never an output,
  // never deleted as a converted file; the recordings' files not even as a log.
  void BuildProtection(TGpsFileSet& Protected, TGpsFileSet& Recordings) const;
  void RunConversion(const std::vector<std::string>& Logs);
  bool Answer(const QString& Question);
  void Message(const QString& Text);

  std::unique_ptr<TGpsLogInfoLoader> Loader_;
  std::string Loading_;  // the path being loaded for the info columns
  std::set<std::string> Written_;  // outputs this window wrote since the start
  std::vector<std::string> Missing_;  // logs of this run that had gone
  TGpsFileSet RunProtected_;
  bool ReplaceExisting_ = false;
  bool Running_ = false;
  bool StopRequested_ = false;
  bool Previewing_ = false;
  bool PreviewPending_ = false;
};

}  // namespace kamvor
