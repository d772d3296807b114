/*
 * Paints one of three pictures, stretched over the whole button: the pressed slot while held down,
 * the hot slot while hovered and enabled, otherwise the ordinary slot. SetIndices remaps which
 * picture each state uses, and a disabled button is painted at FDisabledOpacity.
 */
#include "ImageButton.h"

#include <QMouseEvent>
#include <QPainter>

TImageButton::TImageButton(QWidget *parent) : QAbstractButton(parent) {
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::NoFocus);
}

void TImageButton::SetPictures(const QPixmap &ordinary, const QPixmap &hot, const QPixmap &pressed) {
  FPictures = {ordinary, hot, pressed};
  update();
}

void TImageButton::SetIndices(int ordinary, int hot, int pressed) {
  // Clamping keeps every index within 0..2, so paintEvent stays inside FPictures; SetIndices(0, 0,
  // 5) shows picture 2 while pressed.
  auto clamp = [](int i) { return i < 0 ? 0 : (i > 2 ? 2 : i); };
  FIndex = {clamp(ordinary), clamp(hot), clamp(pressed)};
  update();
}

int TImageButton::ShownIndex() const {
  if (isDown()) return FIndex[2];
  if (FHot && isEnabled()) return FIndex[1];
  return FIndex[0];
}

// With no ordinary picture the button asks for 32 by 32.
QSize TImageButton::sizeHint() const { return FPictures[0].isNull() ? QSize(32, 32) : FPictures[0].size(); }

void TImageButton::SetDisabledOpacity(qreal opacity) {
  FDisabledOpacity = opacity < 0 ? 0 : (opacity > 1 ? 1 : opacity);
  update();
}

void TImageButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  if (!isEnabled()) painter.setOpacity(FDisabledOpacity);
  const QPixmap &picture = FPictures[static_cast<size_t>(ShownIndex())];
  if (!picture.isNull()) painter.drawPixmap(rect(), picture);
}

void TImageButton::enterEvent(QEnterEvent *event) {
  FHot = true;
  update();
  QAbstractButton::enterEvent(event);
}

void TImageButton::leaveEvent(QEvent *event) {
  FHot = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void TImageButton::mouseReleaseEvent(QMouseEvent *event) {
  // QAbstractButton only reacts to the left button; the strip's "mouse up" handlers
  // answer to any button.
  const bool inside = rect().contains(event->position().toPoint());
  QAbstractButton::mouseReleaseEvent(event);
  if (inside && isEnabled()) emit MouseUp(event->button());
}
