// The main window's menus: the tree, the graphics popup, the marks kept in the
// settings, and the handlers of the View menu.
#include <QActionGroup>
#include <QCheckBox>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

#include "foundation/UnitReg.h"
#include "foundation/UnitTranslate.h"
#include "player/UnitForms.h"
#include "player/UnitFormMain.h"
#include "player/UnitMapViewWidget.h"

namespace kamvor {

namespace {

QString Tr(const char* Key) { return QString::fromStdString(Translate(Key)); }

// Walks depth first and appends to Out without clearing it, so the recursion fills one flat list.
// Separators are dropped, while the action that opens a submenu is kept after the items inside it.
void CollectActions(const QList<QAction*>& Actions, std::vector<QAction*>& Out) {
  for (QAction* a : Actions) {
    if (a->isSeparator()) continue;
    // Children before their parent: a submenu's own mark is restored last.
    if (a->menu()) CollectActions(a->menu()->actions(), Out);
    Out.push_back(a);
  }
}

}  // namespace

// Name serves three ends at once: the translation key, the object name, and, through
// StoreMenuState, the key of the stored mark. Renaming an item therefore also loses the choice a
// user has saved for it. The action is owned by the window and not by Menu, so other menus can
// hold it as well.
QAction* TFormMain::AddItem(QMenu* Menu, const char* Name, void (TFormMain::*Handler)(QObject*), QKeySequence Key,
                            QActionGroup* Group, bool Checkable, bool Checked) {
  auto* a = new QAction(Tr(Name), this);
  a->setObjectName(Name);
  // A member of a group is checkable whatever Checkable says. It joins the group before its mark
  // is set, so that the group's rule of one mark applies from the start.
  if (Group) {
    a->setCheckable(true);
    Group->addAction(a);
  } else {
    a->setCheckable(Checkable);
  }
  a->setChecked(Checked);
  if (!Key.isEmpty()) a->setShortcut(Key);
  Menu->addAction(a);
  // Qt has changed a checkable item's mark by the time this runs.
  if (Handler) connect(a, &QAction::triggered, this, [this, a, Handler] { (this->*Handler)(a); });
  return a;
}

// Fills the menu bar from left to right. This has to run before BuildPopupMenus, which puts the
// actions created here into the popups.
void TFormMain::BuildMenus() {
  QMenu* file = menuBar()->addMenu(Tr("N_File"));
  file->setObjectName("N_File");
  QAction* open = file->addAction(Tr("N_File_Open"), this, [this] { N_File_OpenClick(); });
  open->setObjectName("N_File_Open");
  open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  QAction* refresh = file->addAction(Tr("N_FileList_Refresh"), this, [this] { N_FileList_RefreshClick(); });
  refresh->setObjectName("N_FileList_Refresh2");
  refresh->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  QAction* clear = file->addAction(Tr("N_FileList_Clear"), this, [this] { N_FileList_ClearClick(); });
  clear->setObjectName("N_FileList_Clear2");
  clear->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  BuildFileItems(file);
  file->addSeparator();
  file->addAction(Tr("N_Settings_Clear"), this, [this] { N_Settings_ClearClick(); })->setObjectName("N_Settings_Clear");
  file->addSeparator();
  QAction* exit = file->addAction(Tr("N_File_Exit"), this, [this] { close(); });
  exit->setObjectName("N_File_Exit");
  exit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
  N_FileList_Open = new QAction(Tr("N_FileList_Open"), this);
  // The keypad's Enter opens a row as Return does.
  N_FileList_Open->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  // Return and Enter act only while the list itself has the focus, so other controls keep these
  // keys. For this context the action must also be added to ListView, as the next step does.
  N_FileList_Open->setShortcutContext(Qt::WidgetShortcut);
  ListView->addAction(N_FileList_Open);
  connect(N_FileList_Open, &QAction::triggered, this, [this] { ListViewDblClick(); });

  BuildViewMenu();
  BuildPlaybackMenu();
  BuildZoomMenu();

  QMenu* help = menuBar()->addMenu(Tr("N_Help"));
  help->setObjectName("N_Help");
  QAction* about = help->addAction(Tr("N_Help_About"), this, [] {
    if (FormAbout) FormAbout->show();
  });
  about->setObjectName("N_Help_About");
  about->setShortcut(QKeySequence(Qt::Key_F1));
  help->addAction(Tr("N_Help_WhatsNew"), this, [] {
    if (FormWhatsNew) FormWhatsNew->show();
  })->setObjectName("N_Help_WhatsNew");
  BuildHelpLinks(help);
  // Only a build configured for updates has them (never a distribution package).
  if (UpdateConfig.Enabled()) {
    help->addSeparator();
    N_Help_AutoUpdate = AddItem(help, "N_Help_AutoUpdate", &TFormMain::N_Help_AutoUpdateClick, {}, nullptr, true);
    N_Help_CheckUpdates = AddItem(help, "N_Help_CheckUpdates", &TFormMain::N_Help_CheckUpdatesClick);
  }
}

// Items of one submenu share a handler that mostly reads the marks and not the sender, so the same
// handler can apply the state at the start, when it is called with a null sender. The items built
// checked here are the defaults that RecordDefaultMenuStates collects.
void TFormMain::BuildViewMenu() {
  N_View = menuBar()->addMenu(Tr("N_View"));
  N_View->setObjectName("N_View");
  // The name goes on the menu and on its action. MenuTree returns actions and not menus, so a name
  // on the menu alone would not be found there.
  const auto submenu = [this](const char* Name) {
    QMenu* m = N_View->addMenu(Tr(Name));
    m->setObjectName(Name);
    m->menuAction()->setObjectName(Name);
    return m;
  };
  // A QActionGroup is exclusive unless told otherwise, so each submenu of choices needs a group of
  // its own. The variable g is only reused; the window owns the groups.
  const auto group = [this] { return new QActionGroup(this); };

  QMenu* profile = submenu("N_View_Profile");
  QActionGroup* g = group();
  N_View_Profile_GPS_G = AddItem(profile, "N_View_Profile_GPS_G", &TFormMain::N_View_Profile_GPSClick, {}, g, true, true);
  N_View_Profile_GPS = AddItem(profile, "N_View_Profile_GPS", &TFormMain::N_View_Profile_GPSClick, {}, g);
  N_View_Profile_Video = AddItem(profile, "N_View_Profile_Video", &TFormMain::N_View_Profile_GPSClick, {}, g);
  N_View->addSeparator();

  // The list, the map, the control panel and the details share one handler, because hiding one of
  // them can decide whether the panel around it stays.
  N_View_FileList = AddItem(N_View, "N_View_FileList", &TFormMain::N_View_FileListClick, Qt::Key_F2, nullptr, true, true);
  N_View_GoogleMaps =
      AddItem(N_View, "N_View_GoogleMaps", &TFormMain::N_View_FileListClick, Qt::Key_F3, nullptr, true, true);
  QMenu* arrow = submenu("N_View_Arrow");
  g = group();
  N_View_Arrow_Small = AddItem(arrow, "N_View_Arrow_Small", &TFormMain::N_View_Arrow_SmallClick, {}, g);
  N_View_Arrow_Normal = AddItem(arrow, "N_View_Arrow_Normal", &TFormMain::N_View_Arrow_SmallClick, {}, g);
  N_View_Arrow_Big = AddItem(arrow, "N_View_Arrow_Big", &TFormMain::N_View_Arrow_SmallClick, {}, g, true, true);
  QMenu* points = submenu("N_View_TimePoints");
  g = group();
  N_View_TimePoints_1m =
      AddItem(points, "N_View_TimePoints_1m", &TFormMain::N_View_TimePoints_1mClick, {}, g, true, true);
  N_View_TimePoints_5m = AddItem(points, "N_View_TimePoints_5m", &TFormMain::N_View_TimePoints_1mClick, {}, g);
  N_View_TimePoints_20m = AddItem(points, "N_View_TimePoints_20m", &TFormMain::N_View_TimePoints_1mClick, {}, g);
  N_View_TimePoints_Never = AddItem(points, "N_View_TimePoints_Never", &TFormMain::N_View_TimePoints_1mClick, {}, g);
  N_View->addSeparator();

  N_View_ControlPanel =
      AddItem(N_View, "N_View_ControlPanel", &TFormMain::N_View_FileListClick, Qt::Key_F4, nullptr, true, true);
  QMenu* refresh = submenu("N_View_Refresh");
  g = group();
  N_View_Refresh_Slow = AddItem(refresh, "N_View_Refresh_Slow", &TFormMain::N_View_Refresh_SlowClick, {}, g);
  N_View_Refresh_Norm = AddItem(refresh, "N_View_Refresh_Norm", &TFormMain::N_View_Refresh_SlowClick, {}, g);
  N_View_Refresh_Fast =
      AddItem(refresh, "N_View_Refresh_Fast", &TFormMain::N_View_Refresh_SlowClick, {}, g, true, true);
  QMenu* measure = submenu("N_View_Measurement");
  g = group();
  N_View_Measu_Metric =
      AddItem(measure, "N_View_Measu_Metric", &TFormMain::N_View_Measu_MetricClick, {}, g, true, true);
  N_View_Measu_British = AddItem(measure, "N_View_Measu_British", &TFormMain::N_View_Measu_MetricClick, {}, g);
  N_View->addSeparator();

  // The member must be set before the call below, which adds its items to this menu.
  N_View_TimeZone = submenu("N_View_TimeZone");
  BuildTimeZoneMenu();
  QMenu* time = submenu("N_View_Time");
  // Ctrl with the main "=" key or with the keypad's plus.
  N_View_Time_ZoomIn = AddItem(time, "N_View_Time_ZoomIn", &TFormMain::ButtonZoomInClick);
  N_View_Time_ZoomIn->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)});
  N_View_Time_ZoomOut =
      AddItem(time, "N_View_Time_ZoomOut", &TFormMain::ButtonZoomInClick, QKeySequence(Qt::CTRL | Qt::Key_Minus));
  N_View_Time_SetA =
      AddItem(time, "N_View_Time_SetA", &TFormMain::N_View_Time_SetAClick, QKeySequence(Qt::CTRL | Qt::Key_Home));
  N_View_Time_SetB =
      AddItem(time, "N_View_Time_SetB", &TFormMain::N_View_Time_SetAClick, QKeySequence(Qt::CTRL | Qt::Key_End));
  N_View_Time_LoopAB = AddItem(time, "N_View_Time_LoopAB", &TFormMain::N_View_Time_LoopABClick,
                               QKeySequence(Qt::CTRL | Qt::Key_L), nullptr, true, false);
  QMenu* graphics = submenu("N_View_Graphics");
  // Each graph has a plain letter as its shortcut and a mark of its own outside any group, so
  // several graphs can be on together.
  const auto graph = [&](const char* Name, Qt::Key Key, bool On) {
    return AddItem(graphics, Name, &TFormMain::N_View_Graphics_SClick, Key, nullptr, true, On);
  };
  N_View_Graphics_S = graph("N_View_Graphics_S", Qt::Key_S, true);
  N_View_Graphics_H = graph("N_View_Graphics_H", Qt::Key_H, false);
  N_View_Graphics_G = graph("N_View_Graphics_G", Qt::Key_G, true);
  N_View_Graphics_X = graph("N_View_Graphics_X", Qt::Key_X, false);
  N_View_Graphics_Y = graph("N_View_Graphics_Y", Qt::Key_Y, false);
  N_View_Graphics_Z = graph("N_View_Graphics_Z", Qt::Key_Z, false);
  graphics->addSeparator();
  N_View_Graphics_Hide = AddItem(graphics, "N_View_Graphics_Hide", &TFormMain::N_View_Graphics_ShowClick, Qt::Key_F6);
  N_View_Graphics_Show = AddItem(graphics, "N_View_Graphics_Show", &TFormMain::N_View_Graphics_ShowClick, Qt::Key_F7);
  N_View_Details = AddItem(N_View, "N_View_Details", &TFormMain::N_View_FileListClick, Qt::Key_F8, nullptr, true, true);
  N_View->addSeparator();
  N_View_Language = submenu("N_View_Language");
  BuildLanguageMenu();
}

