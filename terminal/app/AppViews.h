#pragma once

#include <memory>

#include "ViewFactory.h"

class TDM;
class TDebugForm;
class TKestrovMainForm;
class TLoginForm;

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
  void FreeWindows();

private:
  TDM &FDM;
  std::unique_ptr<TKestrovMainForm> FMain;
  std::unique_ptr<TDebugForm> FDebug;
};

// The login window's wishes go to the data module: its settings are saved, its connection
// attempt is made.
void WireLoginForm(TLoginForm &form, TDM &dm);
