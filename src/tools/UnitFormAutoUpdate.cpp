/*
 * Offers a newer program version and can download, check, install and start it. TAutoUpdateChecker
 * fetches the version reply through the form's socket and calls ShowOffer when it holds an offer.
 * The download then runs through ButtonAutoClick, DownloadDone and FinishInstall, with Failure as
 * the way out of each stage. Check and download share one socket, Reply and OnReplyDone, so
 * ReplyCap and the callback must be set before SendRequest, and Downloading_ tells whose exchange
 * is running. Error strings are empty on success.
 */
#include "tools/UnitFormAutoUpdate.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/UnitTranslate.h"
#include "tools/ProgramVersion.h"

namespace kamvor {

// A pointer and not a plain function, so another source of the configuration can be put in its
// place at run time.
TUpdateConfig (*ReadUpdateConfig)() = BuiltUpdateConfig;

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }
QString Tr(const char* Key) { return Q(Translate(Key)); }

// The two pictures: an arrow into a tray (left) and the program's film frame (right).
QPixmap DrawPicture(bool Arrow) {
  // The same 124 pixels are used for the picture labels and the spacing beside the progress bar in
  // the constructor; change them together.
  const int s = 124;
  QPixmap p(s, s);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(Qt::NoPen);
  if (Arrow) {
    g.setBrush(QColor(60, 140, 220));
    QPainterPath a;
    a.moveTo(s * 0.4, s * 0.1);
    a.lineTo(s * 0.6, s * 0.1);
    a.lineTo(s * 0.6, s * 0.45);
    a.lineTo(s * 0.78, s * 0.45);
    a.lineTo(s * 0.5, s * 0.72);
    a.lineTo(s * 0.22, s * 0.45);
    a.lineTo(s * 0.4, s * 0.45);
    a.closeSubpath();
    g.drawPath(a);
    g.setBrush(QColor(80, 80, 90));
    g.drawRoundedRect(QRectF(s * 0.12, s * 0.78, s * 0.76, s * 0.1), 4, 4);
  } else {
    g.setBrush(QColor(40, 40, 48));
    g.drawRoundedRect(QRectF(s * 0.08, s * 0.2, s * 0.84, s * 0.6), 8, 8);
    g.setBrush(QColor(230, 70, 50));
    QPolygonF play;
    play << QPointF(s * 0.42, s * 0.36) << QPointF(s * 0.64, s * 0.5) << QPointF(s * 0.42, s * 0.64);
    g.drawPolygon(play);
  }
  return p;
}

// Plain text, because version texts from the reply and failure details are shown here and must not
// be read as markup.
QLabel* Centred(QWidget* Parent, const char* Name) {
  auto* l = new QLabel(Parent);
  l->setObjectName(Name);
  l->setTextFormat(Qt::PlainText);
  l->setAlignment(Qt::AlignCenter);
  return l;
}

}  // namespace

