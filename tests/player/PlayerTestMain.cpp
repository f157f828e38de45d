// One QApplication for the drawing tests, with the palette colours and the
// locale pinned so that pictures do not depend on the machine.
#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include "InstrumentScenes.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_SCALE_FACTOR", "1");
  QApplication App(argc, argv);
  kamvor::test::PinDrawingEnvironment();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
