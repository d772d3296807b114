/*
 * Draws the main window's pictures in code with QPainter: the three-state tool-strip buttons, two
 * square symbol buttons, the login tick, the logo, the application icon and the built-in main
 * picture. The button functions take a state (0 ordinary, 1 under the mouse, 2 pressed) and read
 * their colours from StateColours, so calling one with 0, 1 and 2 yields the strip a TImageButton
 * switches between. Every shape is placed as a fraction of the requested size, so the pictures
 * scale with it. Each call paints a new picture: a transparent pixmap, or for the main picture an
 * opaque RGB32 image.
 */
#include "MainPictures.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace MainPictures {
namespace {

// Shared colours: kBlue draws the hot outline and foreground and fills the pressed background,
// kDarkBlue outlines the pressed state and ends the logo gradient, kGrey is the ordinary
// foreground.
const QColor kBlue(51, 136, 255);
const QColor kDarkBlue(22, 86, 190);
const QColor kGrey(96, 96, 96);

// The size is set in pixels rather than points, so the text height follows the picture's pixels
// and not the screen's DPI.
QFont UiFont(int pixelSize, bool bold = true) {
  QFont font(QStringLiteral("微软雅黑"));
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

// A new QPixmap's contents are undefined; the transparent fill keeps the areas outside rounded
// corners and discs clear.
QPixmap Blank(QSize size) {
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// Draws the symbol inside r with a 2 px pen in colour; save/restore keeps this pen and the empty
// brush from reaching the caption drawn after it.
void DrawGlyph(QPainter &p, TGlyph glyph, const QRectF &r, const QColor &colour) {
  p.save();
  p.setPen(QPen(colour, 2));
  p.setBrush(Qt::NoBrush);
  switch (glyph) {
  case TGlyph::Live: { // a screen with a play mark
    p.drawRoundedRect(r.adjusted(0, 2, 0, -2), 3, 3);
    QPainterPath tri;
    const QPointF c = r.center();
    tri.moveTo(c.x() - 3, c.y() - 5);
    tri.lineTo(c.x() + 5, c.y());
    tri.lineTo(c.x() - 3, c.y() + 5);
    tri.closeSubpath();
    p.fillPath(tri, colour);
    break;
  }
  case TGlyph::Catalogue: { // a list
    for (int i = 0; i < 3; ++i) {
      // Three rows at top + 3, the middle and bottom - 3: for a height of 16 that is top + 3, top
      // + 8 and top + 13.
      const qreal y = r.top() + 3 + i * (r.height() - 6) / 2;
      p.drawEllipse(QPointF(r.left() + 2, y), 1.5, 1.5);
      p.drawLine(QPointF(r.left() + 6, y), QPointF(r.right(), y));
    }
    break;
  }
  case TGlyph::Notice: { // a page with lines
    const QRectF page = r.adjusted(2, 0, -2, 0);
    p.drawRect(page);
    for (int i = 1; i <= 3; ++i) {
      // Lines at 1/4, 1/2 and 3/4 of the page height.
      const qreal y = page.top() + i * page.height() / 4;
      p.drawLine(QPointF(page.left() + 3, y), QPointF(page.right() - 3, y));
    }
    break;
  }
  case TGlyph::Exit: { // a power mark
    const QRectF ring = r.adjusted(1, 1, -1, -1);
    // Qt arc angles are in 1/16 degree: the arc starts at 120° and sweeps 300°, leaving a 60° gap
    // at the top through which the vertical stroke runs.
    p.drawArc(ring, 120 * 16, 300 * 16);
    p.drawLine(QPointF(ring.center().x(), ring.top() - 1), QPointF(ring.center().x(), ring.center().y()));
    break;
  }
  }
  p.restore();
}

// Colours of the three states: background, outline, foreground.
struct TStateColours {
  QColor Back, Line, Fore;
};

// Any state other than 1 or 2 gets the ordinary colours.
TStateColours StateColours(int state) {
  switch (state) {
  case 1: return {QColor(232, 241, 255), kBlue, kBlue};
  case 2: return {kBlue, kDarkBlue, Qt::white};
  default: return {Qt::white, QColor(210, 210, 210), kGrey};
  }
}

} // namespace

// A pill whose corner radius is half the height, a glyph square of half the height at 18 % of the
// width, and the caption after it. For 100 x 32: glyph 16 x 16 at (18, 8), text from x 40 and 56
// wide, font 16 px.
QPixmap ToolButton(const QString &caption, TGlyph glyph, int state, QSize size) {
  QPixmap pixmap = Blank(size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const TStateColours c = StateColours(state);
  // The half-pixel inset puts the 1 px outline on whole pixels, so it is neither blurred across
  // two pixels nor cut off at the pixmap's edges.
  const QRectF frame = QRectF(pixmap.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(c.Line, 1));
  p.setBrush(c.Back);
  p.drawRoundedRect(frame, size.height() / 2.0, size.height() / 2.0);
  const qreal glyphSize = size.height() * 0.5;
  const QRectF glyphRect(size.width() * 0.18, (size.height() - glyphSize) / 2, glyphSize, glyphSize);
  DrawGlyph(p, glyph, glyphRect, c.Fore);
  p.setPen(c.Fore);
  p.setFont(UiFont(size.height() / 2));
  const QRectF textRect(glyphRect.right() + 6, 0, size.width() - glyphRect.right() - 10, size.height());
  p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, caption);
  return pixmap;
}

// Two overlapping outlined rectangles, the second shifted by 0.30 of the width and 0.22 of the
// height; for 26 x 25 the first is at (3.64, 5.5) and 10.92 x 8.5.
QPixmap ChangeScreen(int state, QSize size) {
  QPixmap pixmap = Blank(size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const TStateColours c = StateColours(state);
  p.setPen(QPen(c.Line, 1));
  p.setBrush(c.Back);
  p.drawRoundedRect(QRectF(pixmap.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  const qreal w = size.width(), h = size.height();
  p.setPen(QPen(c.Fore, 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(w * 0.14, h * 0.22, w * 0.42, h * 0.34));
  p.drawRect(QRectF(w * 0.44, h * 0.44, w * 0.42, h * 0.34));
  return pixmap;
}

// A gear: eight spokes 45° apart from radius inner to outer, then a circle of radius inner. Both
// radii come from the width only; for 25 px wide, inner 5 and outer 8.5.
QPixmap Setting(int state, QSize size) {
  QPixmap pixmap = Blank(size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const TStateColours c = StateColours(state);
  p.setPen(QPen(c.Line, 1));
  p.setBrush(c.Back);
  p.drawRoundedRect(QRectF(pixmap.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  const QPointF centre(size.width() / 2.0, size.height() / 2.0);
  const qreal outer = size.width() * 0.34, inner = size.width() * 0.2;
  p.setPen(QPen(c.Fore, 2.2, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 8; ++i) {
    p.save();
    // Moving the origin to the centre and then rotating lets every spoke be drawn along the same y
    // axis; restore undoes the transform before the next spoke.
    p.translate(centre);
    p.rotate(i * 45);
    p.drawLine(QPointF(0, inner), QPointF(0, outer));
    p.restore();
  }
  p.setPen(QPen(c.Fore, 1.8));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(centre, inner, inner);
  return pixmap;
}

// A green disc inset 1 px with a white tick whose three points are fractions of that disc's
// bounds.
QPixmap LoginState(QSize size) {
  QPixmap pixmap = Blank(size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(pixmap.rect()).adjusted(1, 1, -1, -1);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(46, 170, 90));
  p.drawEllipse(r);
  p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath tick;
  tick.moveTo(r.left() + r.width() * 0.27, r.top() + r.height() * 0.52);
  tick.lineTo(r.left() + r.width() * 0.44, r.top() + r.height() * 0.68);
  tick.lineTo(r.left() + r.width() * 0.74, r.top() + r.height() * 0.34);
  p.drawPath(tick);
  return pixmap;
}

// For 98 x 50: the badge is a 38 x 38 square at (2, 6) with a 23 px letter, and the name's box
// starts at x 44 and is 52 wide.
QPixmap Logo(QSize size) {
  QPixmap pixmap = Blank(size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // A kestrel's wing over a "K", then the name.
  const qreal h = size.height();
  const QRectF badge(2, h * 0.12, h * 0.76, h * 0.76);
  QLinearGradient grad(badge.topLeft(), badge.bottomRight());
  grad.setColorAt(0, kBlue);
  grad.setColorAt(1, kDarkBlue);
  p.setPen(Qt::NoPen);
  p.setBrush(grad);
  p.drawRoundedRect(badge, 8, 8);
  p.setPen(Qt::white);
  p.setFont(UiFont(static_cast<int>(badge.height() * 0.62)));
  p.drawText(badge, Qt::AlignCenter, QStringLiteral("K"));
  p.setPen(kDarkBlue);
  const QRectF text(badge.right() + 4, 0, size.width() - badge.right() - 6, h);
  // The largest font up to 30 % of the height whose name fits beside the badge.
  int pixels = static_cast<int>(h * 0.3);
  // Shrinks by 1 px until the name fits the box; it stops at 8 px even if the name still does not
  // fit. For a height of 50 it starts at 15.
  while (pixels > 8 && QFontMetrics(UiFont(pixels)).horizontalAdvance(QStringLiteral("Kestrov")) > text.width())
    --pixels;
  p.setFont(UiFont(pixels));
  p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kestrov"));
  return pixmap;
}

// RGB32 has no alpha channel, so the sky gradient fills every pixel first, and everything after is
// blended onto it.
QImage BuiltInMainPicture(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal w = size.width(), h = size.height();

  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0, QColor(24, 74, 168));
  sky.setColorAt(0.6, QColor(70, 140, 230));
  sky.setColorAt(1, QColor(214, 232, 252));
  p.fillRect(image.rect(), sky);

  QRadialGradient sun(QPointF(w * 0.8, h * 0.22), h * 0.18);
  sun.setColorAt(0, QColor(255, 246, 214, 230));
  sun.setColorAt(1, QColor(255, 246, 214, 0));
  // The glow is painted over the whole image; beyond its radius the gradient pads with the last
  // stop, whose alpha is 0, so only the circle around the sun changes.
  p.fillRect(image.rect(), sun);

  // A campus skyline: a main hall with a clock tower between two wings.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(250, 250, 252));
  // The ground line sits at 78 % of the height, and every building's bottom rests on it.
  const qreal ground = h * 0.78;
  p.drawRect(QRectF(w * 0.18, ground - h * 0.16, w * 0.22, h * 0.16));
  p.drawRect(QRectF(w * 0.60, ground - h * 0.16, w * 0.22, h * 0.16));
  p.drawRect(QRectF(w * 0.38, ground - h * 0.24, w * 0.24, h * 0.24));
  // The tower starts at ground - 0.38 h and is 0.14 h tall, so it ends on the main hall's top at
  // ground - 0.24 h; the roof's apex is at ground - 0.45 h.
  p.drawRect(QRectF(w * 0.47, ground - h * 0.38, w * 0.06, h * 0.14));
  QPainterPath roof;
  roof.moveTo(w * 0.46, ground - h * 0.38);
  roof.lineTo(w * 0.50, ground - h * 0.45);
  roof.lineTo(w * 0.54, ground - h * 0.38);
  roof.closeSubpath();
  p.drawPath(roof);
  p.setBrush(QColor(24, 74, 168));
  p.drawEllipse(QPointF(w * 0.5, ground - h * 0.32), h * 0.025, h * 0.025);
  p.setBrush(QColor(120, 160, 215));
  // Two rows of five windows in each wing, 20 in all, 0.04 w apart and 0.02 w wide: in the left
  // wing (0.18 to 0.40 w) they run from 0.20 w to 0.38 w.
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 5; ++col) {
      for (qreal left : {w * 0.20, w * 0.62}) {
        p.drawRect(QRectF(left + col * w * 0.04, ground - h * 0.13 + row * h * 0.06, w * 0.02, h * 0.035));
      }
    }
  }
  p.setBrush(QColor(60, 150, 90));
  p.drawRect(QRectF(0, ground, w, h - ground));

  p.setPen(Qt::white);
  p.setFont(UiFont(static_cast<int>(h * 0.075)));
  // Title and subtitle are centred in bands at 8 % and 21 % of the height; at 1080 high the fonts
  // are 81 px and 32 px.
  p.drawText(QRectF(0, h * 0.08, w, h * 0.14), Qt::AlignCenter, QStringLiteral("校园Vantri终端"));
  p.setFont(UiFont(static_cast<int>(h * 0.03), false));
  p.drawText(QRectF(0, h * 0.21, w, h * 0.06), Qt::AlignCenter, QStringLiteral("Kestrov Show"));
  return image;
}

// A blue rounded square holding a white screen, its neck and its base, all as fractions of the
// size.
QPixmap AppIcon(QSize size) {
  QPixmap pic(size);
  pic.fill(Qt::transparent);
  QPainter p(&pic);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal w = size.width(), h = size.height();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 128, 255));
  p.drawRoundedRect(QRectF(0, 0, w, h), w * 0.18, h * 0.18);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(w * 0.18, h * 0.24, w * 0.64, h * 0.42), w * 0.05, h * 0.05);
  p.drawRect(QRectF(w * 0.44, h * 0.66, w * 0.12, h * 0.1));
  p.drawRect(QRectF(w * 0.3, h * 0.76, w * 0.4, h * 0.06));
  return pic;
}

} // namespace MainPictures