TFormAutoUpdate::TFormAutoUpdate(QWidget* Parent)
    : QWidget(Parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName("TFormAutoUpdate");
  // FormCreate
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(230, 230, 230));
  setPalette(pal);
  // Started detached so that the new program lives on when this one exits.
  StartProgram = [](const QString& P, const QStringList& A) { return QProcess::startDetached(P, A); };
  OpenUrl = [](const QUrl& U) { QDesktopServices::openUrl(U); };

  // Restarted whenever bytes arrive, so it limits the silence on the line and not the length of
  // the whole download.
  StallTimer = new QTimer(this);
  StallTimer->setSingleShot(true);
  connect(StallTimer, &QTimer::timeout, this, [this] { EndExchange(); });

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setPixmap(DrawPicture(true));
  Image1->setFixedSize(124, 124);
  Image2 = new QLabel(this);
  Image2->setObjectName("Image2");
  Image2->setPixmap(DrawPicture(false));
  Image2->setFixedSize(124, 124);
  Label1 = Centred(this, "Label1");
  QFont big = Label1->font();
  big.setBold(true);
  big.setPixelSize(18);
  Label1->setFont(big);
  Label2 = Centred(this, "Label2");
  LabelVersion = Centred(this, "LabelVersion");
  QFont bold = LabelVersion->font();
  bold.setBold(true);
  LabelVersion->setFont(bold);
  LabelHint = Centred(this, "LabelHint");
  LabelHint->setWordWrap(true);
  LabelMessage = Centred(this, "LabelMessage");
  LabelMessage->setWordWrap(true);
  QPalette red = LabelMessage->palette();
  red.setColor(QPalette::WindowText, QColor(170, 0, 0));
  LabelMessage->setPalette(red);
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setTextVisible(false);
  LabelProgress = new QLabel(QStringLiteral("0 Kb (0%)"), this);
  LabelProgress->setObjectName("LabelProgress");
  ButtonAuto = new QPushButton(this);
  ButtonAuto->setObjectName("ButtonAuto");
  ButtonBrowser = new QPushButton(this);
  ButtonBrowser->setObjectName("ButtonBrowser");
  ButtonCancel = new QPushButton(this);
  ButtonCancel->setObjectName("ButtonCancel");
  connect(ButtonAuto, &QPushButton::clicked, this, [this] { ButtonAutoClick(); });
  connect(ButtonBrowser, &QPushButton::clicked, this, [this] { ButtonBrowserClick(); });
  connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });

  auto* texts = new QVBoxLayout;
  texts->addStretch();
  for (QLabel* l : {Label1, Label2, LabelVersion, LabelHint, LabelMessage}) texts->addWidget(l);
  texts->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(Image1);
  top->addLayout(texts, 1);
  top->addWidget(Image2);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ButtonAuto);
  buttons->addWidget(LabelProgress);
  buttons->addStretch();
  buttons->addWidget(ButtonBrowser);
  buttons->addWidget(ButtonCancel);
  auto* all = new QVBoxLayout(this);
  all->setContentsMargins(20, 20, 20, 20);
  all->addLayout(top);
  // The bar spans from the left picture's right edge to the right picture's left edge.
  auto* bar = new QHBoxLayout;
  bar->addSpacing(124 + top->spacing());
  bar->addWidget(ProgressBar, 1);
  bar->addSpacing(124 + top->spacing());
  all->addLayout(bar);
  all->addLayout(buttons);
  // The window follows its size hint, so it grows and shrinks as the bar, hint and message are
  // shown or hidden.
  all->setSizeConstraint(QLayout::SetFixedSize);
  ProgressBar->hide();
  LabelProgress->hide();
  LabelHint->hide();
  LabelMessage->hide();
  ApplyLanguage();
}

TFormAutoUpdate::~TFormAutoUpdate() {
  // Cleared before the abort, which can emit disconnected at once and would otherwise call back
  // while the form is being destroyed.
  OnReplyDone = nullptr;
  if (ClientSocket) ClientSocket->abort();
}

void TFormAutoUpdate::ApplyLanguage() {
  setWindowTitle(Tr("Update_Title"));
  Label1->setText(Tr("Update_NewVersion"));
  Label2->setText(Tr("Update_WantDownload") + " ?");
  LabelHint->setText(Tr("Update_Hint"));
  ButtonAuto->setText(Tr("Update_Btn_Auto"));
  ButtonBrowser->setText(Tr("Update_Btn_Browser"));
  ButtonCancel->setText(Tr("Cancel"));
}

// ---- the exchange --------------------------------------------------------------

void TFormAutoUpdate::SendRequest(const std::string& Host, int Port, const std::string& Path) {
  // Made on the first request: a build without the update feature has no socket.
  if (!ClientSocket) {
    ClientSocket = new QTcpSocket(this);
    ClientSocket->setObjectName("ClientSocket");
    connect(ClientSocket, &QTcpSocket::connected, this, [this] { ClientSocketConnect(); });
    connect(ClientSocket, &QTcpSocket::readyRead, this, [this] { ClientSocketRead(); });
    connect(ClientSocket, &QTcpSocket::disconnected, this, [this] { ClientSocketDisconnect(); });
    connect(ClientSocket, &QTcpSocket::errorOccurred, this, [this] { ClientSocketError(); });
  }
  ReplyDone = true;  // the old exchange ends here, unheard
  Parser_.reset();
  ClientSocket->abort();
  // Lowered only after the abort: a disconnected signal from the old connection must still find
  // ReplyDone set, or it would end the new exchange.
  ReplyDone = false;
  Reply.clear();
  ContentLength = -1;
  // The cap is read at this moment; changing ReplyCap later has no effect on the running exchange.
  Parser_ = std::make_unique<THttpReply>(ReplyCap);
  // Only prepared here; ClientSocketConnect writes it once the connection stands.
  Request = BuildUpdateRequest(Host, Port, Path, Config.Tag);
  // Started before connecting, so a host that does not answer is given up as well.
  StallTimer->start(StallMs);
  ClientSocket->connectToHost(Q(Host), static_cast<quint16>(Port));
}

