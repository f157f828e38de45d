// The device setup window offscreen over fake /proc, /sys and /dev trees: the
// card list (none, one, two, one appearing or going while open), the
// missing-configuration question, the editors, the custom code input and
// writing "setup.cfg" back, with its failures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "foundation/UnitTranslate.h"
#include "foundation/UnitUtils.h"
#include "tools/UnitFormSetupDevice.h"

namespace kamvor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// These tests drive the setup window through its public controls and handlers while it reads the
// disk layout from a temporary tree. The fixture writes a mount table and sysfs entries, points
// the system roots at them, and only then builds the form. Questions, messages and the code prompt
// go to callbacks that record the text and answer from Yes and Code, so no dialog blocks a test. A
// test puts files on a card, calls Mount, shows the form, works the controls and compares the
// bytes on the card. A change to the tree counts once the form is shown or RefreshCards runs.
struct SetupWindow : ::testing::Test {
  TempDir D;
  TSystemRoots Old;
  std::string Media;
  std::unique_ptr<TFormSetupDevice> Form;
  std::vector<std::string> Questions, Messages;
  bool Yes = true;
  std::optional<int> Code;
  int CodeAsked = 0;

  // DevicePath ends in the partition's folder, so its parent stands for the whole disk. The
  // "partition" mark goes in the former, while "removable" and "size" go in the latter, as in the
  // real sysfs.
  void Disk(const std::string& DevNo, const std::string& DevicePath) {
    const fs::path part = D.Path / "sys" / DevicePath;
    fs::create_directories(part);
    D.Touch("sys/" + DevicePath + "/partition", "1\n");
    std::ofstream(part.parent_path() / "removable") << "1\n";
    std::ofstream(part.parent_path() / "size") << "31116288\n";
    fs::create_directories(D.Path / "sys/dev/block");
    // The link target is relative to sys/dev/block, so "../.." leads back to the fake sys folder
    // and not to the machine's own /sys.
    fs::create_symlink(fs::path("../..") / DevicePath, D.Path / "sys/dev/block" / DevNo);
  }
  std::string Card(const std::string& Name) { return Media + "/" + Name; }
  // Rewrites the whole mount table, so a card left out of Names is unmounted by the call. The root
  // line on 8:1 stays in each version. "REC" maps to 8:17 and sdb1, and any other name to 8:33 and
  // sdc1, which must agree with the Disk calls in SetUp.
  void Mount(std::initializer_list<const char*> Names) {
    std::string lines = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    for (const char* n : Names) {
      const bool rec = std::string(n) == "REC";
      lines += std::string("30 22 ") + (rec ? "8:17" : "8:33") + " / " + Card(n) + " rw - vfat /dev/" +
               (rec ? "sdb1" : "sdc1") + " rw\n";
    }
    D.Touch("proc/self/mountinfo", lines);
  }
  void SetUp() override {
    Media = D / "media/u";
    fs::create_directories(Card("REC") + "/DCIM");
    fs::create_directories(Card("TWO") + "/DCIM");
    Disk("8:17", "devices/pci0000:00/0000:00:14.0/usb2/2-1/host6/block/sdb/sdb1");
    Disk("8:33", "devices/pci0000:00/0000:00:14.0/usb1/1-4/host7/block/sdc/sdc1");
    fs::create_directories(D.Path / "dev/disk/by-label");
    // The label belongs to sdb1 alone, so TWO has none. No dev/sdb1 node is made, so the link
    // dangles and its target text is what ties the label to the device.
    fs::create_symlink("../../sdb1", D.Path / "dev/disk/by-label/REC");
    TSystemRoots r;
    r.ProcDir = D / "proc";
    r.SysDir = D / "sys";
    r.DevDir = D / "dev";
    r.HomeDir = D / "home";
    r.MediaDirs = {Media};
    // The roots are shared by the whole process, so the old ones are kept for TearDown. They must
    // be in place before the form is built.
    Old = SetSystemRoots(r);
    Mount({});
    Form = std::make_unique<TFormSetupDevice>();
    // The callbacks capture the fixture, not the values, so a test can change Yes or Code between
    // two steps and the next call sees it.
    Form->Ask = [this](const QString& Q) {
      Questions.push_back(Q.toStdString());
      return Yes;
    };
    Form->ShowMessage = [this](const QString& M) { Messages.push_back(M.toStdString()); };
    Form->AskCode = [this](const QString&, const QString&, int) {
      ++CodeAsked;
      return Code;
    };
  }
  void TearDown() override {
    // The form goes first, while the fake roots still hold, so it cannot look at the real system
    // on its way out.
    Form.reset();
    SetSystemRoots(Old);
  }
  // Takes the frame size box as the sample and expects the other editors and the write button to
  // agree with it, so a half-enabled window fails in any test that asks.
  bool EditorsEnabled() const {
    const bool on = Form->ComboBoxFrameSize->isEnabled();
    EXPECT_EQ(on, Form->ComboBoxTimeZone->isEnabled());
    EXPECT_EQ(on, Form->GSensorZ->isEnabled());
    EXPECT_EQ(on, Form->ButtonWrite->isEnabled());
    return on;
  }
  // Calls the handler itself after setting the row, so the load does not depend on which signal of
  // the box the form listens to.
  void Pick(int Item) {
    Form->ComboBoxDevice->setCurrentIndex(Item);
    Form->ComboBoxDeviceChange();
  }
  // A patterned file with known bytes at 6 to 10. Byte 6 is 4, one below the first preset's code
  // 5; byte 7 is 0xFD, which is -3 as a signed byte; byte 8 is 0x20, or 32, above the sensor limit
  // of 10.
  static std::string Config300() {
    std::string b(300, '\0');
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 29 + 3);
    b[6] = 4;
    b[7] = static_cast<char>(0xFD);
    b[8] = 0x20;
    b[9] = 2;
    b[10] = 3;
    return b;
  }
};

}  // namespace