// Local and the 25 offsets form one exclusive group, although a separator stands between them.
void TFormMain::BuildTimeZoneMenu() {
  auto* g = new QActionGroup(this);
  N_View_TimeZone_Local =
      AddItem(N_View_TimeZone, "N_View_TimeZone_Local", &TFormMain::N_View_TimeZone_LocalClick, {}, g, true, true);
  N_View_TimeZone->addSeparator();
  for (int n = -12; n <= 12; ++n) {
    // Adding 24 keeps the number in the name positive: -12 gives GMT12, 0 gives GMT24 and 12 gives
    // GMT36. The names are the keys of stored marks, so the numbering has to stay as it is.
    const std::string name = "N_View_TimeZone_GMT" + std::to_string(n + 24);
    QAction* a = AddItem(N_View_TimeZone, name.c_str(), &TFormMain::N_View_TimeZone_LocalClick, {}, g);
    // This replaces the text AddItem looked up. The text is also data: N_View_TimeZone_LocalClick
    // passes it to TimeZoneShift to get the offset, so its form must remain one which that
    // function reads.
    a->setText(QString::fromStdString(TimeZoneItemText(n)));
  }
}

// Needs the menu bar complete, since both popups are put together from existing actions.
void TFormMain::BuildPopupMenus() {
  // The timeline's popup holds the very actions of the main menu, so one mark
  // and one state serve both.
  PopupMenuGraphics = new QMenu(this);
  PopupMenuGraphics->setObjectName("PopupMenuGraphics");
  for (QAction* a : {N_View_Time_ZoomIn, N_View_Time_ZoomOut, N_View_Time_SetA, N_View_Time_SetB})
    PopupMenuGraphics->addAction(a);
  PopupMenuGraphics->addSeparator();
  for (QAction* a : {N_View_Graphics_S, N_View_Graphics_H, N_View_Graphics_G, N_View_Graphics_X, N_View_Graphics_Y,
                     N_View_Graphics_Z})
    PopupMenuGraphics->addAction(a);
  PopupMenuGraphics->addSeparator();
  PopupMenuGraphics->addAction(N_View_Graphics_Hide);
  PopupMenuGraphics->addAction(N_View_Graphics_Show);
  PopupMenuGraphics->addSeparator();
  PopupMenuGraphics->addAction(N_View_Details);
  connect(PopupMenuGraphics, &QMenu::aboutToShow, this, [this] { PopupMenuGraphicsPopup(); });
  BuildVideoPopup();
}