void TFormAutoUpdate::ClientSocketConnect() {
  if (!Request.empty()) ClientSocket->write(Request.data(), static_cast<qint64>(Request.size()));
}

void TFormAutoUpdate::ClientSocketRead() {
  if (ReplyDone || !Parser_) return;
  const QByteArray bytes = ClientSocket->readAll();
  if (bytes.isEmpty()) return;
  StallTimer->start(StallMs);
  Parser_->Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  ContentLength = Parser_->ContentLength();
  UpdateProgress();
  // The client closes once the reply has its length (or is refused).
  if (Parser_->Complete() || Parser_->Failed()) EndExchange();
}

// A reply without a stated length may end only by the peer closing, so the last bytes are fed
// before Finish tells the parser that nothing more comes.
void TFormAutoUpdate::ClientSocketDisconnect() {
  if (ReplyDone || !Parser_) return;
  const QByteArray rest = ClientSocket->readAll();
  Parser_->Feed(std::string_view(rest.constData(), static_cast<std::size_t>(rest.size())));
  Parser_->Finish();
  EndExchange();
}

void TFormAutoUpdate::ClientSocketError() {
  // Not raised, not shown: the exchange is over with what arrived.
  ClientSocketDisconnect();
}

// Read, disconnect, error and the stall timer can all lead here for one exchange; ReplyDone lets
// the first win. It is set before the abort because that may emit disconnected and come back in.
void TFormAutoUpdate::EndExchange() {
  if (ReplyDone) return;
  ReplyDone = true;
  StallTimer->stop();
  // The body is taken only from a reply the parser calls Ok. Refused, cut off or stalled replies
  // leave Reply empty, which is how the callbacks recognise failure.
  Reply = Parser_ && Parser_->Ok() ? Parser_->TakeBody() : std::string();
  Parser_.reset();
  if (ClientSocket) ClientSocket->abort();
  if (OnReplyDone) {
    // Called through a copy: the handlers set OnReplyDone to null, which would destroy the
    // function object while it runs.
    auto done = OnReplyDone;
    done();
  }
}

void TFormAutoUpdate::UpdateProgress() {
  // Without a known length there is no percentage to show, so the bar stays as it is.
  if (!Parser_ || ContentLength <= 0) return;
  const auto got = static_cast<std::int64_t>(Parser_->Body().size());
  // QProgressBar counts in int, so larger sizes are held at INT32_MAX.
  ProgressBar->setMaximum(static_cast<int>(std::min<std::int64_t>(ContentLength, INT32_MAX)));
  ProgressBar->setValue(static_cast<int>(std::min<std::int64_t>(got, INT32_MAX)));
  LabelProgress->setText(Q(ProgressText(got, ContentLength, Translate("Kb"))));
}

// Drops the exchange without calling OnReplyDone. Flag and parser are dealt with before the abort,
// so signals it emits find nothing to finish. The callback itself stays set; a caller that wants
// it gone clears it.
void TFormAutoUpdate::FormClose() {
  // Ends the exchange itself, without waiting for a disconnect event.
  StallTimer->stop();
  ReplyDone = true;
  Parser_.reset();
  Reply.clear();
  ContentLength = -1;
  if (ClientSocket) ClientSocket->abort();
}

// ---- the offer ---------------------------------------------------------------

void TFormAutoUpdate::ShowOffer() {
  if (ProgramPath.empty()) ProgramPath = QCoreApplication::applicationFilePath().toStdString();
  const TEligibility e = Probe ? Probe(ProgramPath) : TEligibility{};
  AutoAllowed_ = MayReplaceProgram(e);
  // A fresh installer for each offer, so nothing of an earlier attempt is carried over.
  Installer_ = TUpdateInstaller{};
  if (AutoAllowed_) {
    Installer_.Program = e.RealPath;
    Installer_.FailStep = FailStep;
    // Automatic update needs both the permission from the probe and a Record() without error;
    // otherwise the hint and the browser button remain.
    if (!Installer_.Record().empty()) AutoAllowed_ = false;
  }
  ButtonAuto->setVisible(AutoAllowed_);
  ButtonAuto->setEnabled(true);
  LabelHint->setVisible(!AutoAllowed_);
  LabelMessage->hide();
  ButtonBrowser->show();
  // Enter goes to the button that is offered: automatic when allowed, browser when not.
  ButtonAuto->setDefault(AutoAllowed_);
  ButtonBrowser->setDefault(!AutoAllowed_);
  show();
  raise();
  activateWindow();
}