TEST_F(SetupWindow, NoCardNothingToEdit) {
  Form->show();
  EXPECT_EQ(Form->ComboBoxDevice->count(), 0);
  EXPECT_FALSE(EditorsEnabled());
  EXPECT_TRUE(Questions.empty());
  // The zones run from GMT-12 to GMT+12, which makes 25 items with GMT+0 at index 12.
  EXPECT_EQ(Form->ComboBoxTimeZone->count(), 25);
  EXPECT_EQ(Form->ComboBoxTimeZone->itemText(0).toStdString(), "GMT-12");
  EXPECT_EQ(Form->ComboBoxFrameSize->itemText(7).toStdString(), "Special");
  EXPECT_EQ(Form->LabelFrameSize->text().toStdString(), "Picture Size:");
}

TEST_F(SetupWindow, OneCardIsChosenLoadedAndWrittenBack) {
  const std::string before = Config300();
  D.Touch("media/u/REC/SETUP.CFG", before);
  Mount({"REC"});
  Form->show();
  ASSERT_EQ(Form->ComboBoxDevice->count(), 1);
  const std::string text = Form->ComboBoxDevice->itemText(0).toStdString();
  // rfind with position 0 matches only at the start, so this checks a prefix: the mount point and
  // three blanks.
  EXPECT_EQ(text.rfind(Card("REC") + "   ", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 6), "   REC");
  EXPECT_TRUE(EditorsEnabled());
  EXPECT_EQ(Form->ConfigPath, Card("REC") + "/SETUP.CFG");
  EXPECT_EQ(Form->ComboBoxFrameSize->currentIndex(), 0);
  EXPECT_EQ(Form->ComboBoxTimeZone->currentText().toStdString(), "GMT-3");
  // The file holds 32 here; the editor shows the limit, 10, and that is also what the write puts
  // back.
  EXPECT_EQ(Form->GSensorX->value(), 10);
  EXPECT_EQ(Form->LabelX->text().toStdString(), "10");
  EXPECT_EQ(Form->LabelY->text().toStdString(), "2");
  EXPECT_EQ(CodeAsked, 0);
  // Item 12 is GMT+0, so 12 + 5 is GMT+5 and is written as byte 0x05.
  Form->ComboBoxTimeZone->setCurrentIndex(12 + 5);
  Form->GSensorZ->setValue(7);
  Form->ButtonWriteClick();
  EXPECT_EQ(Messages, (std::vector<std::string>{"Ok"}));
  EXPECT_FALSE(Form->isVisible());
  const std::string after = ReadFileText(Card("REC") + "/SETUP.CFG");
  ASSERT_EQ(after.size(), 300u);
  // Byte 6 went from 4 to the preset's own code 5, byte 8 from 32 to 10, and byte 9 was left at 2.
  // The zone and the last sensor carry the edits made above.
  EXPECT_EQ(after.substr(6, 5), std::string("\x05\x05\x0A\x02\x07", 5));
  EXPECT_EQ(after.substr(0, 6), before.substr(0, 6));
  EXPECT_EQ(after.substr(11), before.substr(11));
  // The file keeps the name it was found under; a second one in lower case would leave two
  // configurations on a case-sensitive file system.
  EXPECT_FALSE(fs::exists(Card("REC") + "/setup.cfg"));
}

