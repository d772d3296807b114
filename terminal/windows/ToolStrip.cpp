#include "ToolStrip.h"

#include "ImageButton.h"
#include "MainPictures.h"
#include "MainTexts.h"

#include <QEvent>
#include <QMenu>

#include <algorithm>

namespace {

void SetBackground(QWidget *widget, const QColor &colour) {
  QPalette pal = widget->palette();
  pal.setColor(QPalette::Window, colour);
  widget->setPalette(pal);
  widget->setAutoFillBackground(true);
}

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

TImageButton *CaptionButton(QWidget *parent, const QString &caption, MainPictures::TGlyph glyph, QSize size) {
  auto *button = new TImageButton(parent);
  button->SetPictures(MainPictures::ToolButton(caption, glyph, 0, size), MainPictures::ToolButton(caption, glyph, 1, size),
                      MainPictures::ToolButton(caption, glyph, 2, size));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

template <class Draw> TImageButton *SymbolButton(QWidget *parent, Draw draw, QSize size) {
  auto *button = new TImageButton(parent);
  button->SetPictures(draw(0, size), draw(1, size), draw(2, size));
  return button;
}

} // namespace

TToolStrip::TToolStrip(QWidget *parent) : QWidget(parent) {
  SetBackground(this, Qt::white);
  QFont stripFont = font();
  stripFont.setBold(true);
  setFont(stripFont);

  Panel1 = new QWidget(this);
  SetBackground(Panel1, QColor(197, 197, 197));

  btnlogo = new QLabel(this);
  btnlogo->setPixmap(MainPictures::Logo(QSize(98, 50)));
  lbVer = new QLabel(this);
  lbVer->setFont(UiFont(12));
  lbVer->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  SetTextColour(lbVer, QColor(51, 136, 255));

  btnDirectPlay = CaptionButton(this, QStringLiteral("直播"), MainPictures::TGlyph::Live, QSize(100, 32));
  btnPointPlayPage = CaptionButton(this, QStringLiteral("点播"), MainPictures::TGlyph::Catalogue, QSize(97, 32));
  btnNotify = CaptionButton(this, QStringLiteral("通知"), MainPictures::TGlyph::Notice, QSize(98, 32));
  btnExit = CaptionButton(this, QStringLiteral("退出"), MainPictures::TGlyph::Exit, QSize(106, 32));

  btnLoginState = new TImageButton(this);
  btnLoginState->SetPictures(MainPictures::LoginState(QSize(27, 27)));
  btnLoginState->setEnabled(false);
  lblLoginState = new QLabel(this);
  lblLoginState->setFont(UiFont(16));
  SetTextColour(lblLoginState, QColor(128, 128, 128));

  btnChange = SymbolButton(this, MainPictures::ChangeScreen, QSize(26, 25));
  btnChange->setToolTip(QString::fromUtf8(MainTexts::ChangeHint));
  btnSetting = SymbolButton(this, MainPictures::Setting, QSize(25, 25));
  btnSetting->setCursor(Qt::PointingHandCursor);

  pnlPowerOff = new QWidget(this);
  SetBackground(pnlPowerOff, Qt::white);
  pnlPowerOff->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(pnlPowerOff, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Power Off"), this, [this] { emit PowerOffChosen(); });
    menu.exec(pnlPowerOff->mapToGlobal(at));
  });

  lbVer->installEventFilter(this);
  btnlogo->installEventFilter(this);
}

void TToolStrip::InitToolGeometry() {
  FGeometry = ::InitToolGeometry();
  resize(width(), FGeometry.StripHeight);
  ApplyToolGeometry();
}

void TToolStrip::LayoutTools() {
  FGeometry = ::LayoutTools(FGeometry, width(), height(), window()->width());
  ApplyToolGeometry();
}

void TToolStrip::ApplyToolGeometry() {
  const TToolGeometry &g = FGeometry;
  btnlogo->setGeometry(g.btnlogo);
  lbVer->setGeometry(g.lbVer);
  btnDirectPlay->setGeometry(g.btnDirectPlay);
  btnPointPlayPage->setGeometry(g.btnPointPlayPage);
  btnNotify->setGeometry(g.btnNotify);
  btnExit->setGeometry(g.btnExit);
  btnLoginState->setGeometry(g.btnLoginState);
  // Auto-sized: at least its designed width, wider when its text needs it.
  lblLoginState->setGeometry(QRect(g.lblLoginState.topLeft(),
                                   QSize(std::max(g.lblLoginState.width(), lblLoginState->sizeHint().width()),
                                         g.lblLoginState.height())));
  btnChange->setGeometry(g.btnChange);
  btnSetting->setGeometry(g.btnSetting);
  Panel1->setGeometry(0, 0, width(), 1);
  pnlPowerOff->setGeometry(width() - TToolGeometry::PowerOffRight - TToolGeometry::PowerOffSize,
                           TToolGeometry::PowerOffTop, TToolGeometry::PowerOffSize, TToolGeometry::PowerOffSize);
}

void TToolStrip::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  LayoutTools(); // pnlDownResize
}

bool TToolStrip::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::MouseButtonDblClick && (watched == lbVer || watched == btnlogo)) emit DebugWindowAsked();
  return QWidget::eventFilter(watched, event);
}
