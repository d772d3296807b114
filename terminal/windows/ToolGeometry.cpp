/*
 * Computes the tool strip's bounds as plain values: fixed bounds at creation, a layout that
 * centres the four caption buttons and anchors the login and symbol items to the window's right
 * edge, and the next monitor in turn.
 */
#include "ToolGeometry.h"

TToolGeometry InitToolGeometry() {
  TToolGeometry g;
  g.StripHeight = 100;
  g.btnlogo = QRect(54, 24, 98, 50);
  g.lbVer = QRect(155, g.btnlogo.top(), 38, 50);
  g.btnDirectPlay = QRect(277, 23, 100, 32);
  g.btnPointPlayPage = QRect(438, 21, 97, 32);
  g.btnNotify = QRect(596, 22, 98, 32);
  g.btnExit = QRect(770, 21, 106, 32);
  g.btnLoginState = QRect(992, 32, 27, 27);
  g.lblLoginState = QRect(1024, 35, 104, 22);
  g.btnChange = QRect(1174, 42, 26, 25);
  g.btnSetting = QRect(1260, 40, 25, 25);
  return g;
}

TToolGeometry LayoutTools(TToolGeometry g, int stripWidth, int stripHeight, int windowWidth) {
  // 665 is four slots of 95 and three gaps of 95; 190 is one slot and one gap.
  const int t = (stripHeight - 32) / 2;
  // For a strip 1366 wide: (1366 - 665) / 2 = 350, so the buttons go to x 350, 540, 730 and 920.
  int left = (stripWidth - 665) / 2;
  for (QRect *button : {&g.btnDirectPlay, &g.btnPointPlayPage, &g.btnNotify, &g.btnExit}) {
    button->moveTo(left, t);
    left += 190;
  }
  // These items follow the window's width, not the strip's.
  g.lblLoginState.moveTo(windowWidth - 260, t + 6);
  g.btnLoginState.moveTo(g.lblLoginState.left() - 30, t + 4);
  g.btnChange.moveTo(windowWidth - 110, t + 4);
  g.btnSetting.moveTo(windowWidth - 50, t + 4);
  return g;
}

std::optional<int> NextMonitor(int index, int count) {
  if (count <= 0) return std::nullopt;
  const int next = (index + 1) % count;
  // With one monitor, index 0 gives next 0, so there is nowhere to move.
  if (next == index) return std::nullopt;
  return next;
}
