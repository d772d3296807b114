/*
 * Builds the settings window and moves values between it and the shared settings object.
 * BuildLayout stacks three white panels under a blue header that also serves as a drag handle.
 * Every show from hidden (showEvent, then FormShow) copies FParams into the fields, so edits left
 * behind by Cancel or the X are dropped. OK checks the host as IPv4 and then the port, writes
 * every field back into FParams, asks for a save and closes. Only when host, port, user or
 * password differ from their old values does it then ask for the schedule reset and the new login,
 * in that order.
 */
#include "FrmSettings.h"

#include "Background.h"
#include "ImageButton.h"
#include "PortText.h"
#include "uIniParams.h"
#include "uUtils.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace {

const QString kFontName = QStringLiteral("微软雅黑");
const QColor kHeaderBlue(0, 128, 255);

QFont PixelFont(int px) {
  QFont font(kFontName);
  font.setPixelSize(px);
  return font;
}

// A dialog button's picture: a rounded bar with its word (the button's own caption stays
// hidden, the word is part of the picture).
QPixmap BarPicture(QSize size, const QColor &fill, const QColor &text, const QString &word) {
  QPixmap pic(size);
  pic.fill(Qt::transparent);
  QPainter p(&pic);
  p.setRenderHint(QPainter::Antialiasing);
  // White bars get a light grey outline so they stand out on the white bottom strip; coloured bars
  // are drawn without one.
  p.setPen(fill == Qt::white ? QPen(QColor(197, 197, 197)) : Qt::NoPen);
  p.setBrush(fill);
  // The half-pixel inset keeps the one-pixel outline inside the picture's edges; the corners have
  // a 5-pixel radius.
  p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 5, 5);
  p.setPen(text);
  p.setFont(PixelFont(16));
  p.drawText(pic.rect(), Qt::AlignCenter, word);
  return pic;
}

QPixmap ClosePicture(const QColor &background) {
  // The 31 by 25 size matches btnClose's geometry, and TImageButton stretches its picture to its
  // own rect, so the cross is drawn unscaled; the two lines from (10,7) to (21,18) and back cross
  // at the picture's middle.
  QPixmap pic(31, 25);
  pic.fill(background);
  QPainter p(&pic);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::white, 2));
  p.drawLine(QPointF(10, 7), QPointF(21, 18));
  p.drawLine(QPointF(21, 7), QPointF(10, 18));
  return pic;
}

QWidget *WhitePanel(QWidget *parent, const QRect &bounds) {
  auto *panel = new QWidget(parent);
  panel->setGeometry(bounds);
  SetBackground(panel, Qt::white);
  return panel;
}

// A field's label, right-aligned so that its text ends where the edit begins (x 139).
QLabel *FieldLabel(const QString &text, QWidget *parent, int editTop) {
  auto *label = new QLabel(text, parent);
  label->setFont(PixelFont(16));
  // The label runs from x 20 to 135, leaving 4 pixels before the edit at 139; its height of 29
  // matches FieldEdit, so the text sits centred on the edit's line.
  label->setGeometry(20, editTop, 115, 29);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

QLineEdit *FieldEdit(QWidget *parent, int x, int y) {
  auto *edit = new QLineEdit(parent);
  edit->setFont(PixelFont(16));
  edit->setGeometry(x, y, 195, 29);
  return edit;
}

QCheckBox *Switch(QWidget *parent, int x, int y) {
  auto *box = new QCheckBox(parent);
  box->setFont(PixelFont(13));
  box->setGeometry(x, y, 300, 22);
  return box;
}

TImageButton *DialogButton(QWidget *parent, const QRect &bounds, const QPixmap &normal, const QPixmap &hotPressed) {
  auto *button = new TImageButton(parent);
  button->SetPictures(normal, hotPressed, hotPressed);
  button->setGeometry(bounds);
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::StrongFocus);
  return button;
}

} // namespace

TSettingForm::TSettingForm(TIniParams &params, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), FParams(params) {
  setWindowTitle(QStringLiteral("设置"));
  setFont(PixelFont(16));
  BuildLayout();
  // Centring needs BuildLayout first, because width() and height() are the 385 by 345 it sets; on
  // a 1920 by 1080 screen at the origin the window lands at (767, 367). With no primary screen the
  // window keeps its default position.
  if (const QScreen *screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
  }
  // The buttons exist only after BuildLayout, so the connections come after it.
  connect(btnOK, &QAbstractButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QAbstractButton::clicked, this, [this] { btnCancelClick(); });
  connect(btnClose, &QAbstractButton::clicked, this, [this] { btnCloseClick(); });
}