TEST_F(SetupWindow, TwoCardsNoneChosenUntilPicked) {
  D.Touch("media/u/TWO/setup.cfg", SetupCfg::DefaultConfig());
  Mount({"REC", "TWO"});
  Form->show();
  EXPECT_EQ(Form->ComboBoxDevice->count(), 2);
  EXPECT_EQ(Form->ComboBoxDevice->currentIndex(), -1);
  EXPECT_FALSE(EditorsEnabled());
  // Row 1 is TWO, since the rows follow the mount table. REC has no file, so the empty Questions
  // at the end also shows that it was never loaded.
  Pick(1);
  EXPECT_TRUE(EditorsEnabled());
  EXPECT_EQ(Form->ChosenCard(), Card("TWO"));
  EXPECT_EQ(Form->ComboBoxTimeZone->currentText().toStdString(), "GMT+4");
  EXPECT_TRUE(Questions.empty());
}

TEST_F(SetupWindow, HotPlugKeepsTheChoice) {
  Mount({"TWO"});
  Yes = true;
  Form->show();
  ASSERT_EQ(Questions.size(), 1u);  // TWO has no file: the default was offered and taken
  EXPECT_TRUE(EditorsEnabled());
  // A second card appears: the chosen one stays chosen.
  Mount({"REC", "TWO"});
  // Called directly, so the test need not wait for TimerCards.
  Form->RefreshCards(false);
  EXPECT_EQ(Form->ComboBoxDevice->count(), 2);
  EXPECT_EQ(Form->ChosenCard(), Card("TWO"));
  EXPECT_TRUE(EditorsEnabled());
  // The chosen card goes: the editors wait, the edits stay; it comes back.
  Form->GSensorY->setValue(6);
  Mount({"REC"});
  Form->RefreshCards(false);
  EXPECT_FALSE(EditorsEnabled());
  Mount({"REC", "TWO"});
  Form->RefreshCards(false);
  EXPECT_EQ(Form->ChosenCard(), Card("TWO"));
  EXPECT_TRUE(EditorsEnabled());
  // The default configuration has 0 in this place, so a 6 proves that the returning card was not
  // loaded again over the edits.
  EXPECT_EQ(Form->GSensorY->value(), 6);
  Form->close();
  EXPECT_FALSE(Form->TimerCards->isActive());

  // Opened with no card, then a single one appears: not chosen behind the user's back.
  Mount({});
  // The question from the first opening is still recorded and would hide whether a new one was
  // asked.
  Questions.clear();
  Form->show();
  EXPECT_TRUE(Form->TimerCards->isActive());
  Mount({"REC"});
  Form->RefreshCards(false);
  EXPECT_EQ(Form->ComboBoxDevice->count(), 1);
  // Showing the window with one card chooses it, but a refresh does not, even when it is the only
  // card.
  EXPECT_EQ(Form->ComboBoxDevice->currentIndex(), -1);
  EXPECT_TRUE(Questions.empty());
}

TEST_F(SetupWindow, MissingOrForeignConfiguration) {
  Mount({"REC"});
  Yes = false;
  Form->show();
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0], Form->ComboBoxDevice->itemText(0).toStdString() + "\n\n" + Translate("SetupDevice_NoConfig"));
  EXPECT_FALSE(EditorsEnabled());
  // Refusing the default leaves the card as it was.
  EXPECT_FALSE(fs::exists(Card("REC") + "/setup.cfg"));
  Form->close();

  // An 8-byte file is no configuration: said so; Yes replaces it with the default.
  D.Touch("media/u/REC/setup.cfg", std::string(8, '\x01'));
  // Eight bytes cannot reach byte 10, the last one the editors use, so the file counts as foreign
  // and not as missing.
  Questions.clear();
  Yes = true;
  Form->show();
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_NE(Questions[0].find(Translate("SetupDevice_NotConfig")), std::string::npos);
  EXPECT_TRUE(EditorsEnabled());
  Form->ButtonWriteClick();
  EXPECT_EQ(ReadFileText(Card("REC") + "/setup.cfg"), SetupCfg::DefaultConfig());
}

