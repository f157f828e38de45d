// The main window's texts in the chosen language: the language items, the pass
// over every menu, control and window, Qt's own texts; and the items of the
// File and Help menus that come with them.
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QToolButton>
#include <QTranslator>
#include <QUrl>

#include <memory>

#include "foundation/UnitTranslate.h"
#include "player/UnitFormMain.h"
#include "player/UnitForms.h"
#include "player/UnitLanguageTexts.h"
#include "tools/ProgramVersion.h"

namespace kamvor {

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }
QString Tr(const char* Key) { return Q(Translate(Key)); }

// Table texts are plain: an "&" is shown, never taken as a mnemonic mark.
QString MenuText(const std::string& S) { return Q(S).replace('&', QStringLiteral("&&")); }

// Qt's standard buttons and dialogs follow the chosen language.
std::unique_ptr<QTranslator> QtTexts;

void ApplyQtTranslation(const std::string& LangID) {
  if (QtTexts) {
    QCoreApplication::removeTranslator(QtTexts.get());
    QtTexts.reset();
  }
  if (LangID.empty() || LangID == "en") return;
  auto t = std::make_unique<QTranslator>();
  if (t->load(Q("qtbase_" + LangID), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(t.get());
    QtTexts = std::move(t);
  }
}

std::string CurrentLangID() {
  const int i = CurrentLanguage.load();
  return i >= 0 && i < static_cast<int>(Languages.size()) ? Languages[i].LangID : std::string("en");
}

// A placeholder window stands where a tool window has not been built yet.
bool IsPlaceholder(QWidget* W) { return !W || dynamic_cast<TPlainForm*>(W); }

}  // namespace

// ---- the items ----

void TFormMain::BuildFileItems(QMenu* File) {
  N_File_Save_Video = new QAction(Tr("N_File_Save_Video"), this);
  N_File_Save_Video->setObjectName("N_File_Save_Video");
  connect(N_File_Save_Video, &QAction::triggered, this, [this] { N_File_Save_VideoClick(); });
  File->addAction(N_File_Save_Video);
  File->addSeparator();
  N_File_Convert_GPS = File->addAction(Tr("N_File_Convert_GPS"), this, [this] { N_File_Convert_GPSClick(); });
  N_File_Convert_GPS->setObjectName("N_File_Convert_GPS");
  N_File_Convert_GPS->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  File->addSeparator();
  // Enabled while the device setup window is a real one (the language pass looks).
  N_SetupDevice = File->addAction(Tr("N_SetupDevice"), this, [this] {
    if (!IsPlaceholder(FormSetupDevice)) N_SetupDeviceClick();
  });
  N_SetupDevice->setObjectName("N_SetupDevice");
  N_SetupDevice->setEnabled(false);

  if (!RunCropping)
    RunCropping = [this](Extended StartPos, Extended FinishPos, const TFileItem& Item,
                         const std::vector<const TMovingInfo*>& Tracks) -> std::string {
      if (!FormCropping) return {};
      FormCropping->StartPos = StartPos;
      FormCropping->FinishPos = FinishPos;
      FormCropping->Item = Item;
      FormCropping->Tracks = Tracks;
      FormCropping->RunModal(this);
      FormCropping->Tracks.clear();
      return FormCropping->WrittenFile();
    };
}

void TFormMain::BuildHelpLinks(QMenu* Help) {
  SiteAddress = KamvorSiteUrl;
  DonateAddress = KamvorDonateUrl;
  Help->addSeparator()->setObjectName("N_S18");
  N_Help_Site = Help->addAction(Tr("N_Help_Site"), this, [this] { N_Help_SiteClick(N_Help_Site); });
  N_Help_Site->setObjectName("N_Help_Site");
  N_Help_Donate = Help->addAction(Tr("N_Help_Donate"), this, [this] { N_Help_DonateClick(N_Help_Donate); });
  N_Help_Donate->setObjectName("N_Help_Donate");
  // Hidden from the start without an address; the language pass looks again.
  N_Help_Site->setVisible(!SitePage(SiteAddress).empty());
  N_Help_Donate->setVisible(!DonatePage(SiteAddress, DonateAddress, CurrentLangID()).empty());
  if (!OpenUrl)
    OpenUrl = [](const QUrl& U) {
      // The desktop's browser, never a shell; only web addresses.
      if (U.scheme() == "http" || U.scheme() == "https") QDesktopServices::openUrl(U);
    };
}

