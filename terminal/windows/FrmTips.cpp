/*
 * Shows a black tip strip as a tool window that does not take focus, at 200/255 opacity. The
 * constructor applies the design layout. ShowTipText sets the text, shows the strip and restarts a
 * four-second timer that hides it. Each show asked for by the program lays the strip over the top
 * 70 pixels of the main form, and resizeEvent keeps the close mark at the right edge. Hovering the
 * mark turns it red, and a left release on it hides the strip.
 */
#include "FrmTips.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

TTipForm::TTipForm(QWidget *mainForm)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), FMainForm(mainForm) {
  setWindowTitle(QStringLiteral("TipForm"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);

  lbTip = new QLabel(this);
  lbClose = new QLabel(QStringLiteral(" X "), this);
  lbClose->setCursor(Qt::PointingHandCursor);
  lbClose->installEventFilter(this);
  lbTitle = new QLabel(QStringLiteral("提示"), this);

  tmrAutoHide = new QTimer(this);
  connect(tmrAutoHide, &QTimer::timeout, this, &TTipForm::tmrAutoHideTimer);

  ResetLayout();
  setWindowOpacity(200.0 / 255.0);
  tmrAutoHide->setInterval(kAutoHideMs);
  // The timer runs only after ShowTipText starts it.
  tmrAutoHide->stop();
}

void TTipForm::ResetLayout() {
  QFont windowFont = font();
  windowFont.setPixelSize(11);
  setFont(windowFont);
  setGeometry(820, 449, 360, 80);

  // The text's top comes from the label's height at the window's font, before its own
  // font is set, as the strip was designed.
  lbTip->adjustSize();
  // tipTop comes from the label's height at the 11-pixel window font, measured before the 21-pixel
  // font is set.
  const int tipTop = (80 - lbTip->height()) / 2;
  QFont tipFont = windowFont;
  tipFont.setPixelSize(21);
  lbTip->setFont(tipFont);
  QPalette tipPal = lbTip->palette();
  tipPal.setColor(QPalette::WindowText, QColor(247, 178, 47));
  lbTip->setPalette(tipPal);
  lbTip->setGeometry(48, tipTop, 220, lbTip->sizeHint().height());

  QFont closeFont = windowFont;
  closeFont.setPixelSize(20);
  lbClose->setFont(closeFont);
  lbClose->setGeometry(326, 13, 20, 21);
  SetCloseColor(Qt::white);
  // 360 - (326 + 20) gives a gap of 14 pixels, which resizeEvent keeps from then on.
  FCloseRightGap = width() - (326 + 20);

  QFont titleFont = windowFont;
  titleFont.setPixelSize(16);
  lbTitle->setFont(titleFont);
  lbTitle->setGeometry(10, 5, 32, 21);
  // The title label is created and styled but stays hidden.
  lbTitle->hide();
}

void TTipForm::SetCloseColor(const QColor &color) {
  QPalette pal = lbClose->palette();
  pal.setColor(QPalette::WindowText, color);
  lbClose->setPalette(pal);
}

void TTipForm::ShowTipText(const QString &text) {
  lbTip->setText(text);
  // The label grows with its text, from its left edge.
  lbTip->resize(qMax(220, lbTip->sizeHint().width()), lbTip->sizeHint().height());
  show();
  // Stopping first makes a tip shown while another is still up get the full four seconds again.
  tmrAutoHide->stop();
  tmrAutoHide->start(kAutoHideMs);
}

void TTipForm::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, such as a restore, so only a show asked
  // for by the program places the strip again.
  if (!event->spontaneous()) FormShow();
}

void TTipForm::FormShow() {
  if (!FMainForm) {
    resize(width(), 70);
    return;
  }
  const QRect main = FMainForm->geometry();
  const int w = main.width();
  // Because w equals the main form's width, the strip's left edge is main.left() and it spans the
  // whole width; over a 1920-wide main form the tip text moves to x 860.
  setGeometry(main.left() + main.width() - w, main.top(), w, 70);
  lbTip->move((main.width() - 200) / 2, lbTip->y());
}

void TTipForm::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The close mark is anchored to the top and right edges.
  lbClose->move(width() - FCloseRightGap - lbClose->width(), lbClose->y());
}

bool TTipForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched == lbClose) {
    switch (event->type()) {
    case QEvent::Enter: lbCloseMouseEnter(); break;
    case QEvent::Leave: lbCloseMouseLeave(); break;
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) lbCloseClick();
      break;
    default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TTipForm::lbCloseClick() { hide(); }
void TTipForm::lbCloseMouseEnter() { SetCloseColor(QColor(255, 0, 0)); }
void TTipForm::lbCloseMouseLeave() { SetCloseColor(Qt::white); }

void TTipForm::tmrAutoHideTimer() {
  tmrAutoHide->stop();
  hide();
}