TSettingForm::~TSettingForm() = default;

void TSettingForm::BuildLayout() {
  resize(385, 345);
  SetBackground(this, Qt::white);

  Panel2 = new QWidget(this);
  Panel2->setGeometry(0, 0, 385, 41);
  SetBackground(Panel2, kHeaderBlue);
  // The header's mouse events go through this window's eventFilter, which turns a left-button drag
  // into a move by the window manager.
  Panel2->installEventFilter(this);
  Label3 = new QLabel(QStringLiteral("设置"), Panel2);
  Label3->setFont(PixelFont(16));
  QPalette whiteText = Label3->palette();
  whiteText.setColor(QPalette::WindowText, Qt::white);
  Label3->setPalette(whiteText);
  Label3->move(13, 8);
  Label3->adjustSize();
  btnClose = new TImageButton(Panel2);
  // The three pictures are ordinary, hover (lighter blue) and pressed (darker blue).
  btnClose->SetPictures(ClosePicture(kHeaderBlue), ClosePicture(QColor(40, 150, 255)), ClosePicture(QColor(0, 100, 210)));
  btnClose->setGeometry(350, 8, 31, 25);
  btnClose->setCursor(Qt::PointingHandCursor);
  btnClose->setFocusPolicy(Qt::NoFocus); // not in the design's focus order

  // Bottom strip 80, the account panel 136 above it, the server panel fills the rest.
  Panel1 = WhitePanel(this, QRect(0, 345 - 80, 385, 80));
  Panel3 = WhitePanel(this, QRect(0, 345 - 80 - 136, 385, 136));
  Panel5 = WhitePanel(this, QRect(0, 41, 385, Panel3->y() - 41));

  Label5 = FieldLabel(QStringLiteral("服务器IP："), Panel5, 18);
  edtHost = FieldEdit(Panel5, 139, 18);
  Label4 = FieldLabel(QStringLiteral("通讯端口："), Panel5, 55);
  edtPort = FieldEdit(Panel5, 139, 55);

  Label2 = FieldLabel(QStringLiteral("终端编号："), Panel3, 6);
  edtUser = FieldEdit(Panel3, 139, 6);
  Label1 = FieldLabel(QStringLiteral("密码："), Panel3, 45);
  edtPassword = FieldEdit(Panel3, 139, 45);
  // The password is masked, input methods are turned off and the hints mark the text as sensitive,
  // so no composition or prediction handles it.
  edtPassword->setEchoMode(QLineEdit::Password);
  edtPassword->setAttribute(Qt::WA_InputMethodEnabled, false);
  edtPassword->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  cbAppAutoHide = Switch(Panel3, 72, 86);
  cbAppAutoHide->setText(QStringLiteral("自动隐藏"));
  cbLoopPointPlay = Switch(Panel3, 72, 115);
  cbLoopPointPlay->setText(QStringLiteral("循环播放点播"));

  const QColor blue(0, 128, 255);
  // DialogButton gives hot and pressed the same picture, so only two looks exist: ordinary and the
  // lighter one.
  btnOK = DialogButton(Panel1, QRect(45, 16, 111, 41), BarPicture({111, 41}, blue, Qt::white, QStringLiteral("确 定")),
                       BarPicture({111, 41}, QColor(40, 150, 255), Qt::white, QStringLiteral("确 定")));
  btnCancel = DialogButton(Panel1, QRect(205, 16, 113, 41),
                           BarPicture({113, 41}, Qt::white, QColor(51, 51, 51), QStringLiteral("取 消")),
                           BarPicture({113, 41}, QColor(215, 232, 255), QColor(51, 51, 51), QStringLiteral("取 消")));

  // The design's tab order: the account panel's switches sit between its edits.
  QWidget::setTabOrder(edtHost, edtPort);
  QWidget::setTabOrder(edtPort, edtUser);
  QWidget::setTabOrder(edtUser, cbAppAutoHide);
  QWidget::setTabOrder(cbAppAutoHide, edtPassword);
  QWidget::setTabOrder(edtPassword, cbLoopPointPlay);
  QWidget::setTabOrder(cbLoopPointPlay, btnOK);
  QWidget::setTabOrder(btnOK, btnCancel);
}