// Gives the actions of the menu bar only. N_FileList_Open belongs to the list and is not among
// them, so saving, restoring and the full-screen keys pass it by.
std::vector<QAction*> TFormMain::MenuTree() const {
  std::vector<QAction*> all;
  CollectActions(menuBar()->actions(), all);
  return all;
}

// ---- menu state ----

void TFormMain::ToggleMenuItem(QObject* Sender) {
  if (auto* a = qobject_cast<QAction*>(Sender); a && a->isCheckable()) StoreMenuState(a);
}

// Sets and stores a mark without running the item's handler, as setChecked emits no triggered
// signal. A caller must apply the change itself, which lets it change several marks and rebuild
// once.
void TFormMain::SetMenuChecked(QAction* Item, bool Value) {
  if (!Item || Item->isChecked() == Value) return;
  Item->setChecked(Value);
  StoreMenuState(Item);
}

bool TFormMain::IsDefaultChecked(const std::string& Name) const {
  return std::find(DefaultMenuStates.begin(), DefaultMenuStates.end(), Name) != DefaultMenuStates.end();
}

// Only marks that differ from the built state are kept in the settings; a mark equal to its
// default has its entry removed. That way a default changed later reaches everyone who never chose
// otherwise.
void TFormMain::StoreMenuState(QAction* Item) {
  const auto save = [this](QAction* A) {
    const std::string name = A->objectName().toStdString();
    if (name.empty()) return;
    if (A->isChecked() == IsDefaultChecked(name))
      DeleteSetting(name);
    else
      WriteBoolSetting(name, A->isChecked());
  };
  // Choosing one item of a group also takes the mark from another, so the whole group is saved.
  // Going from Big, the default, to Small writes true for Small and false for Big and removes the
  // entry of Normal; going back to Big removes all three.
  if (QActionGroup* g = Item->actionGroup())
    for (QAction* a : g->actions()) save(a);
  else
    save(Item);
}