void TFormAutoUpdate::showEvent(QShowEvent* E) {
  FormShow();
  QWidget::showEvent(E);
}

void TFormAutoUpdate::FormShow() {
  ApplyLanguage();
  LabelVersion->setText(Q(VersionText));
  // SetCloseButton shows the window again in mid-download, which leads here; the running progress
  // must survive that.
  if (!Downloading_) {
    ProgressBar->setValue(0);
    ProgressBar->hide();
    LabelProgress->hide();
  }
  adjustSize();
  if (Host) {
    const QRect m = Host->MainGeometry();
    move(m.x() + (m.width() - width()) / 2, m.y() + (m.height() - height()) / 2);
  }
}

void TFormAutoUpdate::ButtonCancelClick() {
  // Not while the new program is being checked: the steps after it are short.
  if (!ButtonCancel->isEnabled()) return;
  // The state is reset before hide(), because SetCloseButton may show the window again, and the
  // callback is dropped so that no late reply reaches the download steps.
  Declined = true;
  Downloading_ = false;
  SetCloseButton(true);
  OnReplyDone = nullptr;
  FormClose();
  hide();
  if (Host) Host->ShowMain();
}

void TFormAutoUpdate::closeEvent(QCloseEvent* E) {
  if (!ButtonCancel->isEnabled()) {
    E->ignore();
    return;
  }
  E->accept();
  // hide() may already have been called by another path; then there is nothing left to cancel.
  if (isVisible()) ButtonCancelClick();
}

void TFormAutoUpdate::keyPressEvent(QKeyEvent* E) {
  if (E->key() == Qt::Key_Escape) {
    ButtonCancelClick();
    return;
  }
  // Enter presses the default button (a plain window has no dialog's default).
  if (E->key() == Qt::Key_Return || E->key() == Qt::Key_Enter) {
    for (QPushButton* b : {ButtonAuto, ButtonBrowser, ButtonCancel})
      if (b->isDefault() && b->isVisible() && b->isEnabled()) {
        b->click();
        return;
      }
  }
  QWidget::keyPressEvent(E);
}

void TFormAutoUpdate::ButtonBrowserClick() {
  const QUrl u(Q(DownloadWeb));
  // The address comes from the version reply, so only web schemes are passed to the system. With
  // any other scheme nothing opens, but the offer still ends as declined.
  if (OpenUrl && (u.scheme() == "http" || u.scheme() == "https")) OpenUrl(u);
  Declined = true;
  FormClose();
  hide();
  if (Host) Host->ShowMain();
}

// ---- the automatic update ------------------------------------------------------

void TFormAutoUpdate::ButtonAutoClick() {
  // A second click during a download would abort the first exchange and start over.
  if (!AutoAllowed_ || Downloading_) return;
  const TUrlParts u = SplitUpdateUrl(DownloadUrl);
  ButtonAuto->setEnabled(false);
  ButtonBrowser->hide();
  LabelMessage->hide();
  LabelProgress->setText(QStringLiteral("0 Kb (0%)"));
  LabelProgress->show();
  ProgressBar->setValue(0);
  ProgressBar->show();
  if (Host) {
    Host->StopPlayback();
    Host->HideMain();
  }
  if (u.Host.empty()) {
    Failure("Update_Err_Download", "not an http:// address");
    return;
  }
  // Set before SetCloseButton, whose renewed show runs FormShow and would hide the progress bar if
  // no download were marked.
  Downloading_ = true;
  // No title-bar close while downloading: Cancel (or Escape) ends it.
  SetCloseButton(false);
  // The offer's size becomes the parser's limit for this exchange; DownloadDone puts the version
  // file's limit back.
  ReplyCap = static_cast<std::size_t>(Offer.Size);
  OnReplyDone = [this] { DownloadDone(); };
  SendRequest(u.Host, u.Port, u.Path);
}

