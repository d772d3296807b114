#pragma once

#include <memory>

class TLoginView;
class TMainView;

// How the data module brings the windows into being during its creation. The program's
// entry implements it with the real windows (which it wires to the data module); tests of
// the data module use fakes. Called after the settings, log and task list exist.
class TViewFactory {
public:
  virtual ~TViewFactory() = default;

  // The login window; the data module owns it and frees it last in its destruction.
  virtual std::unique_ptr<TLoginView> CreateLoginView() = 0;
  // The main window, then the debug window. They belong to the application (the factory),
  // which frees them before the data module; the returned face stays valid until then.
  virtual TMainView *CreateMainWindows() = 0;
  // The application's show-main-form switch: false keeps the main window hidden when the
  // message loop starts.
  virtual void SetShowMainForm(bool show) = 0;
};