// Has to run after the menus are built and before RestoreMenuStates. Later on it would take the
// user's marks for the defaults, and StoreMenuState would then delete the very entries that hold
// them.
void TFormMain::RecordDefaultMenuStates() {
  DefaultMenuStates.clear();
  // The language items are left out: the one built checked follows the system,
  // and choosing it must still be stored for a start under another language.
  const QList<QAction*> languages = N_View_Language ? N_View_Language->actions() : QList<QAction*>{};
  for (QAction* a : MenuTree())
    if (a->isChecked() && !a->objectName().isEmpty() && !languages.contains(a))
      DefaultMenuStates.push_back(a->objectName().toStdString());
}

// Sets marks without running handlers, so the restored state still has to be applied by calling
// them. An item with no entry keeps the mark it was built with.
void TFormMain::RestoreMenuStates() {
  for (QAction* a : MenuTree())
    if (a->isCheckable() && !a->objectName().isEmpty())
      a->setChecked(ReadBoolSetting(a->objectName().toStdString(), a->isChecked()));
  // Hand-edited values could leave a group without a mark: its built one returns.
  for (QAction* a : MenuTree()) {
    // Only a group with no mark left is repaired. With false stored for Big and nothing for Small
    // or Normal, all three end unchecked, and Big is marked again because it is in
    // DefaultMenuStates.
    QActionGroup* g = a->actionGroup();
    if (!g || g->checkedAction()) continue;
    for (QAction* m : g->actions())
      if (IsDefaultChecked(m->objectName().toStdString())) m->setChecked(true);
  }
}

