#pragma once

#include "FrmMains.h"

// The main window with its components and frames opened to the tests: a test-only
// subclass, so the program itself keeps them to the window.
class TMainFormProbe : public TKestrovMainForm {
public:
  using TKestrovMainForm::TKestrovMainForm;

  using TKestrovMainForm::imgMain;
  using TKestrovMainForm::pnlBody;
  using TKestrovMainForm::pnlDirectPlayer;
  using TKestrovMainForm::pnlDown;
  using TKestrovMainForm::pnlMainImg;
  using TKestrovMainForm::pnlNotifyPage;
  using TKestrovMainForm::pnlPointPlayer;
  using TKestrovMainForm::pnlPointPlayPage;
  using TKestrovMainForm::tmrHideLoginState;
  using TKestrovMainForm::tmrHidePnlTools;
  using TKestrovMainForm::tmrHideSelf;
  using TKestrovMainForm::tmrTimerOutHide;
  using TKestrovMainForm::tmrClose;
  using TKestrovMainForm::CoolTrayIcon1;

  using TKestrovMainForm::FrameDirectPlayer1;
  using TKestrovMainForm::FrameNotifyPage1;
  using TKestrovMainForm::FramePointPlayer1;
  using TKestrovMainForm::FramePointPlayPage1;
};