void TFormAutoUpdate::DownloadDone() {
  const std::string why = Parser_ ? Parser_->Error() : std::string();
  OnReplyDone = nullptr;
  ReplyCap = VersionFileCap;
  if (!Downloading_) return;  // cancelled
  Downloading_ = false;
  if (Reply.empty()) {
    Failure("Update_Err_Download", why.empty() ? "no complete reply" : why);
    return;
  }
  // Checked in memory against the offer before anything is written to disk.
  std::string err = VerifyPayload(Reply, Offer);
  if (!err.empty()) {
    Failure("Update_Err_Verify", err);
    return;
  }
  err = Installer_.WriteNew(Reply);
  Reply.clear();
  // clear() alone keeps the memory; this asks for the whole download to be given back before the
  // new program is run.
  Reply.shrink_to_fit();
  if (!err.empty()) {
    Installer_.Discard();
    Failure("Update_Err_Install", err);
    return;
  }
  // The new program answers --version in a process of its own, the window
  // staying responsive; at most RunTimeoutMs.
  if (Installer_.RunInjected()) {
    FinishInstall(Installer_.JudgeRun(-1, {}, Offer.Version));
    return;
  }
  // The disabled button also serves as the lock: ButtonCancelClick and closeEvent both test it, so
  // neither Escape nor closing can interrupt the check.
  ButtonCancel->setEnabled(false);
  auto* run = new QProcess(this);
  // A child of the process object, so it is deleted along with it.
  auto* limit = new QTimer(run);
  limit->setSingleShot(true);
  auto finish = [this, run](int Rc) {
    // Finish, failed start and timeout can each call this, and a killed process still reports
    // finished afterwards. The mark sits on the process because each connection holds its own copy
    // of the lambda.
    if (run->property("judged").toBool()) return;
    run->setProperty("judged", true);
    const QByteArray out = run->readAllStandardOutput();
    // Deleted later and not at once, as this runs inside one of the process's own signals.
    run->deleteLater();
    // Released before FinishInstall, since a failure there leaves the window open and it must be
    // possible to close it.
    ButtonCancel->setEnabled(true);
    FinishInstall(Installer_.JudgeRun(Rc, out.toStdString(), Offer.Version));
  };
  connect(run, &QProcess::finished, this, [run, finish](int Code, QProcess::ExitStatus S) {
    finish(S == QProcess::NormalExit ? Code : -1);
  });
  connect(run, &QProcess::errorOccurred, this, [run, finish](QProcess::ProcessError E) {
    // A process that never started emits no finished signal. A crash does emit it and is judged
    // there, so other errors are left alone.
    if (E == QProcess::FailedToStart) finish(-1);
  });
  connect(limit, &QTimer::timeout, this, [run, finish] {
    run->kill();
    finish(-1);
  });
  run->setProcessChannelMode(QProcess::SeparateChannels);
  // If the new program reads its input, it gets end of file instead of waiting until the time
  // limit.
  run->setStandardInputFile(QProcess::nullDevice());
  limit->start(Installer_.RunTimeoutMs);
  run->start(Q(Installer_.NewFile()), {QStringLiteral("--version")});
}

// Err arrives as the verdict on the test run, and each step runs only while it is still empty. The
// backup is made before PutInPlace, while the old program is still there to copy.
void TFormAutoUpdate::FinishInstall(std::string Err) {
  if (Err.empty()) Err = Installer_.CheckUnchanged();
  if (Err.empty()) Err = Installer_.MakeBackup(ProgramVersion);
  if (Err.empty()) Err = Installer_.PutInPlace();
  if (!Err.empty()) {
    Installer_.Discard();
    Failure("Update_Err_Install", Err);
    return;
  }
  if (!StartProgram || !StartProgram(Q(Installer_.Program), {QStringLiteral("/whatsnew")})) {
    const std::string back = Installer_.RollBack();
    // Shows the program's path when the roll back succeeded, and the roll back's own error when it
    // did not.
    Failure("Update_Err_Start", back.empty() ? Installer_.Program : back);
    return;
  }
  hide();
  // The running program closes only after the new one has been started.
  if (Host) Host->CloseProgram();
}

void TFormAutoUpdate::SetCloseButton(bool On) {
  if (bool(windowFlags() & Qt::WindowCloseButtonHint) == On) return;
  const bool shown = isVisible();
  setWindowFlag(Qt::WindowCloseButtonHint, On);
  // Qt hides a visible window when its flags change, so it has to be shown again.
  if (shown) show();
}