// Big is both the built mark and the answer when neither other item is checked. The null tests
// make the call possible before the menu exists.
TArrowSize TFormMain::ArrowSize() const {
  if (N_View_Arrow_Small && N_View_Arrow_Small->isChecked()) return TArrowSize::Small;
  if (N_View_Arrow_Normal && N_View_Arrow_Normal->isChecked()) return TArrowSize::Normal;
  return TArrowSize::Big;
}

// One minute is the fallback here, matching the item built checked, and it also holds until the
// menu is built.
TDateTime TFormMain::TimePointInterval() const {
  if (N_View_TimePoints_5m && N_View_TimePoints_5m->isChecked()) return TimePoints5m;
  if (N_View_TimePoints_20m && N_View_TimePoints_20m->isChecked()) return TimePoints20m;
  if (N_View_TimePoints_Never && N_View_TimePoints_Never->isChecked()) return TimePointsNever;
  return TimePoints1m;
}

// ---- timeline items ----

void TFormMain::ButtonZoomInClick(QObject* Sender) {
  // A null sender skips the zoom and only brings the window within its limits and lays it out
  // again.
  if (Sender) {
    // The button and the menu item count alike: 1 zooms in, -1 zooms out, and another sender gives
    // 0.
    const int direction = (Sender == ButtonZoomIn || Sender == N_View_Time_ZoomIn)     ? 1
                          : (Sender == ButtonZoomOut || Sender == N_View_Time_ZoomOut) ? -1
                                                                                        : 0;
    // ZoomStep is a member and not an argument because the wheel handler changes it for the length
    // of one call.
    ZoomWindow(Player->Position, direction, ZoomStep, VisibleStart, VisibleEnd);
  }
  NormalizeWindow();
  FormResize();
}

