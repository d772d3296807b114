#pragma once

#include <memory>

// Keeps the screen lit while the terminal runs: the X screen saver and display power
// saving are suspended (the X server itself lifts that suspension when our connection
// closes, so a crash cannot leave it behind) and, so that `xset q` and the desktop's own
// tools tell the truth, the saver's time-out and DPMS are switched off and put back as
// they were when the terminal ends. The settings found at the first start are kept in a
// property of the root window until they are put back, so a terminal that was killed and
// started again restores the machine's values, not its own zeros. Does nothing where Qt
// does not run on X11 (offscreen tests, Wayland). GUI thread only; build it after the
// application object and destroy it before.
class TKioskScreen {
public:
  TKioskScreen();
  ~TKioskScreen();
  TKioskScreen(const TKioskScreen &) = delete;
  TKioskScreen &operator=(const TKioskScreen &) = delete;

  // True when the display is held lit (an X11 display with the screen-saver extension).
  bool Active() const { return FActive; }

private:
  struct TState;
  std::unique_ptr<TState> FState;
  bool FActive = false;
};