void TSettingForm::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Qt sends the show event only on the way from hidden to shown, so showing a visible
  // window keeps what was typed.
  FormShow();
}

void TSettingForm::FormShow() {
  // OK is enabled again on every show, and the AutoHide switch's caption is replaced by
  // FParams.AutoHideCaption, overriding the one set in BuildLayout.
  btnOK->setEnabled(true);
  cbAppAutoHide->setText(QString::fromStdString(FParams.AutoHideCaption));
  edtHost->setText(QString::fromStdString(FParams.Host));
  edtPort->setText(QString::number(FParams.Port));
  edtUser->setText(QString::fromStdString(FParams.SvrUser));
  edtPassword->setText(QString::fromStdString(FParams.Password));
  cbAppAutoHide->setChecked(FParams.AutoHide);
  cbLoopPointPlay->setChecked(FParams.LoopPointPlay);
}

void TSettingForm::ShowMessage(const QString &text) {
  // exec runs a nested event loop until Ok is pressed, so the handler that called it waits; the
  // dialog is its parent, so the box sits over it.
  QMessageBox box(QMessageBox::Information, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok, this);
  box.exec();
}

bool TSettingForm::CheckHost() {
  if (IsIPv4(edtHost->text().toStdString())) return true;
  ShowMessage(QStringLiteral("IP填写错误！"));
  return false;
}

bool TSettingForm::CheckPort() {
  if (PortNumber(edtPort->text().toStdString())) return true;
  ShowMessage(QStringLiteral("端口填写错误！"));
  return false;
}

void TSettingForm::btnOkClick() {
  // The checks short-circuit: the port is checked only once the host passes, so one click shows at
  // most one message, and a failure leaves FParams untouched.
  if (!CheckHost() || !CheckPort()) return;
  // The old values are kept before anything is overwritten, so the comparison after the close can
  // tell whether the connection settings changed.
  const std::string oldHost = FParams.Host;
  const std::string oldUser = FParams.SvrUser;
  const std::string oldPassword = FParams.Password;
  const int oldPort = FParams.Port;

  FParams.Host = edtHost->text().trimmed().toStdString();
  // CheckPort has just accepted this same text, so PortNumber yields a value here.
  FParams.Port = *PortNumber(edtPort->text().toStdString());
  FParams.SvrUser = edtUser->text().trimmed().toStdString();
  FParams.Password = edtPassword->text().trimmed().toStdString();
  // The two switches take effect only through the save; toggling only them raises neither a reset
  // nor a new login.
  FParams.AutoHide = cbAppAutoHide->isChecked();
  FParams.LoopPointPlay = cbLoopPointPlay->isChecked();
  emit SaveSettingsRequested();
  // The window is hidden before the reset and login signals, so their handlers run with it already
  // gone from the screen.
  close();

  // For example, editing only the password emits the reset and then the relogin, while toggling
  // only AutoHide returns here right after the save.
  if (FParams.Host == oldHost && FParams.Port == oldPort && FParams.SvrUser == oldUser &&
      FParams.Password == oldPassword)
    return;
  emit ResetScheduleRequested();
  emit ReloginRequested();
}

void TSettingForm::btnCancelClick() { close(); }

// The X hides without a close event, while Cancel goes through close(); either way the next show
// reloads the fields from FParams.
void TSettingForm::btnCloseClick() { hide(); }

void TSettingForm::Panel2MouseMove() {
  // The window manager drags the window as by its caption; offscreen there is none and
  // the window stays where it is.
  if (QWindow *window = windowHandle()) window->startSystemMove();
}

bool TSettingForm::eventFilter(QObject *watched, QEvent *event) {
  // A press also starts the move, so the drag begins at once. Left-button presses and moves are
  // consumed (true), so Panel2 never gets them; every other event goes on to the base filter.
  if (watched == Panel2 && (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress)) {
    if (static_cast<QMouseEvent *>(event)->buttons() & Qt::LeftButton) {
      Panel2MouseMove();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
