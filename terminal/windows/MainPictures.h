#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

// The main window's own pictures, drawn at start with QPainter (no image files shipped).
// GUI thread, after the application object exists (fonts).
namespace MainPictures {

// The three-state strip of a tool-strip button with a caption: 0 ordinary, 1 under the
// mouse, 2 pressed. glyph selects the small symbol drawn before the caption.
enum class TGlyph { Live, Catalogue, Notice, Exit };
QPixmap ToolButton(const QString &caption, TGlyph glyph, int state, QSize size);

// Small square symbol buttons (three states) of the right-hand side of the strip.
QPixmap ChangeScreen(int state, QSize size);
QPixmap Setting(int state, QSize size);

// The icon beside the login text (one picture).
QPixmap LoginState(QSize size);

// The logo in the tool strip.
QPixmap Logo(QSize size);

// The application's icon (window and tray): a blue rounded square with a white screen.
QPixmap AppIcon(QSize size);

// The built-in main picture shown between tasks (stretched to the panel).
QImage BuiltInMainPicture(QSize size = QSize(1920, 1080));

} // namespace MainPictures
