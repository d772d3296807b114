/*
 * Creates the terminal's real windows and connects their request signals to the data module's
 * slots. The login view goes to its caller. The main, settings and debug windows stay owned here
 * until FreeWindows, and the main window gets only raw pointers to the other two.
 */
#include "AppViews.h"

#include "DMs.h"
#include "FrmDebug.h"
#include "FrmLogins.h"
#include "FrmMains.h"
#include "FrmSettings.h"
#include "FrmTips.h"

TAppViews::TAppViews(TDM &dm) : FDM(dm) {}

TAppViews::~TAppViews() = default;

std::unique_ptr<TLoginView> TAppViews::CreateLoginView() {
  auto form = std::make_unique<TLoginForm>(FDM.Params());
  WireLoginForm(*form, FDM);
  return form;
}

TMainView *TAppViews::CreateMainWindows() {
  // A second call replaces the earlier windows, and assigning to the unique pointers destroys the
  // old ones.
  FMain = std::make_unique<TKestrovMainForm>(FDM.Params(), *FDM.Log(), FDM.TaskList(), FDM.ProgramFolder());
  // The main window's creation makes the settings window; the windows library may not see
  // the data module, so it is made and wired here and handed over.
  FSettings = std::make_unique<TSettingForm>(FDM.Params());
  WireSettingForm(*FSettings, FDM);
  FMain->SetSettingForm(FSettings.get());
  FMain->SetLoginView(FDM.LoginView());
  FDebug = std::make_unique<TDebugForm>(FDM.Log());
  FMain->SetDebugForm(FDebug.get());
  return FMain.get();
}

void TAppViews::SetShowMainForm(bool show) {
  if (FMain) FMain->SetShowMainForm(show);
}

void TAppViews::FreeWindows() {
  FDebug.reset();
  // The main window keeps a pointer to the settings window, so it is destroyed before that window.
  // Resetting an empty pointer does nothing, so a second call changes nothing.
  FMain.reset();
  FSettings.reset();
}

void WireLoginForm(TLoginForm &form, TDM &dm) {
  QObject::connect(&form, &TLoginForm::SaveSettingsRequested, &dm, &TDM::SaveSettings);
  QObject::connect(&form, &TLoginForm::ConnectRequested, &dm, &TDM::ConnectTo);
}

void WireSettingForm(TSettingForm &form, TDM &dm) {
  QObject::connect(&form, &TSettingForm::SaveSettingsRequested, &dm, &TDM::SaveSettings);
  QObject::connect(&form, &TSettingForm::ResetScheduleRequested, &dm, &TDM::ResetSchedule);
  QObject::connect(&form, &TSettingForm::ReloginRequested, &dm, &TDM::Relogin);
}
