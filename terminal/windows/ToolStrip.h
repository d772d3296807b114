#pragma once

#include <QLabel>
#include <QWidget>

#include "ToolGeometry.h"

class TImageButton;

// The main window's tool strip (pnlDown): white, bold, 100 px high, laid over the bottom
// of the content. It owns its controls, their pictures and their geometry; what the
// buttons do, and when the strip shows or hides, is the main window's business.
// GUI thread only.
class TToolStrip : public QWidget {
  Q_OBJECT
public:
  explicit TToolStrip(QWidget *parent);

  // The fixed bounds of creation (InitToolGeometry), then the layout for the strip's
  // size and the width of the window it lies in (LayoutTools).
  void InitToolGeometry();
  void LayoutTools();

  // The strip's controls; the strip owns them and the main window acts on them.
  QWidget *Panel1() const { return FPanel1; }
  QLabel *btnlogo() const { return FBtnLogo; }
  QLabel *lbVer() const { return FLbVer; }
  TImageButton *btnDirectPlay() const { return FBtnDirectPlay; }
  TImageButton *btnPointPlayPage() const { return FBtnPointPlayPage; }
  TImageButton *btnNotify() const { return FBtnNotify; }
  TImageButton *btnExit() const { return FBtnExit; }
  TImageButton *btnLoginState() const { return FBtnLoginState; }
  QLabel *lblLoginState() const { return FLblLoginState; }
  TImageButton *btnChange() const { return FBtnChange; }
  TImageButton *btnSetting() const { return FBtnSetting; }
  QWidget *pnlPowerOff() const { return FPnlPowerOff; }

signals:
  // lbVer or btnlogo was double-clicked.
  void DebugWindowAsked();
  // "Power Off" was chosen in the right-click menu of pnlPowerOff.
  void PowerOffChosen();

protected:
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void ApplyToolGeometry();

  TToolGeometry FGeometry;
  QWidget *FPanel1 = nullptr;
  QLabel *FBtnLogo = nullptr;
  QLabel *FLbVer = nullptr;
  TImageButton *FBtnDirectPlay = nullptr;
  TImageButton *FBtnPointPlayPage = nullptr;
  TImageButton *FBtnNotify = nullptr;
  TImageButton *FBtnExit = nullptr;
  TImageButton *FBtnLoginState = nullptr;
  QLabel *FLblLoginState = nullptr;
  TImageButton *FBtnChange = nullptr;
  TImageButton *FBtnSetting = nullptr;
  QWidget *FPnlPowerOff = nullptr;
};
