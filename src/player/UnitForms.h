// The windows of the program besides the main window. The tool windows come
// with their own work; until then each is a plain empty window, so the start
// order and the globals exist and nothing pretends to work.
#pragma once

#include <QWidget>

#include "player/UnitFormDetails.h"
#include "tools/UnitFormGPSLog.h"
#include "tools/UnitFormCopy.h"
#include "tools/UnitFormSelectFolder.h"

namespace kamvor {

class TPlainForm : public QWidget {
 public:
  TPlainForm(const char* ObjectName, const char* TitleKey);
};

#define KAMVOR_PLAIN_FORM(Class, TitleKey)                         \
  class Class : public TPlainForm {                                \
   public:                                                         \
    Class() : TPlainForm(#Class, TitleKey) {}                      \
  };
KAMVOR_PLAIN_FORM(TFormFullScreen, "")
KAMVOR_PLAIN_FORM(TFormAbout, "N_Help_About")
KAMVOR_PLAIN_FORM(TFormAutoUpdate, "")
KAMVOR_PLAIN_FORM(TFormFileProperty, "")
KAMVOR_PLAIN_FORM(TFormGroup, "")
KAMVOR_PLAIN_FORM(TFormCropping, "")
KAMVOR_PLAIN_FORM(TFormSetupDevice, "")
KAMVOR_PLAIN_FORM(TFormWhatsNew, "N_Help_WhatsNew")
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
