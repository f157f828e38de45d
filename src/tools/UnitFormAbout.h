// The About window: product name and version, the makers, their mail, site and
// donation links (each hidden when the build has no address for it).
#pragma once

#include <QRect>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace kamvor {

// What the window needs of the main window.
class TAboutHost {
 public:
  virtual ~TAboutHost() = default;
  virtual void N_Help_SiteClick(QObject* Sender) = 0;
  virtual void N_Help_DonateClick(QObject* Sender) = 0;
  virtual QRect MainGeometry() = 0;  // the main window's frame
};

// The three addresses of the build.
struct TAboutLinks {
  QString Mail, Site, Donate;
};
TAboutLinks BuiltAboutLinks();
// mailto: with the subject KamvorViewer and a short greeting, blanks as %20.
QUrl MailUrl(const QString& Address);

class TFormAbout : public QWidget {
 public:
  explicit TFormAbout(QWidget* Parent = nullptr);

  TAboutHost* Host = nullptr;
  TAboutLinks Links = BuiltAboutLinks();
  std::function<void(const QUrl&)> OpenUrl;  // replaceable for tests

  QLabel* LabelTitle = nullptr;
  QLabel* LabelVer = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Image2 = nullptr;
  QLabel* Image3 = nullptr;
  QLabel* LabelName = nullptr;
  QLabel* LabelCity = nullptr;
  QLabel* LabelMail = nullptr;
  QToolButton* ButtonDonate = nullptr;
  QLabel* LabelSite = nullptr;

  void FormShow();
  void LabelMailMouseEnter(QObject* Sender);
  void LabelMailMouseLeave(QObject* Sender);
  void LabelMailClick();
  void ButtonDonateClick();
  void LabelSiteClick();

 protected:
  void showEvent(QShowEvent* E) override;
  void keyPressEvent(QKeyEvent* E) override;
  bool eventFilter(QObject* Watched, QEvent* E) override;
};

}  // namespace kamvor
