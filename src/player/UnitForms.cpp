#include "player/UnitForms.h"

#include "foundation/UnitTranslate.h"
#include "player/UnitFormMain.h"
#include "player/UnitDesktop.h"

namespace kamvor {

TPlainForm::TPlainForm(const char* ObjectName, const char* TitleKey) : QWidget(nullptr, Qt::Window) {
  setObjectName(ObjectName);
  setWindowTitle(*TitleKey ? QString::fromStdString(Translate(TitleKey)) : QStringLiteral("Kamvor Viewer"));
  resize(400, 300);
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
  FormAbout = new TFormAbout;
  FormAutoUpdate = new TFormAutoUpdate;
  FormDetails = new TFormDetails;
  FormGPSLog = new TFormGPSLog;
  if (FormMain) FormMain->AttachGPSLog(*FormGPSLog);
  FormFileProperty = new TFormFileProperty;
  FormGroup = new TFormGroup;
  TFormCopy::OpenFileManager = [](const std::string& F) { ShowInExplorer(F); };
  FormCopy = new TFormCopy;
  FormSelectFolder = new TFormSelectFolder;
  FormCropping = new TFormCropping;
  FormSetupDevice = new TFormSetupDevice;
  FormWhatsNew = new TFormWhatsNew;
}

template <class T>
void Free(T*& F) {
  delete F;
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
