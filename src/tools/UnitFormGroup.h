// The grouping window: a snapshot of the main file list with check boxes; the
// checked rows' routes are previewed on the main window's map while the user
// chooses, and "Group" joins them. Rows are known by their first video path,
// so a search still running cannot make the window join other recordings.
#pragma once

#include <QDialog>
#include <QRect>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "gps/UnitMovingInfo.h"

class QLabel;
class QPushButton;
class QStandardItemModel;
class QTimer;
class QTreeView;

namespace kamvor {

class TFileListView;
class TFileManager;

// What the window needs of the main window.
class TGroupHost {
 public:
  virtual ~TGroupHost() = default;
  virtual TFileManager* FileManager() = 0;
  // The main list: its columns (order, widths, hidden ones) and selection.
  virtual TFileListView* MainListView() = 0;
  virtual bool DrawRoute(std::span<const TMovingInfo* const> Tracks, const std::vector<bool>& Highlight,
                         bool FitBounds, bool Preview, bool Joins) = 0;
  // Top-left of the main window's frame, and its client size.
  virtual QRect MainGeometry() = 0;
};

class TFormGroup : public QDialog {
 public:
  explicit TFormGroup(QWidget* Parent = nullptr);
  ~TFormGroup() override;

  TGroupHost* Host = nullptr;
  // Reads one GPS file in full; replaceable for tests. Runs on the loader thread.
  std::function<std::unique_ptr<TMovingInfo>(const std::string&)> LoadTrack;

  QTreeView* ListView = nullptr;
  QStandardItemModel* Model = nullptr;
  QWidget* Panel1 = nullptr;
  QLabel* LabelProgress = nullptr;
  QPushButton* ButtonGroup = nullptr;
  QPushButton* ButtonClose = nullptr;
  QTimer* TimerDrawRoute = nullptr;

  // Fills the window from the main list and shows it modally; Index is the main
  // list's current row or -1.
  void ShowGrouping(int Index);
  // The filling, placement and preview start of ShowGrouping, without the modal
  // loop (tests show the window themselves).
  void Prepare(int Index);
  void ApplyLanguage();

  void ButtonGroupClick();
  void ButtonCloseClick();
  void FormShow();
  void FormResize();
  void ListViewSelectItem();
  void ListViewClick();
  void TimerDrawRouteTimer();
  // Space over the selected rows; true when consumed.
  bool FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers);

  // ---- queries (tests) ----
  int RowCount() const;
  bool RowChecked(int Row) const;
  void SetRowChecked(int Row, bool Checked);
  std::string RowPath(int Row) const;
  std::vector<std::string> CheckedPaths() const;
  bool Loading() const { return Loading_; }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  struct TRequest {
    unsigned Generation = 0;
    std::vector<std::string> Files;
    std::vector<bool> Highlight;
  };
  void RestartPreview();
  void StopPreview();
  void LoaderRun();
  void Loaded(unsigned Generation, std::shared_ptr<std::vector<std::unique_ptr<TMovingInfo>>> Tracks,
              std::vector<bool> Highlight);
  void Progress(unsigned Generation, int Done, int Total);
  void SetBusy(bool Busy);

  unsigned Generation_ = 0;
  std::atomic<unsigned> Latest_{0};  // the loader drops work older than this
  bool Loading_ = false;
  bool Busy_ = false;
  std::mutex M_;
  std::condition_variable C_;
  bool Stop_ = false;
  bool HasRequest_ = false;
  TRequest Request_;
  std::thread Loader_;
};

}  // namespace kamvor
