#pragma once

#include <optional>

#include <QRect>

// Bounds of the tool strip's items, in pixels relative to the strip (pnlDown). Pure
// functions, so the layout rules are tested without a window.
struct TToolGeometry {
  int StripHeight = 100; // pnlDown
  QRect btnlogo;
  QRect lbVer;
  QRect btnDirectPlay;
  QRect btnPointPlayPage;
  QRect btnNotify;
  QRect btnExit;
  QRect btnLoginState;
  QRect lblLoginState;
  QRect btnChange;
  QRect btnSetting;
  // pnlPowerOff is anchored 3 px from the strip's right edge and 10 px from its top.
  static constexpr int kPowerOffSizePx = 23;
  static constexpr int kPowerOffRightPx = 3;
  static constexpr int kPowerOffTopPx = 10;
};

// The fixed bounds given at creation.
TToolGeometry InitToolGeometry();

// Moves the buttons for a strip of stripWidth x stripHeight in a window windowWidth wide.
// Sizes are kept; only positions change. Divisions truncate toward zero, also for strips
// narrower than the button row.
TToolGeometry LayoutTools(TToolGeometry g, int stripWidth, int stripHeight, int windowWidth);

// The monitor that btnChange moves to: (index + 1) mod count, or none when that is the
// monitor already covered (one monitor) or there is no monitor at all.
std::optional<int> NextMonitor(int index, int count);
