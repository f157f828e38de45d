// The main window's entry to the cutting window.
#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>

#include "foundation/UnitTranslate.h"
#include "player/UnitFormMain.h"
#include "player/UnitForms.h"

namespace kamvor {

void TFormMain::BuildCutItems() {
  N_File_Save_Video = new QAction(QString::fromStdString(Translate("N_File_Save_Video")), this);
  N_File_Save_Video->setObjectName("N_File_Save_Video");
  connect(N_File_Save_Video, &QAction::triggered, this, [this] { N_File_Save_VideoClick(); });
  // In the File menu after the list items, and in the timeline's popup after the time items.
  if (QMenu* file = menuBar()->findChild<QMenu*>("N_File")) {
    // A null `before` makes insertAction append, so a menu without a separator gets the item at
    // its end.
    QAction* before = nullptr;
    for (QAction* a : file->actions())
      if (a->isSeparator()) {
        before = a;
        break;
      }
    file->insertAction(before, N_File_Save_Video);
  }
  if (PopupMenuGraphics) {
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
  // Cutting needs a loaded recording and a B mark strictly after A. Equal marks count as no range
  // and only bring up the notice.
  if (!FormCropping || !Player || !Player->Loaded() || !(MarkB > MarkA)) {
    if (ShowNotice)
      ShowNotice(QString::fromStdString(Translate("Cropping_Info")));
    else
      QMessageBox::information(this, QStringLiteral("Kamvor Viewer"), QString::fromStdString(Translate("Cropping_Info")));
    return;
  }
  FormCropping->StartPos = MarkA;
  FormCropping->FinishPos = MarkB;
  FormCropping->Item = Player->LoadedItem;
  FormCropping->Tracks.clear();
  // These are borrowed pointers to tracks the player owns. They are cleared as soon as the modal
  // window returns, because opening the written file below may load another recording and replace
  // those tracks.
  for (const auto& t : Player->Tracks) FormCropping->Tracks.push_back(t.get());
  FormCropping->RunModal(this);
  FormCropping->Tracks.clear();
  const std::string written = FormCropping->WrittenFile();
  // An empty name means there is no new file, so the list, the selection and the window stay as
  // they are.
  if (written.empty()) return;
  OpenFiles({written});
  QApplication::beep();
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

}  // namespace kamvor