// Both marks go into either call, so that setting one can take the other into account. The layout
// is redone in either case to show the result.
void TFormMain::N_View_Time_SetAClick(QObject* Sender) {
  if (Sender == N_View_Time_SetA)
    SetMarkA(Player->GetPosition(), MarkA, MarkB);
  else if (Sender == N_View_Time_SetB)
    SetMarkB(Player->GetPosition(), MarkA, MarkB);
  FormResize();
}

void TFormMain::N_View_Time_LoopABClick(QObject* Sender) {
  // Stores the mark only when the menu item is the sender. The check box is no QAction, so its
  // change is stored by SetMenuChecked below.
  ToggleMenuItem(Sender);
  if (Sender == CheckBoxLoop) {
    SetMenuChecked(N_View_Time_LoopAB, CheckBoxLoop->isChecked());
  } else {
    // The item (or the start) leads; the box follows without running this again.
    const QSignalBlocker block(CheckBoxLoop);
    CheckBoxLoop->setChecked(N_View_Time_LoopAB->isChecked());
  }
  // The notice answers a user's action only; at the start, with a null sender, it stays away even
  // when the loop is restored as on.
  if (Sender && LoopNoticeNeeded(CheckBoxLoop->isChecked(), MarkA, MarkB)) {
    // A set ShowNotice takes the place of the message box, which would block until it is closed.
    if (ShowNotice)
      ShowNotice(Tr("Cropping_Info"));
    else
      QMessageBox::information(this, QStringLiteral("Kamvor Viewer"), Tr("Cropping_Info"));
  }
}

// ---- graphs ----

void TFormMain::N_View_Graphics_SClick(QObject* Sender) {
  // Callers that have already set the marks pass the window as the sender. It is no menu item, so
  // nothing is stored here, but it is not null, so the panel is still resized below.
  ToggleMenuItem(Sender);
  for (auto& g : Graphs) {
    // The image pointer is taken out first, since it cannot be read once the graph is gone. The
    // graph then goes before the image it was created with, so it never holds a deleted one.
    TBS_Image* image = g->Image;
    g.reset();
    delete image;
  }
  Graphs.clear();
  // The order of this table is the order in which graphs and their images are created, whatever
  // order the user checked them in.
  const std::pair<QAction*, TGraphicKind> kinds[] = {
      {N_View_Graphics_S, TGraphicKind::Speed},    {N_View_Graphics_H, TGraphicKind::Altitude},
      {N_View_Graphics_G, TGraphicKind::GsensorA}, {N_View_Graphics_X, TGraphicKind::GsensorX},
      {N_View_Graphics_Y, TGraphicKind::GsensorY}, {N_View_Graphics_Z, TGraphicKind::GsensorZ}};
  int checked = 0;
  for (const auto& [item, kind] : kinds)
    if (item->isChecked()) {
      ++checked;
      Graphs.push_back(TMyGraphic::Create(kind, NewGraphImage(), SeekBar->Margin));
    }
  // SplitterBottom shows only with graphs to resize.
  SetHandleShown(PanelLeft, 1, checked > 0);
  // At the start the graphs are created but the panel sizes are left alone, and nothing is written
  // to the settings.
  if (!Sender) return;
  const int current = PanelBottom->height();
  const int height = BottomPanelHeight(checked, current, ImageSeek->height(), PanelZoomScroll->height());
  if (height != current) {
    // The divider takes room only while it is shown. With a panel 600 high, a divider of 5 and a
    // wanted height of 150, total is 595 and the sizes become 445 and 150. The upper part gets at
    // least 10.
    const int total = PanelLeft->height() - (checked > 0 ? PanelLeft->handleWidth() : 0);
    PanelLeft->setSizes({std::max(10, total - height), height});
  }
  SplitterRightMoved(nullptr);
  FormResize();
}

