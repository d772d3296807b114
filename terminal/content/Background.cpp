/*
 * Sets the palette's Window colour and turns on auto-fill, so Qt paints that colour.
 */
#include "Background.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

void SetBackground(QWidget *widget, const QColor &colour) {
  QPalette pal = widget->palette();
  pal.setColor(QPalette::Window, colour);
  widget->setPalette(pal);
  widget->setAutoFillBackground(true);
}
