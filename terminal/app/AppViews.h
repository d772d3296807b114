#pragma once

#include <memory>

#include "ViewFactory.h"

class TDM;
class TDebugForm;
class TKestrovMainForm;
class TLoginForm;
class TSettingForm;

// The real windows, wired to the data module: the login window (owned by the data module),
// the main window and the debug window (owned here, freed before the data module).
class TAppViews final : public TViewFactory {
public:
  explicit TAppViews(TDM &dm);
  ~TAppViews() override;

  std::unique_ptr<TLoginView> CreateLoginView() override;
  TMainView *CreateMainWindows() override;
  void SetShowMainForm(bool show) override;

  TKestrovMainForm *Main() const { return FMain.get(); }
  TSettingForm *Settings() const { return FSettings.get(); }
  void FreeWindows();

private:
  TDM &FDM;
  std::unique_ptr<TSettingForm> FSettings;
  std::unique_ptr<TKestrovMainForm> FMain;
  std::unique_ptr<TDebugForm> FDebug;
};

// The login window's wishes go to the data module: its settings are saved, its connection
// attempt is made.
void WireLoginForm(TLoginForm &form, TDM &dm);
// The settings window's wishes go to the data module: save, then (when a login value
// changed) drop the schedule and log in again, in that order.
void WireSettingForm(TSettingForm &form, TDM &dm);