// Any sender other than the Show item means hide, which is what the video profile relies on when
// it passes the Hide item.
void TFormMain::N_View_Graphics_ShowClick(QObject* Sender) {
  const bool show = Sender == N_View_Graphics_Show;
  for (QAction* a : {N_View_Graphics_S, N_View_Graphics_H, N_View_Graphics_G, N_View_Graphics_X, N_View_Graphics_Y,
                     N_View_Graphics_Z})
    SetMenuChecked(a, show);
  // The six marks were changed silently above, so the graphs are rebuilt once here and not six
  // times.
  N_View_Graphics_SClick(this);
  SplitterRightMoved(nullptr);
}

void TFormMain::N_View_TimePoints_1mClick(QObject* Sender) {
  ToggleMenuItem(Sender);
  if (Map) Map->TimePointsChanged();
  TimerTimer(TTickSource::Nil);
}

// ---- splitters ----

void TFormMain::SplitterListViewMoved(QObject* Sender) {
  // The ratio is taken only from a panel with real height and a visible map; otherwise the last
  // good one stays. A map 300 high in a panel of 400 gives 0.75.
  if (PanelRight2->height() > 20 && WebBrowser->isVisible())
    BrowserRatio = static_cast<Extended>(WebBrowser->height()) / PanelRight2->height();
  if (Sender) SplitterRightMoved(Sender);
}

// A null sender means that the caller does its own layout and only wants the sizes saved.
void TFormMain::SplitterRightMoved(QObject* Sender) {
  if (Sender) FormResize();
  // Sizes of a window not yet shown are not the user's, so they must not overwrite the stored
  // ones.
  if (!isVisible()) return;
  // In full screen the panels are not at home: their sizes are not theirs.
  if (N_FullScreen && N_FullScreen->isChecked()) return;
  // A hidden right panel keeps its last stored width, ready for when it is shown again.
  if (PanelRight->isVisible() && PanelRight->width() > 0) WriteIntSetting("panel_Right", PanelRight->width());
  WriteIntSetting("panel_Bottom", PanelBottom->height());
  WriteSetting("panel_Browser", BrowserRatioText(BrowserRatio));
}

// ---- view settings ----

void TFormMain::N_View_Profile_GPSClick(QObject* Sender) {
  ToggleMenuItem(Sender);
  const bool gpsG = N_View_Profile_GPS_G->isChecked();
  const bool video = N_View_Profile_Video->isChecked();
  // The G gauge belongs to one profile only, while speed and direction show in both GPS profiles.
  ImageGSensor->setVisible(gpsG);
  ImageSpeed->setVisible(!video);
  ImageAzimut->setVisible(!video);
  ArrangeProfile();
  ArrangeControlPanel();
  // At the start the other marks come from the settings. Going on would replace what the user had
  // chosen with the profile's own set.
  if (!Sender) return;
  if (FormDetails) {
    // The host is handed over before ApplyProfile runs, so the details window has it when it
    // arranges itself.
    FormDetails->Host = DetailsHost_.get();
    FormDetails->ApplyProfile();
  }
  SetMenuChecked(N_View_GoogleMaps, !video);
  if (video) {
    N_View_Graphics_ShowClick(N_View_Graphics_Hide);
  } else {
    // Speed is turned on and G follows the profile. Altitude keeps its mark, and X, Y and Z are
    // only ever turned off here, when the profile has no G data.
    SetMenuChecked(N_View_Graphics_S, true);
    SetMenuChecked(N_View_Graphics_G, gpsG);
    if (!gpsG)
      for (QAction* a : {N_View_Graphics_X, N_View_Graphics_Y, N_View_Graphics_Z}) SetMenuChecked(a, false);
    N_View_Graphics_SClick(this);
  }
  // SetMenuChecked left the map's visibility unchanged, so it is applied here. The null sender
  // holds back the layout and the saving, which follow once below.
  N_View_FileListClick(nullptr);
  FormResize();
  SplitterRightMoved(nullptr);
  ListView->viewport()->update();
}

