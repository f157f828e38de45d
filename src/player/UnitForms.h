// The windows of the program besides the main window. The tool windows come
// with their own work; until then each is a plain empty window, so the start
// order and the globals exist and nothing pretends to work.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "player/UnitFormDetails.h"
#include "recordings/UnitFileManager.h"
#include "tools/UnitFormGPSLog.h"
#include "tools/UnitFormCopy.h"
#include "tools/UnitFormSelectFolder.h"
#include "tools/UnitFormCropping.h"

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
KAMVOR_PLAIN_FORM(TFormSetupDevice, "")
KAMVOR_PLAIN_FORM(TFormWhatsNew, "N_Help_WhatsNew")
#undef KAMVOR_PLAIN_FORM

// Placeholders with the entry points the main window calls; they do nothing
// until their windows are built, and the main window keeps their commands off
// while a window is still a TPlainForm.
class TFormFileProperty : public TPlainForm {
 public:
  TFormFileProperty() : TPlainForm("TFormFileProperty", "") {}
  static void ShowFileProperties(const TFileItem&) {}
};
class TFormGroup : public TPlainForm {
 public:
  TFormGroup() : TPlainForm("TFormGroup", "") {}
  void ShowGrouping(int) {}
};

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
