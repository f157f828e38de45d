// The About and What's New windows, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolButton>

#include <filesystem>

#include "TestSupport.h"
#include "foundation/UnitReg.h"
#include "foundation/UnitTranslate.h"
#include "tools/UnitFormAbout.h"
#include "tools/UnitFormWhatsNew.h"

namespace fs = std::filesystem;
using namespace kamvor;

namespace {

// Shows the About and What's New windows and checks their geometry, colours, links and texts. The
// fixture gives the About window a fake host and a recording link opener, so clicks end up in
// lists and no browser starts. Layout is computed on show, from label widths that depend on the
// language, so the tests change links or language first and show the window afterwards. Pictures
// of both windows are saved in the build folder for viewing and are not compared with anything.
void Screenshot(QWidget* W, const char* Name) {
  fs::create_directories(KAMVOR_BINARY_DIR "/artefacts");
  EXPECT_TRUE(W->grab().save(QString(KAMVOR_BINARY_DIR "/artefacts/") + Name));
}

// Records each forwarded click together with the sender's object name, so a test sees both which
// page was asked for and which control asked.
class TFakeHost : public TAboutHost {
 public:
  void N_Help_SiteClick(QObject* S) override { Calls.push_back(S ? "site:" + S->objectName().toStdString() : "site"); }
  void N_Help_DonateClick(QObject* S) override {
    Calls.push_back(S ? "donate:" + S->objectName().toStdString() : "donate");
  }
  QRect MainGeometry() override { return {200, 100, 900, 700}; }
  std::vector<std::string> Calls;
};

struct AboutTest : ::testing::Test {
  void SetUp() override {
    CurrentLanguage = 0;
    // Host is declared before Form, so it is destroyed after it and the pointer stays valid for
    // the window's whole life.
    Form.Host = &Host;
    Form.Links = {"team@example.org", "http://kamvor.example/", "http://kamvor.example/donate"};
    Form.OpenUrl = [this](const QUrl& U) { Opened.push_back(U); };
  }
  void TearDown() override { CurrentLanguage = 0; }
  // The layout's formulas against the real label widths.
  void ExpectCentred() {
    const int w = Form.width();
    for (QLabel* l : {Form.LabelTitle, Form.LabelVer, Form.LabelSite})
      EXPECT_EQ(l->x(), (w - l->width()) / 2) << l->objectName().toStdString();
    // QRect::right() is x + width - 1, hence the extra 1 beside the margin of 10.
    EXPECT_EQ(Form.ButtonDonate->geometry().right(), w - 10 - 1);
    // These labels are centred in the space left of the donation button, not in the whole window.
    for (QLabel* l : {Form.LabelName, Form.LabelMail, Form.LabelCity})
      EXPECT_EQ(l->x(), (Form.ButtonDonate->x() - l->width()) / 2) << l->objectName().toStdString();
    // Centred over the fake main window, which starts at 200 and is 900 wide.
    EXPECT_EQ(Form.x(), 200 + (900 - w) / 2);
  }
  TFakeHost Host;
  TFormAbout Form;
  std::vector<QUrl> Opened;
};

TEST_F(AboutTest, LayoutOnEveryShowAfterALanguageSwitch) {
  Form.show();
  EXPECT_EQ(Form.LabelTitle->text(), "Kamvor Viewer");
  EXPECT_EQ(Form.LabelVer->text(), "v3.0");
  EXPECT_EQ(Form.windowTitle().toStdString(), Translate("N_Help_About"));
  ExpectCentred();
  const int nameWidth = Form.LabelName->width();
  Screenshot(&Form, "about.png");
  Form.close();
  CurrentLanguage = 1;
  Form.show();
  EXPECT_EQ(Form.LabelName->text().toStdString(), Translate("MyName"));
  // The new text must differ in width; otherwise positions left over from the first show would
  // pass the second check as well.
  EXPECT_NE(Form.LabelName->width(), nameWidth);
  ExpectCentred();
  Form.close();
}

TEST_F(AboutTest, HoverColours) {
  Form.show();
  auto colour = [](QLabel* L) { return L->palette().color(QPalette::WindowText); };
  for (QLabel* l : {Form.LabelSite, Form.LabelMail}) {
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(l, &enter);
    EXPECT_EQ(colour(l), QColor(Qt::blue));
    QApplication::sendEvent(l, &leave);
    EXPECT_EQ(colour(l), QColor(Qt::black));
    // A second leave without an enter must change nothing.
    QApplication::sendEvent(l, &leave);
    EXPECT_EQ(colour(l), QColor(Qt::black));
  }
  // Only labels change colour.
  Form.LabelMailMouseEnter(Form.ButtonDonate);
  EXPECT_NE(Form.ButtonDonate->palette().color(QPalette::ButtonText), QColor(Qt::blue));
}

TEST_F(AboutTest, MailLinkAndForwardedPages) {
  EXPECT_EQ(MailUrl("team@example.org").toString(QUrl::FullyEncoded).toStdString(),
            "mailto:team@example.org?subject=KamvorViewer&body=Hello,%20Kamvor%20Viewer%20team!");
  Form.show();
  // The mail link goes through OpenUrl, while the site and donation controls are passed on to the
  // host with themselves as sender.
  Form.LabelMailClick();
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_EQ(Opened[0], MailUrl("team@example.org"));
  EXPECT_TRUE(Form.isVisible());  // the window stays open
  Form.LabelSiteClick();
  Form.ButtonDonate->click();
  EXPECT_EQ(Host.Calls, (std::vector<std::string>{"site:LabelSite", "donate:ButtonDonate"}));
  Form.close();
}

TEST_F(AboutTest, ControlsWithoutAnAddressAreHidden) {
  // Emptied before the show, since that is when the controls are laid out.
  Form.Links = {};
  Form.show();
  EXPECT_FALSE(Form.LabelMail->isVisible());
  EXPECT_FALSE(Form.LabelSite->isVisible());
  EXPECT_FALSE(Form.ButtonDonate->isVisible());
  EXPECT_TRUE(Form.LabelName->isVisible());
  // Without the donation button the people are centred in the whole width.
  EXPECT_EQ(Form.LabelName->x(), (Form.width() - Form.LabelName->width()) / 2);
  // Called directly because a hidden label cannot be clicked; the handler itself has to cope with
  // the missing address.
  Form.LabelMailClick();
  EXPECT_TRUE(Opened.empty());
  Form.close();
}

TEST(WhatsNew, ParentlessWithTheHistory) {
  // No fixture is used here, so the language is set by the test.
  CurrentLanguage = 0;
  TFormWhatsNew w;
  EXPECT_EQ(w.parentWidget(), nullptr);
  EXPECT_TRUE(w.isWindow());
  EXPECT_EQ(w.size(), QSize(700, 500));
  EXPECT_TRUE(w.Memo->isReadOnly());
  EXPECT_EQ(w.Memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  const QString text = w.Memo->toPlainText();
  EXPECT_TRUE(text.startsWith("Kamvor Viewer\n\n=================\nv3.0 | ")) << text.left(60).toStdString();
  EXPECT_FALSE(text.contains('\r'));
  w.show();
  EXPECT_EQ(w.windowTitle(), "What's New? - Kamvor Viewer 3.0");
  Screenshot(&w, "whatsnew.png");
  w.close();
  // A history that cannot be read leaves the heading alone, without an error.
  TFormWhatsNew missing(":/no-such-history.txt");
  EXPECT_EQ(missing.Memo->toPlainText(), "Kamvor Viewer\n\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Static, so it outlives the QApplication below. The environment is changed before
  // ReopenSettings, so the settings are looked up under the temporary home and not the user's own.
  static kamvor::test::TempDir home;
  setenv("HOME", home.Path.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  QApplication App(argc, argv);
  kamvor::ReopenSettings();
  kamvor::InitLanguages("en");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
