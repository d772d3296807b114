#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

// The tip strip: a borderless, half-transparent black strip laid over the top 70 pixels
// of the main window for four seconds. Only the main window shows tips; it creates one
// TTipForm without a parent on its first tip and keeps it. GUI thread only.
class TTipForm : public QWidget {
  Q_OBJECT
public:
  static constexpr int kAutoHideMs = 4000;

  // mainForm: the window the strip lays itself over (FMainForm); may be set later.
  explicit TTipForm(QWidget *mainForm = nullptr);

  void SetMainForm(QWidget *mainForm) { FMainForm = mainForm; }
  QWidget *MainForm() const { return FMainForm; }

  // Shows the text and restarts the four seconds from now. The strip is placed over the
  // main window only when it goes from hidden to shown.
  void ShowTipText(const QString &text);

  // Handlers, public so that tests can drive them.
  void lbCloseClick();
  void lbCloseMouseEnter();
  void lbCloseMouseLeave();
  void tmrAutoHideTimer();

  QLabel *lbTip = nullptr;
  QLabel *lbClose = nullptr;
  QLabel *lbTitle = nullptr;
  QTimer *tmrAutoHide = nullptr;

protected:
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void ResetLayout();
  void FormShow();
  void SetCloseColor(const QColor &color);

  QPointer<QWidget> FMainForm;
  int FCloseRightGap = 0; // distance of lbClose from the right edge (anchored right)
};