void TFormMain::N_Help_SiteClick(QObject*) {
  const std::string page = SitePage(SiteAddress);
  if (!page.empty() && OpenUrl) OpenUrl(QUrl(Q(page)));
}

void TFormMain::N_Help_DonateClick(QObject*) {
  const std::string page = DonatePage(SiteAddress, DonateAddress, CurrentLangID());
  if (!page.empty() && OpenUrl) OpenUrl(QUrl(Q(page)));
}

void TFormMain::BuildLanguageMenu() {
  N_View_Language->clear();
  auto* g = new QActionGroup(this);
  for (std::size_t i = 0; i < Languages.size(); ++i) {
    const std::string name = "N_View_Language_" + Languages[i].LangID;
    QAction* a = AddItem(N_View_Language, name.c_str(), &TFormMain::ApplyLanguage, {}, g, true,
                         static_cast<int>(i) == CurrentLanguage.load());
    a->setText(MenuText("(" + Languages[i].LangID + ") " + Languages[i].LangName));
  }
}

// ---- the language pass ----

void TFormMain::TranslateMenu(QMenu* Menu) {
  if (!Menu) return;
  for (QAction* a : Menu->actions()) TranslateMenuItem(a);
}

void TFormMain::TranslateMenuItem(QAction* Item) {
  if (!Item || Item->isSeparator()) return;
  std::string name = Item->objectName().toStdString();
  if (IsPercentZoomItem(name)) return;
  QMenu* sub = Item->menu();
  if (!name.empty()) {
    QString text = MenuText(MenuItemText(name));
    // A key shown in the text only (after a tab) stays.
    if (const int tab = Item->text().indexOf('\t'); tab >= 0 && !text.contains('\t')) text += Item->text().mid(tab);
    Item->setText(text);
  } else if (sub && !sub->objectName().isEmpty()) {
    // A menu bar's or popup's own submenu: its title by the menu's name, when
    // a table knows it.
    name = sub->objectName().toStdString();
    const std::string text = MenuItemText(name);
    if (text != name) Item->setText(MenuText(text));
  }
  if (!sub || name == "N_View_Language" || name == "N_View_TimeZone") return;
  TranslateMenu(sub);
}

