// The update window and its checker: the signed version file is fetched a few
// seconds after start (only in builds configured for it and while the user
// asked for it), a newer version is offered, and where the program file may be
// replaced it is downloaded, verified and installed. Everything runs on the
// main thread on QTcpSocket and QTimer; the decisions are in UnitUpdateCore.
#pragma once

#include <QRect>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/UnitUpdateCore.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTcpSocket;
class QTimer;

namespace kamvor {

// What the window needs of the main window.
class TAutoUpdateHost {
 public:
  virtual ~TAutoUpdateHost() = default;
  virtual void ShowMain() = 0;
  virtual void HideMain() = 0;
  virtual void StopPlayback() = 0;    // the main window's Stop
  virtual void CloseProgram() = 0;    // the main window's normal close
  virtual QRect MainGeometry() = 0;   // the main window's frame
};

// The configuration TFormMain reads; tests replace it.
extern TUpdateConfig (*ReadUpdateConfig)();

class TFormAutoUpdate : public QWidget {
 public:
  explicit TFormAutoUpdate(QWidget* Parent = nullptr);
  ~TFormAutoUpdate() override;

  TAutoUpdateHost* Host = nullptr;
  TUpdateConfig Config;

  QTcpSocket* ClientSocket = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Image2 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* LabelVersion = nullptr;
  QLabel* LabelHint = nullptr;     // no automatic update here: use the page or the package manager
  QLabel* LabelMessage = nullptr;  // what went wrong with the automatic update
  QProgressBar* ProgressBar = nullptr;
  QLabel* LabelProgress = nullptr;
  QPushButton* ButtonAuto = nullptr;
  QPushButton* ButtonBrowser = nullptr;
  QPushButton* ButtonCancel = nullptr;
  QTimer* StallTimer = nullptr;

  std::string Request;
  std::string Reply;  // the verified body once the exchange is over; empty on any failure
  bool ReplyDone = true;
  std::int64_t ContentLength = -1;
  std::string Version = "1.0";
  std::string VersionText, DownloadUrl, DownloadWeb;
  TVersionInfo Offer;  // the signed fields of the offer
  // Cancel on an offer: no further check this run.
  bool Declined = false;

  // The exchange: the cap of the reply body, the time without data that ends it,
  // and who hears that it is over.
  std::size_t ReplyCap = VersionFileCap;
  int StallMs = 30000;
  std::function<void()> OnReplyDone;

  // Seams for tests: the program file, the eligibility probe, the start of the
  // new program, the browser, a failing install step.
  std::string ProgramPath;
  std::function<TEligibility(const std::string&)> Probe = ProbeEligibility;
  std::function<bool(const QString&, const QStringList&)> StartProgram;
  std::function<void(const QUrl&)> OpenUrl;
  std::function<int(TInstallStep)> FailStep;

  void SendRequest(const std::string& Host, int Port, const std::string& Path);
  // After a verified offer: decides whether the program file may be replaced,
  // records it, lays out and shows the window.
  void ShowOffer();
  bool AutoAllowed() const { return AutoAllowed_; }
  bool Downloading() const { return Downloading_; }
  void ApplyLanguage();

  void FormShow();
  void FormClose();  // ends any exchange at once
  void ButtonAutoClick();
  void ButtonBrowserClick();
  void ButtonCancelClick();

 protected:
  void showEvent(QShowEvent* E) override;
  void closeEvent(QCloseEvent* E) override;
  void keyPressEvent(QKeyEvent* E) override;

 private:
  void ClientSocketConnect();
  void ClientSocketRead();
  void ClientSocketDisconnect();
  void ClientSocketError();
  void EndExchange();
  void UpdateProgress();
  void DownloadDone();
  void FinishInstall(std::string Err);
  void Failure(const std::string& Key, const std::string& Detail);
  void SetCloseButton(bool On);

  std::unique_ptr<THttpReply> Parser_;
  TUpdateInstaller Installer_;
  bool AutoAllowed_ = false;
  bool Downloading_ = false;
  bool Ending_ = false;
};

enum class TCheckOutcome { Offered, UpToDate, NoAnswer, NotVerified };

// One check: waits DelayMs, asks for the version file, and shows the offer.
class TAutoUpdateChecker : public QObject {
 public:
  TAutoUpdateChecker(TFormAutoUpdate& Form, int DelayMs = 5000);
  ~TAutoUpdateChecker() override;

  // Hears the outcome (the Check Now command reports it).
  std::function<void(TCheckOutcome)> Finished;

  // Stops the wait and ends the window's exchange; does not wait.
  void StopChecker();
  bool Stopped() const { return Stopped_; }
  // The body's signature checked, then the signed prefix read as the version
  // file into the window's fields.
  bool ParseVersionInfo(const std::string& Text);
  TCheckOutcome LastOutcome() const { return Outcome_; }

 private:
  void Execute();
  void ReplyArrived();

  TFormAutoUpdate& Form_;
  QTimer* Delay_ = nullptr;
  bool Stopped_ = false;
  TCheckOutcome Outcome_ = TCheckOutcome::NoAnswer;
};

}  // namespace kamvor