TEST_F(SetupWindow, CustomFrameCode) {
  std::string b = SetupCfg::DefaultConfig();
  // Neither 7 nor 8 is a preset's code, so the byte is shown as the custom item with its number.
  b[6] = 7;
  D.Touch("media/u/REC/setup.cfg", b);
  Mount({"REC"});
  Form->show();
  EXPECT_EQ(Form->ComboBoxFrameSize->currentIndex(), 7);
  EXPECT_EQ(Form->ComboBoxFrameSize->currentText().toStdString(), "Special (7)");
  EXPECT_EQ(CodeAsked, 0);  // loading never asks
  Code.reset();             // Cancel: the code stays
  Form->ComboBoxFrameSizeChange(true);
  EXPECT_EQ(CodeAsked, 1);
  // Config is checked directly because cancelling must leave the loaded code in place and not
  // merely keep the caption.
  EXPECT_EQ(Form->Config[6], 7);
  Code = 200;
  Form->ComboBoxFrameSizeChange(true);
  EXPECT_EQ(Form->ComboBoxFrameSize->currentText().toStdString(), "Special (200)");
  Form->ComboBoxFrameSize->setCurrentIndex(2);
  Form->ComboBoxFrameSizeChange(true);
  // The third preset has code 17, and it reaches Config at once, before any write.
  EXPECT_EQ(Form->Config[6], 17);
  Form->ComboBoxFrameSize->setCurrentIndex(7);
  Code = 200;
  Form->ComboBoxFrameSizeChange(true);
  Form->ButtonWriteClick();
  // The cast is needed because 200 does not fit a signed char and would compare as -56.
  EXPECT_EQ(static_cast<unsigned char>(ReadFileText(Card("REC") + "/setup.cfg")[6]), 200);
}

TEST_F(SetupWindow, WriteFailuresKeepTheEdits) {
  D.Touch("media/u/REC/setup.cfg", SetupCfg::DefaultConfig());
  Mount({"REC"});
  Form->show();
  // Changed on the card since it was read: asked; No writes nothing.
  std::string other = SetupCfg::DefaultConfig();
  // Byte 20 lies outside the edited range, so the check for changes must cover the whole file and
  // not only bytes 6 to 10.
  other[20] = 1;
  D.Touch("media/u/REC/setup.cfg", other);
  Yes = false;
  Form->GSensorX->setValue(3);
  Form->ButtonWriteClick();
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_NE(Questions[0].find(Translate("SetupDevice_Changed")), std::string::npos);
  EXPECT_EQ(ReadFileText(Card("REC") + "/setup.cfg"), other);
  EXPECT_TRUE(Messages.empty());
  // The card went before the write: the system's reason, no "Ok", the window open.
  fs::remove_all(Card("REC"));
  // Yes lets the write go on if it asks about the vanished file, so the failure comes from the
  // file system and not from a refusal.
  Yes = true;
  Form->ButtonWriteClick();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_NE(Messages[0], "Ok");
  EXPECT_NE(Messages[0].find("No such file or directory"), std::string::npos) << Messages[0];
  EXPECT_TRUE(Form->isVisible());
  EXPECT_EQ(Form->GSensorX->value(), 3);
}

TEST_F(SetupWindow, EnterWritesEscapeCloses) {
  D.Touch("media/u/REC/setup.cfg", SetupCfg::DefaultConfig());
  Mount({"REC"});
  Form->show();
  Form->GSensorX->setValue(9);
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // sendEvent delivers to the window at once, with no need for focus or a running event loop.
  QApplication::sendEvent(Form.get(), &esc);
  EXPECT_FALSE(Form->isVisible());
  EXPECT_EQ(ReadFileText(Card("REC") + "/setup.cfg"), SetupCfg::DefaultConfig());
  Form->show();
  // Set again because the window was closed without writing, and the second show starts from the
  // file on the card.
  Form->GSensorX->setValue(9);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(Form.get(), &enter);
  EXPECT_EQ(Messages, (std::vector<std::string>{"Ok"}));
  EXPECT_EQ(ReadFileText(Card("REC") + "/setup.cfg")[8], 9);
}

}  // namespace kamvor

int main(int argc, char** argv) {
  // Both variables are read while QApplication is built, so they must be set before it.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_SCALE_FACTOR", "1");
  QApplication App(argc, argv);
  // The tests compare English captions and messages, so the language is fixed before any of them
  // runs.
  kamvor::InitLanguages("en");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
