// The main window's side of the Help windows: the hosts of the About and update
// windows, the Site and Donate pages and the update check's life.
#include <QDesktopServices>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

#include "foundation/UnitTranslate.h"
#include "player/UnitFormMain.h"
#include "player/UnitForms.h"
#include "tools/ProgramVersion.h"

namespace kamvor {

namespace {

QString Tr(const char* Key) { return QString::fromStdString(Translate(Key)); }

}  // namespace

class TFormMain::TFormHelpHost : public TAboutHost, public TAutoUpdateHost {
 public:
  explicit TFormHelpHost(TFormMain& F) : F(F) {}
  void N_Help_SiteClick(QObject* Sender) override { F.N_Help_SiteClick(Sender); }
  void N_Help_DonateClick(QObject* Sender) override { F.N_Help_DonateClick(Sender); }
  QRect MainGeometry() override { return F.frameGeometry(); }
  void ShowMain() override {
    if (!F.Closed) F.show();
  }
  void HideMain() override { F.hide(); }
  void StopPlayback() override { F.ButtonStopClick(); }
  void CloseProgram() override { F.close(); }

 private:
  TFormMain& F;
};

void TFormMain::AttachHelpForms(TFormAbout& About, TFormAutoUpdate& Update) {
  if (!HelpHost_) HelpHost_ = std::make_unique<TFormHelpHost>(*this);
  auto* host = static_cast<TFormHelpHost*>(HelpHost_.get());
  About.Host = host;
  Update.Host = host;
  Update.Config = UpdateConfig;
}

void TFormMain::N_Help_AutoUpdateClick(QObject* Sender) {
  ToggleMenuItem(Sender);
  if (!N_Help_AutoUpdate->isChecked()) StopUpdateChecker();
}

void TFormMain::N_Help_CheckUpdatesClick(QObject*) { StartUpdateChecker(0, true); }

void TFormMain::StartUpdateChecker(int DelayMs, bool Report) {
  if (!UpdateConfig.Enabled() || !FormAutoUpdate || Closed) return;
  // The background check runs only while the user asked for it, and never
  // after the user turned an offer down.
  if (!Report && (!N_Help_AutoUpdate || !N_Help_AutoUpdate->isChecked() || FormAutoUpdate->Declined)) return;
  if (FormAutoUpdate->Downloading() || (FormAutoUpdate->isVisible() && !Report)) return;
  StopUpdateChecker();
  FormAutoUpdate->Config = UpdateConfig;
  UpdateChecker = std::make_unique<TAutoUpdateChecker>(*FormAutoUpdate, DelayMs);
  if (Report) {
    UpdateChecker->Finished = [this](TCheckOutcome O) {
      const char* key = O == TCheckOutcome::UpToDate      ? "Update_UpToDate"
                        : O == TCheckOutcome::NotVerified ? "Update_NotVerified"
                        : O == TCheckOutcome::NoAnswer    ? "Update_NoAnswer"
                                                          : nullptr;
      if (!key) return;
      // Out of the socket's event: the box runs a loop of its own.
      QTimer::singleShot(0, this, [this, key] {
        if (ShowUpdateOutcome) {
          ShowUpdateOutcome(Tr(key));
          return;
        }
        QMessageBox box(QMessageBox::Information, Tr("Update_Title"), Tr(key), QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
      });
    };
  }
}

void TFormMain::StopUpdateChecker() {
  if (UpdateChecker) UpdateChecker->StopChecker();
}

void TFormMain::RestartUpdateChecker() {
  // Only while the check is on (StartUpdateChecker asks) and no offer is known.
  if (!FormAutoUpdate || !FormAutoUpdate->DownloadUrl.empty()) return;
  StartUpdateChecker(5000, false);
}

}  // namespace kamvor