void TFormAutoUpdate::Failure(const std::string& Key, const std::string& Detail) {
  Downloading_ = false;
  SetCloseButton(true);
  Reply.clear();
  ProgressBar->hide();
  LabelProgress->hide();
  // There is no second automatic try within this offer; the browser button takes its place.
  ButtonAuto->hide();
  ButtonBrowser->show();
  LabelMessage->setText(Tr(Key.c_str()) + ".\n" + Q(Detail));
  LabelMessage->show();
  adjustSize();
  if (Host) Host->ShowMain();
  // Shown and raised after the main window, so that the message ends up on top of it.
  show();
  raise();
}

// ---- the checker ---------------------------------------------------------------

TAutoUpdateChecker::TAutoUpdateChecker(TFormAutoUpdate& Form, int DelayMs) : Form_(Form) {
  Delay_ = new QTimer(this);
  Delay_->setSingleShot(true);
  connect(Delay_, &QTimer::timeout, this, [this] { Execute(); });
  Delay_->start(DelayMs);
}

// The form's callback captures this object, so a running check must be ended before the object
// goes. The form is held by reference and has to outlive the checker.
TAutoUpdateChecker::~TAutoUpdateChecker() { StopChecker(); }

void TAutoUpdateChecker::StopChecker() {
  // Read before the flag is set: once a check is over, the form's callback is no longer this
  // object's to clear.
  const bool wasRunning = !Stopped_;
  Stopped_ = true;
  Delay_->stop();
  // A download under way belongs to the window, not to the check.
  if (wasRunning && !Form_.Downloading()) {
    Form_.OnReplyDone = nullptr;
    Form_.FormClose();
  }
}

void TAutoUpdateChecker::Execute() {
  if (Stopped_) return;
  const TUrlParts u = SplitUpdateUrl(Form_.Config.Url);
  // Without keys no reply could be verified, so none is requested; this is reported as NoAnswer,
  // just like a missing reply.
  if (u.Host.empty() || Form_.Config.Keys.empty()) {
    Stopped_ = true;
    Outcome_ = TCheckOutcome::NoAnswer;
    if (Finished) Finished(Outcome_);
    return;
  }
  Form_.ReplyCap = VersionFileCap;
  Form_.OnReplyDone = [this] { ReplyArrived(); };
  Form_.SendRequest(u.Host, u.Port, u.Path);
}

void TAutoUpdateChecker::ReplyArrived() {
  Form_.OnReplyDone = nullptr;
  if (Stopped_) return;
  // Marked as stopped before ShowOffer, so that a later StopChecker leaves the window and its
  // download alone.
  Stopped_ = true;
  if (Form_.Reply.empty()) {
    Outcome_ = TCheckOutcome::NoAnswer;
  } else if (ParseVersionInfo(Form_.Reply)) {
    Outcome_ = TCheckOutcome::Offered;
    Form_.Reply.clear();
    Form_.ShowOffer();
  }
  if (Finished) Finished(Outcome_);
}

bool TAutoUpdateChecker::ParseVersionInfo(const std::string& Text) {
  // Emptied first, so a reply without an offer leaves no version or address from an earlier one.
  Form_.Version.clear();
  Form_.VersionText.clear();
  Form_.DownloadUrl.clear();
  Form_.DownloadWeb.clear();
  const TOffer o = CheckVersionReply(Text, Form_.Config.Keys, ProgramVersion);
  if (!o.Offered) {
    // No offer can have two reasons, so the signature is checked once more: a verified reply means
    // up to date, any other counts as not verified.
    Outcome_ = VerifyManifest(Text, Form_.Config.Keys).Ok() ? TCheckOutcome::UpToDate : TCheckOutcome::NotVerified;
    return false;
  }
  // Kept whole, because the download still needs it: Size as the cap, the rest for VerifyPayload,
  // and Version to judge the test run.
  Form_.Offer = o.Info;
  Form_.Version = o.Info.Version;
  Form_.VersionText = o.Info.VersionText;
  Form_.DownloadUrl = o.Info.DownloadUrl;
  Form_.DownloadWeb = o.Info.DownloadWeb;
  return true;
}

}  // namespace kamvor
