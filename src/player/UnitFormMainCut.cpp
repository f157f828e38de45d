// The main window's entry to the cutting window.
#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>

#include "foundation/UnitTranslate.h"
#include "player/UnitFormMain.h"
#include "player/UnitForms.h"

namespace kamvor {

void TFormMain::BuildCutItems() {
  // In the timeline's popup after the time items (the File menu has it already).
  if (PopupMenuGraphics && N_File_Save_Video) {
    QAction* before = nullptr;
    for (QAction* a : PopupMenuGraphics->actions())
      if (a->isSeparator()) {
        before = a;
        break;
      }
    PopupMenuGraphics->insertAction(before, N_File_Save_Video);
  }
}

void TFormMain::N_File_Save_VideoClick() {
  if (!Player || !Player->Loaded() || !(MarkB > MarkA)) {
    if (ShowNotice)
      ShowNotice(QString::fromStdString(Translate("Cropping_Info")));
    else
      QMessageBox::information(this, QStringLiteral("Kamvor Viewer"), QString::fromStdString(Translate("Cropping_Info")));
    return;
  }
  std::vector<const TMovingInfo*> tracks;
  for (const auto& t : Player->Tracks) tracks.push_back(t.get());
  // Only a file the window reports as complete is opened: a cancelled or
  // failed cut leaves an older file of that name alone.
  const std::string written = RunCropping(MarkA, MarkB, Player->LoadedItem, tracks);
  if (written.empty()) return;
  OpenFiles({written});
  if (Beep)
    Beep();
  else
    QApplication::beep();
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

}  // namespace kamvor