void TFormMain::ApplyLanguage(QObject* Sender) {
  // The windows are still being made: the start runs this once they all are.
  if (!FormSelectFolder) return;
  ToggleMenuItem(Sender);
  if (N_View_Language) {
    const QList<QAction*> items = N_View_Language->actions();
    bool marked = false;
    for (int i = 0; i < items.size() && !marked; ++i)
      if (items[i]->isChecked()) {
        CurrentLanguage = i;
        marked = true;
      }
    // Hand-edited settings may unmark every item: the language in use shows its mark.
    if (!marked && CurrentLanguage >= 0 && CurrentLanguage < items.size()) items[CurrentLanguage]->setChecked(true);
  }
  ApplyQtTranslation(CurrentLangID());

  // Every menu: the bar, then each popup that hangs in no other menu (the
  // timeline's, the list's, the video's), whatever exists by now.
  for (QAction* top : menuBar()->actions()) TranslateMenuItem(top);
  for (QMenu* m : findChildren<QMenu*>())
    if (m->menuAction()->associatedObjects().isEmpty()) TranslateMenu(m);
  if (auto* pause = findChild<QAction*>("N_Playback_PauseOnClick")) pause->setText(" " + pause->text());

  // The columns by identity, so moved columns keep their texts.
  emit ListView->ListModel()->headerDataChanged(Qt::Horizontal, 0, ListView->ListModel()->columnCount() - 1);
  if (FileManager) FileManager->RefreshTexts();
  N_View_TimeZone_Local->setText(MenuText(LocalZoneText(LocalTimeOffset)));
  ApplyControlTexts();
  // The renderer suffixes, then the zoom items' texts that follow the zoom.
  ApplyVideoCaptions();
  ButtonVideoZoomOutClick(nullptr);
  ApplyWindowTexts();

  N_SetupDevice->setEnabled(!IsPlaceholder(FormSetupDevice));
  N_Help_Site->setVisible(!SitePage(SiteAddress).empty());
  N_Help_Donate->setVisible(!DonatePage(SiteAddress, DonateAddress, CurrentLangID()).empty());
  if (QMenu* help = menuBar()->findChild<QMenu*>("N_Help"))
    if (QAction* sep = help->findChild<QAction*>("N_S18"); sep)
      sep->setVisible(N_Help_Site->isVisible() || N_Help_Donate->isVisible());
  // Fonts need nothing: Qt draws any script with font fallback.
}

void TFormMain::ApplyControlTexts() {
  TrackBarVolume->setToolTip(Tr("Volume"));
  PanelPlaySpeed->setToolTip(Tr("PlaySpeed"));
  CheckBoxLoop->setText(Tr("N_View_Time_LoopAB"));
  CheckBoxLoop->setToolTip(Tr("N_View_Time_LoopABHint"));
  CheckBoxLoop->resize(std::max(80, CheckBoxLoop->sizeHint().width()), CheckBoxLoop->height());
  ImageAzimut->setToolTip(Tr("Azimut"));
  ImageGSensor->setToolTip(Q(GSensorGaugeHint()));
  ImageSpeed->setToolTip(Q(SpeedGaugeHint(BritishUnits.load())));
  // The frame buttons name their item and its key ("Back Frames (B)").
  const auto frameHint = [this](const char* Name, const char* Key) {
    const QAction* a = findChild<QAction*>(Name);
    const QString text = a ? a->text() : Tr(Name);
    const QString key = a && !a->shortcut().isEmpty() ? a->shortcut().toString(QKeySequence::NativeText) : Key;
    return text + " (" + key + ")";
  };
  ButtonFramePrev->setToolTip(frameHint("N_Playback_Frame_Prev", "B"));
  ButtonFrameNext->setToolTip(frameHint("N_Playback_Frame_Next", "N"));
  ArrangeControlPanel();
}

void TFormMain::ApplyWindowTexts() {
  if (FormDetails) {
    FormDetails->ApplyLanguage();
    // Russian captions are wider.
    FormDetails->LayoutLabels();
  }
  if (FormGPSLog) {
    FormGPSLog->ApplyLanguage();
    TranslateMenu(FormGPSLog->PopupMenuGPSLog);
  }
  if (FormCropping) FormCropping->ApplyLanguage();
  if (FormGroup) FormGroup->ApplyLanguage();
  if (FormSetupDevice) FormSetupDevice->ApplyLanguage();
  FormSelectFolder->ApplyLanguage();
  if (FormAutoUpdate) FormAutoUpdate->ApplyLanguage();
  if (FormWhatsNew) FormWhatsNew->ApplyLanguage();
  // The About window sets its texts as it shows: an open one shows them again.
  if (FormAbout && FormAbout->isVisible()) FormAbout->FormShow();
  // The windows not built yet show their title.
  for (QWidget* w : std::initializer_list<QWidget*>{FormFullScreen})
    if (auto* plain = dynamic_cast<TPlainForm*>(w)) plain->ApplyLanguage();
}

}  // namespace kamvor
