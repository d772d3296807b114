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

  QWidget *Panel1 = nullptr;
  QLabel *btnlogo = nullptr;
  QLabel *lbVer = nullptr;
  TImageButton *btnDirectPlay = nullptr;
  TImageButton *btnPointPlayPage = nullptr;
  TImageButton *btnNotify = nullptr;
  TImageButton *btnExit = nullptr;
  TImageButton *btnLoginState = nullptr;
  QLabel *lblLoginState = nullptr;
  TImageButton *btnChange = nullptr;
  TImageButton *btnSetting = nullptr;
  QWidget *pnlPowerOff = nullptr;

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
};