void TFormMain::N_View_FileListClick(QObject* Sender) {
  ToggleMenuItem(Sender);
  // The marks alone decide what is shown, so it does not matter which of the four items was
  // clicked.
  const bool map = N_View_GoogleMaps->isChecked();
  // True only when the map is about to change: hidden but wanted, or shown but not wanted. It must
  // be tested before setVisible below makes the two agree. isHidden is used because isVisible is
  // also false when just a parent is hidden.
  if (WebBrowser->isHidden() == map && Map) {
    Map->MapSwitched();
    if (MapView) {
      if (map)
        MapView->ShowMapPage();
      else
        MapView->ShowBlank();
    } else if (map && MapViewStarted_) {
      // A map view that does not exist yet is built the first time the map is turned on, once
      // MapViewStarted_ is set.
      BuildMapView();
    }
  }
  ListView->setVisible(N_View_FileList->isChecked());
  PanelControl->setVisible(N_View_ControlPanel->isChecked());
  WebBrowser->setVisible(map);
  // Turning the mark off closes the details at once; turning it on opens nothing here.
  if (!N_View_Details->isChecked()) HideDetails();
  // The splitter drops the list/map divider itself when either is hidden.
  const bool list = !ListView->isHidden(), browser = !WebBrowser->isHidden();
  const bool any = list || browser || !PanelControl->isHidden();
  // The inner panel goes when both list and map are hidden, while the outer one stays as long as
  // the control panel is shown.
  PanelRight2->setVisible(list || browser);
  // Equality means the present state is the wrong one, as one side says shown and the other
  // hidden.
  if (any == PanelRight->isHidden()) {
    PanelRight->setVisible(any);
    // A panel that comes back collapsed would look as if it were still hidden, so it gets a width
    // of 345. With a splitter 1205 wide and a divider of 5, the sizes become 855 and 345.
    if (any && PanelRight->width() < 20) {
      const int total = SplitterRight->width() - SplitterRight->handleWidth();
      SplitterRight->setSizes({std::max(10, total - 345), 345});
    }
  }
  if (Sender) {
    FormResize();
    SplitterRightMoved(nullptr);
  }
}

void TFormMain::N_View_Refresh_SlowClick(QObject* Sender) {
  ToggleMenuItem(Sender);
  // The interval is in milliseconds, so Slow ticks once a second and Fast, the fallback, ten
  // times.
  Timer->setInterval(N_View_Refresh_Slow->isChecked() ? 1000 : N_View_Refresh_Norm->isChecked() ? 300 : 100);
}

void TFormMain::N_View_Arrow_SmallClick(QObject* Sender) {
  ToggleMenuItem(Sender);
  TimerTimer(Sender ? TTickSource::Other : TTickSource::Nil);
}

void TFormMain::N_View_Measu_MetricClick(QObject* Sender) {
  ToggleMenuItem(Sender);
  // The flag is kept here and in the player, and both must change together or the two would work
  // in different units.
  BritishUnits = N_View_Measu_British->isChecked();
  Player->British = BritishUnits.load();
  if (!Sender) return;
  // The unit words of the columns, the gauge's hint and the GPS log window.
  ApplyLanguage(nullptr);
  if (FileManager) FileManager->RefreshTexts();
  ListView->header()->viewport()->update();
  FormResize();
}

void TFormMain::N_View_TimeZone_LocalClick(QObject* Sender) {
  ToggleMenuItem(Sender);
  if (N_View_TimeZone_Local->isChecked()) {
    // Local needs no shift, and its text is not passed to TimeZoneShift.
    DisplayTimeShift = 0;
  } else {
    for (QAction* a : N_View_TimeZone->actions())
      if (a->isChecked()) {
        DisplayTimeShift = TimeZoneShift(a->text().toStdString(), LocalTimeOffset);
        break;
      }
  }
  if (!Sender) return;
  if (FileManager) FileManager->RefreshTexts();
  FormResize();
}

}  // namespace kamvor
