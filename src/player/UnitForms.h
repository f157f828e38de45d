// The windows of the program besides the main window. The tool windows come
// with their own work; until then each is a plain empty window, so the start
// order and the globals exist and nothing pretends to work.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "player/UnitFormDetails.h"
#include "player/UnitFormFullScreen.h"
#include "recordings/UnitFileManager.h"
#include "tools/UnitFormGPSLog.h"
#include "tools/UnitFormCopy.h"
#include "tools/UnitFormSelectFolder.h"
#include "tools/UnitFormAbout.h"
#include "tools/UnitFormAutoUpdate.h"
#include "tools/UnitFormWhatsNew.h"
#include "tools/UnitFormCropping.h"
#include "tools/UnitFormFileProperty.h"
#include "tools/UnitFormGroup.h"
#include "tools/UnitFormSetupDevice.h"

namespace kamvor {

// Esc closes it, as it closes every window of the program but the main one.
class TPlainForm : public QWidget {
 public:
  TPlainForm(const char* ObjectName, const char* TitleKey);
  // The title in the current language.
  virtual void ApplyLanguage();

 private:
  const char* TitleKey_;
};

#define KAMVOR_PLAIN_FORM(Class, TitleKey)                         \
  class Class : public TPlainForm {                                \
   public:                                                         \
    Class() : TPlainForm(#Class, TitleKey) {}                      \
  };
#undef KAMVOR_PLAIN_FORM

class TFormMain;
extern TFormMain* FormMain;
extern TFormFullScreen* FormFullScreen;
extern TFormAbout* FormAbout;
extern TFormAutoUpdate* FormAutoUpdate;
extern TFormGPSLog* FormGPSLog;
extern TFormFileProperty* FormFileProperty;
extern TFormGroup* FormGroup;
extern TFormCopy* FormCopy;
extern TFormSelectFolder* FormSelectFolder;
extern TFormCropping* FormCropping;
extern TFormSetupDevice* FormSetupDevice;
extern TFormWhatsNew* FormWhatsNew;

// Creates the twelve windows after the main window, in the program's order.
void CreateToolForms();
void DestroyToolForms();

}  // namespace kamvor
