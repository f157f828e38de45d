// The main window: layout and panels, restore of placement, columns, panels and
// volume, the one-shot start-up step, the file list, playback over a group and
// the close sequence.
#pragma once

#include <QMainWindow>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "player/UnitFileListView.h"
#include "player/UnitGstEngine.h"
#include "player/UnitPlayback.h"
#include "player/UnitStartup.h"
#include "player/UnitVideoSurface.h"

class QAction;
class QCheckBox;
class QFrame;
class QScrollBar;
class QSlider;
class QSplitter;
class QTimer;
class QToolButton;

namespace kamvor {

class TFormMain : public QMainWindow {
 public:
  explicit TFormMain(TCommandLine CommandLine);
  ~TFormMain() override;

  // ---- layout ----
  QSplitter* SplitterRight = nullptr;  // video side | right side
  QWidget* PanelRight = nullptr;
  QWidget* PanelControl = nullptr;
  QSplitter* PanelRight2 = nullptr;    // list over map; its handle is SplitterListView
  TFileListView* ListView = nullptr;
  QWidget* WebBrowser = nullptr;       // the map page's place
  QSplitter* PanelLeft = nullptr;      // video over timeline; its handle is SplitterBottom
  QFrame* PanelVideo = nullptr;
  TVideoSurface* VideoWindowEVR = nullptr;
  QWidget* PanelBottom = nullptr;
  QWidget* PanelZoomScroll = nullptr;
  QToolButton* ButtonZoomOut = nullptr;
  QScrollBar* ScrollBarZoom = nullptr;
  QToolButton* ButtonZoomIn = nullptr;
  QWidget* PanelBottomGraphics = nullptr;
  QWidget* ImageSeek = nullptr;
  QToolButton* ButtonPlay = nullptr;
  QToolButton* ButtonStop = nullptr;
  QToolButton* ButtonFramePrev = nullptr;
  QToolButton* ButtonFrameNext = nullptr;
  QToolButton* ButtonVideoZoomOut = nullptr;
  QToolButton* ButtonVideoZoomIn = nullptr;
  QSlider* TrackBarVolume = nullptr;
  QWidget* PanelPlaySpeed = nullptr;
  std::vector<QToolButton*> PlaySpeedButtons;
  QCheckBox* CheckBoxLoop = nullptr;
  QAction* N_FileList_Open = nullptr;
  QTimer* Timer = nullptr;
  QTimer* TimerMouseHide = nullptr;

  // ---- state ----
  TFrameStore Frames;
  std::unique_ptr<TGstEngine> FilterGraph;
  std::unique_ptr<TGroupPlayer> Player;
  std::unique_ptr<TFileManager> FileManager;
  Extended BrowserRatio = 0.5;
  std::string SelectedCaption;
  std::string SelectedFileName;  // the selected row's summary path: what the selection follows
  bool Started = false;
  bool Closed = false;

  // ---- operations ----
  void TimerOnStartTimer();
  void FileListChanged();
  void ListViewSelectItem(bool Selected);
  void ListViewClick();
  void ListViewDblClick();
  void ListViewColumnClick(int Identity);
  void ListViewColumnDragged();
  void OpenFiles(const std::vector<std::string>& Names);
  void N_File_OpenClick();
  void N_FileList_RefreshClick();
  void N_FileList_ClearClick();
  void N_Settings_ClearClick();
  void ButtonPlayClick();
  void ButtonStopClick();
  void TimerTimer();
  void WritePlacement();
  void CloseSequence();
  // The row of the loaded item's first part path; -1 when none.
  int SelectedRow() const;
  void SelectRow(int Row);

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void moveEvent(QMoveEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void BuildLayout();
  void BuildMenus();
  void BuildPlaySpeedButtons();
  void RestoreColumns();
  void RestorePlacement();
  void UpdateButtons();
  void LoadRow(int Index);
  void SetFileManager(std::unique_ptr<TFileManager> Manager);
  TFileManager::TNotifyEvent ChangeNotifier();

  TCommandLine CommandLine_;
  QTimer* PlacementTimer_ = nullptr;
  int PosState_ = 0;
  bool Trace_ = false;
  int TracedPart_ = -1;
  std::shared_ptr<std::atomic<bool>> ChangePending_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace kamvor
