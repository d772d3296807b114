/*
 * Builds the tool strip's widgets, gives each its pictures drawn by MainPictures, and places them
 * from the bounds held in FGeometry. InitToolGeometry sets the creation bounds and the strip's
 * height; each resize then runs LayoutTools, which recomputes the positions, and ApplyToolGeometry
 * copies FGeometry onto the widgets. Double clicks on the version label or the logo, and the
 * power-off menu's choice, leave the strip only as signals.
 */
#include "ToolStrip.h"

#include "Background.h"
#include "ImageButton.h"
#include "MainPictures.h"
#include "MainTexts.h"

#include <QEvent>
#include <QMenu>

#include <algorithm>

namespace {

// Only the WindowText role changes; the widget keeps the other palette roles it already has.
void SetTextColour(QWidget *widget, const QColor &colour) {
  QPalette pal = widget->palette();
  pal.setColor(QPalette::WindowText, colour);
  widget->setPalette(pal);
}

QFont UiFont(int pixelSize) {
  QFont font(QStringLiteral("微软雅黑"));
  font.setPixelSize(pixelSize);
  font.setBold(true);
  return font;
}

// The three pictures share caption and glyph and differ only in state 0, 1 and 2, matching
// TImageButton's default indices.
TImageButton *CaptionButton(QWidget *parent, const QString &caption, MainPictures::TGlyph glyph, QSize size) {
  auto *button = new TImageButton(parent);
  button->SetPictures(MainPictures::ToolButton(caption, glyph, 0, size), MainPictures::ToolButton(caption, glyph, 1, size),
                      MainPictures::ToolButton(caption, glyph, 2, size));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// draw is any callable taking (state, size) and returning a QPixmap, as MainPictures::ChangeScreen
// and MainPictures::Setting do.
template <class Draw> TImageButton *SymbolButton(QWidget *parent, Draw draw, QSize size) {
  auto *button = new TImageButton(parent);
  button->SetPictures(draw(0, size), draw(1, size), draw(2, size));
  return button;
}

} // namespace

TToolStrip::TToolStrip(QWidget *parent) : QWidget(parent) {
  // The bold font is set on the strip so that child widgets without a font of their own take it.
  SetBackground(this, Qt::white);
  QFont stripFont = font();
  stripFont.setBold(true);
  setFont(stripFont);

  // A 1 px grey line along the strip's top edge, sized in ApplyToolGeometry.
  FPanel1 = new QWidget(this);
  SetBackground(FPanel1, QColor(197, 197, 197));

  FBtnLogo = new QLabel(this);
  FBtnLogo->setPixmap(MainPictures::Logo(QSize(98, 50)));
  FLbVer = new QLabel(this);
  FLbVer->setFont(UiFont(12));
  FLbVer->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  SetTextColour(FLbVer, QColor(51, 136, 255));

  FBtnDirectPlay = CaptionButton(this, QStringLiteral("直播"), MainPictures::TGlyph::Live, QSize(100, 32));
  FBtnPointPlayPage = CaptionButton(this, QStringLiteral("点播"), MainPictures::TGlyph::Catalogue, QSize(97, 32));
  FBtnNotify = CaptionButton(this, QStringLiteral("通知"), MainPictures::TGlyph::Notice, QSize(98, 32));
  FBtnExit = CaptionButton(this, QStringLiteral("退出"), MainPictures::TGlyph::Exit, QSize(106, 32));

  FBtnLoginState = new TImageButton(this);
  // One picture serves all three states; the button is disabled, and with the default disabled
  // opacity of 1 it is still drawn unchanged.
  FBtnLoginState->SetPictures(MainPictures::LoginState(QSize(27, 27)));
  FBtnLoginState->setEnabled(false);
  FLblLoginState = new QLabel(this);
  FLblLoginState->setFont(UiFont(16));
  SetTextColour(FLblLoginState, QColor(128, 128, 128));

  FBtnChange = SymbolButton(this, MainPictures::ChangeScreen, QSize(26, 25));
  FBtnChange->setToolTip(QString::fromUtf8(MainTexts::kChangeHint));
  FBtnSetting = SymbolButton(this, MainPictures::Setting, QSize(25, 25));
  FBtnSetting->setCursor(Qt::PointingHandCursor);

  FPnlPowerOff = new QWidget(this);
  SetBackground(FPnlPowerOff, Qt::white);
  FPnlPowerOff->setContextMenuPolicy(Qt::CustomContextMenu);
  // The menu lives on the stack: exec blocks until it closes, and choosing the action emits
  // PowerOffChosen.
  connect(FPnlPowerOff, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Power Off"), this, [this] { emit PowerOffChosen(); });
    menu.exec(FPnlPowerOff->mapToGlobal(at));
  });

  // The two labels' events go through eventFilter first, so their double clicks can be seen.
  FLbVer->installEventFilter(this);
  FBtnLogo->installEventFilter(this);
}

void TToolStrip::InitToolGeometry() {
  FGeometry = ::InitToolGeometry();
  // The height comes from the geometry; the width stays as the parent set it.
  resize(width(), FGeometry.StripHeight);
  ApplyToolGeometry();
}

void TToolStrip::LayoutTools() {
  // The strip's own size centres the caption buttons; the window's width places the right-hand
  // items.
  FGeometry = ::LayoutTools(FGeometry, width(), height(), window()->width());
  ApplyToolGeometry();
}

void TToolStrip::ApplyToolGeometry() {
  const TToolGeometry &g = FGeometry;
  FBtnLogo->setGeometry(g.btnlogo);
  FLbVer->setGeometry(g.lbVer);
  FBtnDirectPlay->setGeometry(g.btnDirectPlay);
  FBtnPointPlayPage->setGeometry(g.btnPointPlayPage);
  FBtnNotify->setGeometry(g.btnNotify);
  FBtnExit->setGeometry(g.btnExit);
  FBtnLoginState->setGeometry(g.btnLoginState);
  // Auto-sized: at least its designed width, wider when its text needs it.
  FLblLoginState->setGeometry(QRect(g.lblLoginState.topLeft(),
                                   QSize(std::max(g.lblLoginState.width(), FLblLoginState->sizeHint().width()),
                                         g.lblLoginState.height())));
  FBtnChange->setGeometry(g.btnChange);
  FBtnSetting->setGeometry(g.btnSetting);
  // The top line spans the strip's current width.
  FPanel1->setGeometry(0, 0, width(), 1);
  constexpr int kSizePx = TToolGeometry::kPowerOffSizePx;
  // Anchored to the right edge: for a strip 1366 wide, x = 1366 - 3 - 23 = 1340.
  FPnlPowerOff->setGeometry(width() - TToolGeometry::kPowerOffRightPx - kSizePx, TToolGeometry::kPowerOffTopPx, kSizePx,
                            kSizePx);
}

void TToolStrip::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  LayoutTools(); // pnlDownResize
}

bool TToolStrip::eventFilter(QObject *watched, QEvent *event) {
  // The event is reported and then handed on to the base filter, so the label still receives it.
  if (event->type() == QEvent::MouseButtonDblClick && (watched == FLbVer || watched == FBtnLogo)) {
    emit DebugWindowAsked();
  }
  return QWidget::eventFilter(watched, event);
}
