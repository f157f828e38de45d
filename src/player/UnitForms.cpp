/*
 * Creates the secondary windows, hands some of them to the main window and later deletes them.
 * CreateToolForms fills the global pointers, and DestroyToolForms deletes in the exact reverse
 * order. FormMain must be set before creation, because with a null FormMain the attach steps are
 * skipped.
 */
#include "player/UnitForms.h"

#include <QShortcut>

#include "foundation/UnitTranslate.h"
#include "player/UnitFormMain.h"
#include "player/UnitDesktop.h"

namespace kamvor {

// Keeps the TitleKey pointer itself, so the text must outlive the window; a string literal does.
TPlainForm::TPlainForm(const char* ObjectName, const char* TitleKey) : QWidget(nullptr, Qt::Window), TitleKey_(TitleKey) {
  setObjectName(ObjectName);
  // Inside the constructor this call reaches TPlainForm's own version, even when a derived class
  // overrides it.
  ApplyLanguage();
  resize(400, 300);
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(esc, &QShortcut::activated, this, &QWidget::close);
}

void TPlainForm::ApplyLanguage() {
  // An empty key selects the fixed title. The key is dereferenced, so it must not be null.
  setWindowTitle(*TitleKey_ ? QString::fromStdString(Translate(TitleKey_)) : QStringLiteral("Kamvor Viewer"));
}

TFormMain* FormMain = nullptr;
TFormFullScreen* FormFullScreen = nullptr;
TFormAbout* FormAbout = nullptr;
TFormAutoUpdate* FormAutoUpdate = nullptr;
TFormGPSLog* FormGPSLog = nullptr;
TFormFileProperty* FormFileProperty = nullptr;
TFormGroup* FormGroup = nullptr;
TFormCopy* FormCopy = nullptr;
TFormCropping* FormCropping = nullptr;
TFormSetupDevice* FormSetupDevice = nullptr;
TFormWhatsNew* FormWhatsNew = nullptr;

void CreateToolForms() {
  FormFullScreen = new TFormFullScreen;
  if (FormMain) FormMain->AttachFullScreen(*FormFullScreen);
  FormAbout = new TFormAbout;
  FormAutoUpdate = new TFormAutoUpdate;
  if (FormMain) FormMain->AttachHelpForms(*FormAbout, *FormAutoUpdate);
  FormDetails = new TFormDetails;
  FormGPSLog = new TFormGPSLog;
  if (FormMain) FormMain->AttachGPSLog(*FormGPSLog);
  FormFileProperty = new TFormFileProperty;
  FormGroup = new TFormGroup;
  if (FormMain) FormMain->AttachGroup(*FormGroup);
  TFormCopy::OpenFileManager = [](const std::string& F) { ShowInExplorer(F); };
  FormCopy = new TFormCopy;
  FormSelectFolder = new TFormSelectFolder;
  FormCropping = new TFormCropping;
  FormSetupDevice = new TFormSetupDevice;
  if (FormMain) FormMain->AttachSetupDevice(*FormSetupDevice);
  FormWhatsNew = new TFormWhatsNew;
}

template <class T>
void Free(T*& F) {
  delete F;
  // The null lets DestroyToolForms run twice, as delete on null does nothing.
  F = nullptr;
}

void DestroyToolForms() {
  Free(FormWhatsNew);
  Free(FormSetupDevice);
  Free(FormCropping);
  Free(FormSelectFolder);
  Free(FormCopy);
  Free(FormGroup);
  Free(FormFileProperty);
  Free(FormGPSLog);
  Free(FormDetails);
  Free(FormAutoUpdate);
  Free(FormAbout);
  Free(FormFullScreen);
}

}  // namespace kamvor
