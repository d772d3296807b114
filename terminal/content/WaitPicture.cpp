/*
 * Draws the players' waiting picture with QPainter into an RGB image, and builds the hidden white
 * error panel that shows it through a label. NewWaitPanel draws the picture once at the default
 * 1280x720 size, and the label stretches it to whatever size the caller later gives it.
 */
#include "WaitPicture.h"

#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QWidget>

#include <algorithm>

QImage WaitForSignalPicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(0x3a, 0x3a, 0x3a));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // The hourglass sits a little above the middle, 42% of the way down, and scales with the image
  // height: at 1280x720, cy is 302.4, h is 129.6 and w is 77.76.
  const double cx = width / 2.0;
  const double cy = height * 0.42;
  const double h = height * 0.18; // hourglass height
  const double w = h * 0.6;
  const QColor frame(0xd0, 0xd0, 0xd0);
  const QColor sand(0xe0, 0xb0, 0x40);
  painter.setPen(QPen(frame, h * 0.04));
  painter.setBrush(Qt::NoBrush);
  // Both triangles meet at the centre point, which appears twice so that one closed polygon
  // outlines both halves of the glass.
  const QPolygonF glass{QPointF(cx - w / 2, cy - h / 2), QPointF(cx + w / 2, cy - h / 2), QPointF(cx, cy),
                        QPointF(cx + w / 2, cy + h / 2), QPointF(cx - w / 2, cy + h / 2), QPointF(cx, cy)};
  painter.drawPolygon(glass);
  painter.setPen(Qt::NoPen);
  painter.setBrush(sand);
  painter.drawPolygon(QPolygonF{QPointF(cx - w / 4, cy - h / 4), QPointF(cx + w / 4, cy - h / 4), QPointF(cx, cy)});
  painter.drawPolygon(
      QPolygonF{QPointF(cx, cy + h / 4), QPointF(cx + w / 2.2, cy + h / 2.1), QPointF(cx - w / 2.2, cy + h / 2.1)});
  // When this family is not installed, Qt's font matching substitutes another family for the
  // caption.
  QFont font(QStringLiteral("微软雅黑"));
  // The text size follows the height with a floor of 12: a height of 720 gives 40 pixels, and a
  // height of 180 gives 10, which is raised to 12.
  font.setPixelSize(std::max(12, height / 18));
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(0, cy + h * 0.7, width, height / 8.0), Qt::AlignHCenter | Qt::AlignTop,
                   QStringLiteral("等待信号中..."));
  return image;
}

QWidget *NewWaitPanel(QWidget *parent, QLabel *&picture) {
  auto *panel = new QWidget(parent);
  QPalette white = panel->palette();
  white.setColor(QPalette::Window, Qt::white);
  panel->setPalette(white);
  panel->setAutoFillBackground(true);
  picture = new QLabel(panel);
  picture->setScaledContents(true);
  picture->setPixmap(QPixmap::fromImage(WaitForSignalPicture()));
  panel->hide();
  return panel;
}
