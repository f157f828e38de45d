// The file property window offscreen: the grid from the rows, Copy All read
// back from the clipboard byte for byte (an edited cell included), Ctrl+C of
// a selection, and windows that free themselves when closed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include <cmath>

#include "foundation/UnitTranslate.h"
#include "tools/UnitFormFileProperty.h"

namespace kamvor {
namespace {

constexpr double kSec = 1.0 / 86400;
// Serves as the recording's start and as the zero of Pinned, which is why the last row of the grid
// reads "D+0".
const TDateTime kT = EncodeDateTime(2024, 5, 6, 10, 0, 0);

// Replaces the date format by whole seconds since kT, so the expected text does not depend on
// locale or time zone. Rounding is needed because a time is a fraction of a day and seldom gives
// an exact second.
TTrackTextFormat Pinned() {
  TTrackTextFormat f;
  f.DateTimeText = [](TDateTime T) { return "D+" + std::to_string(std::llround((T - kT) * 86400)); };
  return f;
}

// One recording with a GPS file: 12 rows.
TFileItem Recording() {
  // The values are chosen for their texts: 1048576 bytes give "1.0 Mb" and 60000 ms give
  // "0:01:00.000". The same data serves as the only part and as the summary.
  TFileItemSubitem p;
  p.Video.FileName = "/card/FILE0012.MOV";
  p.Video.Name = "FILE0012";
  p.Video.Size = 1048576;
  p.Video.Width = 640;
  p.Video.Height = 480;
  p.Video.Duration = 60000;
  p.Video.DurationKind = TDurationKind::Exact;
  p.Meta.FileName = "/card/FILE0012.dat";
  p.Meta.GpsPoints = 60;
  p.Meta.GsensorPoints = 600;
  p.Meta.Started = kT;
  TFileItem i;
  i.Files = std::make_shared<TFileItemParts>(1, p);
  i.Summary = p;
  i.DurationText = "1:00";
  return i;
}

std::string Clipboard() { return QGuiApplication::clipboard()->text().toStdString(); }

}  // namespace

TEST(FilePropertyWindow, CopyAllIsTheGridByteForByte) {
  QPointer<TFormFileProperty> f = TFormFileProperty::ShowFileProperties(Recording(), Pinned());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->windowTitle().toStdString(), "Property FILE0012");
  EXPECT_EQ(f->ButtonCopy->text().toStdString(), "Copy All to Clipboard");
  EXPECT_EQ(f->parentWidget(), nullptr);  // its own task-bar entry
  ASSERT_EQ(f->StringGrid->rowCount(), 12);
  // Row 3 is the file name below "Video". Changing the cell and not the item shows that the copy
  // is read from the grid.
  f->StringGrid->item(3, 1)->setText("edited by hand");
  f->ButtonCopy->click();
  const std::string expected =
      "Name\tFILE0012\r\n"
      "Duration\t1:00\r\n"
      "Video\t\r\n"
      "    File\tedited by hand\r\n"
      "    Picture Size\t640x480\r\n"
      "    Size\t1048576 bytes   (1.0 Mb)\r\n"
      "    Play Length\t0:01:00.000\r\n"
      "Meta Info\t\r\n"
      "    File\t/card/FILE0012.dat\r\n"
      "    GPS Points\t60\r\n"
      "    G-Sensor Points\t600\r\n"
      "    Started\tD+0\r\n";
  EXPECT_EQ(Clipboard(), expected);
  // The first column fits the widest caption.
  EXPECT_GE(f->StringGrid->columnWidth(0),
            std::lround(f->StringGrid->fontMetrics().horizontalAdvance("    G-Sensor Points") * 1.1) + 4);
  f->close();
}

TEST(FilePropertyWindow, CtrlCCopiesTheSelection) {
  QPointer<TFormFileProperty> f = TFormFileProperty::ShowFileProperties(Recording(), Pinned());
  // Rows 0 and 1 with both columns, which gives two lines of text, each closed by CRLF like the
  // lines of Copy All.
  f->StringGrid->setRangeSelected(QTableWidgetSelectionRange(0, 0, 1, 1), true);
  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
  QApplication::sendEvent(f->StringGrid, &copy);
  EXPECT_EQ(Clipboard(), "Name\tFILE0012\r\nDuration\t1:00\r\n");
  f->close();
}

TEST(FilePropertyWindow, EachWindowFreesItself) {
  QPointer<TFormFileProperty> a = TFormFileProperty::ShowFileProperties(Recording(), Pinned());
  QPointer<TFormFileProperty> b = TFormFileProperty::ShowFileProperties(Recording(), Pinned());
  ASSERT_TRUE(a && b);
  a->close();
  // close only posts the deletion. No event loop runs in the test, so the posted deletions are
  // delivered by hand before the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(a.isNull());
  ASSERT_FALSE(b.isNull());
  EXPECT_TRUE(b->isVisible());
  // Escape must lead to the same end as close, deletion included.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(b.data(), &esc);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(b.isNull());
  // The auto-created instance is never shown and never frees itself.
  TFormFileProperty plain;
  // This window lives on the stack, where deletion on close would free memory that was never
  // allocated with new.
  EXPECT_FALSE(plain.testAttribute(Qt::WA_DeleteOnClose));
}

}  // namespace kamvor

int main(int argc, char** argv) {
  // Both variables are read when QApplication is created, so they must be set before it. A scale
  // factor of 1 keeps pixel widths the same on every display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_SCALE_FACTOR", "1");
  QApplication App(argc, argv);
  kamvor::InitLanguages("en");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
