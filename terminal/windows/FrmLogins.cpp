/*
 * Shows a frameless login window laid out in fixed pixels. It checks the server address, port,
 * terminal number and password, stores them in the shared TIniParams, and emits signals so the
 * owner saves them and connects. The owner then reports progress through ShowLoggingIn,
 * ShowConnectError, ShowLoginFailed and LoginSucceeded. From a click on, the log-in button stays
 * disabled until ShowConnectError, ShowLoginFailed, the reply timer or the next show re-enables
 * it. Execute shows the window modally and runs a local event loop until LoginSucceeded, the
 * destructor or the application's closing flag ends it.
 */
#include "FrmLogins.h"

#include "ImageButton.h"
#include "PortText.h"
#include "uAppStatus.h"
#include "uIniParams.h"
#include "uUtils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStringList>
#include <QTimer>

namespace {

const QString kFontName = QStringLiteral("微软雅黑");

// The size is in pixels rather than points, so text fits the fixed pixel geometry at any screen
// density.
QFont PixelFont(int px) {
  QFont font(kFontName);
  font.setPixelSize(px);
  return font;
}

// A login-window button from three pictures (normal, under the mouse, pressed): a hand
// cursor, faded while disabled, and reachable by the keyboard like a plain button.
TImageButton *LoginButton(const QPixmap &normal, const QPixmap &hot, const QPixmap &pressed, QWidget *parent) {
  auto *button = new TImageButton(parent);
  button->SetPictures(normal, hot, pressed);
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::StrongFocus);
  button->SetDisabledOpacity(0.6);
  return button;
}

// The log-in button's picture: a rounded blue bar carrying "登 录".
QPixmap OkPicture(const QColor &color) {
  QPixmap pic(261, 45);
  pic.fill(Qt::transparent);
  QPainter p(&pic);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  // The half-pixel offset puts the antialiased outline on pixel centres, which keeps the edge
  // crisp inside the 261 by 45 picture.
  p.drawRoundedRect(QRectF(0.5, 0.5, 260, 44), 6, 6);
  p.setPen(Qt::white);
  p.setFont(PixelFont(18));
  p.drawText(pic.rect(), Qt::AlignCenter, QStringLiteral("登  录"));
  return pic;
}

// The close button's picture: a white cross on the title strip's colour.
QPixmap ClosePicture(const QColor &background) {
  QPixmap pic(41, 41);
  // The picture is filled with a colour rather than left transparent, so each state's tint shows
  // as hover and press feedback.
  pic.fill(background);
  QPainter p(&pic);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::white, 2));
  p.drawLine(QPointF(14, 14), QPointF(27, 27));
  p.drawLine(QPointF(27, 14), QPointF(14, 27));
  return pic;
}

QLabel *MakeLabel(const QString &text, QWidget *parent, int x, int y) {
  auto *label = new QLabel(text, parent);
  label->setFont(PixelFont(16));
  // Labels are 96 px wide and right-aligned, so they end just left of the edits, which all start
  // at x 130.
  label->setGeometry(x, y, 96, 30);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

QLineEdit *MakeEdit(QWidget *parent, int x, int y) {
  auto *edit = new QLineEdit(parent);
  edit->setFont(PixelFont(16));
  edit->setGeometry(x, y, 215, 30);
  QPalette pal = edit->palette();
  pal.setColor(QPalette::PlaceholderText, QColor(178, 178, 178));
  edit->setPalette(pal);
  return edit;
}

} // namespace

TLoginForm::TLoginForm(TIniParams &params)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), FParams(params) {
  setWindowTitle(QStringLiteral("登陆"));
  setFont(PixelFont(16));
  BuildLayout();
  // Centred across the primary screen; the top edge is set on every show.
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->geometry().left() + (screen->geometry().width() - width()) / 2, kShownTop);

  tmrCheckSvr = new QTimer(this);
  tmrCheckSvr->setInterval(kCheckSvrMs);
  // Single-shot: each ShowLoggingIn starts one wait for the reply, and that wait times out at most
  // once.
  tmrCheckSvr->setSingleShot(true);
  connect(tmrCheckSvr, &QTimer::timeout, this, &TLoginForm::tmrCheckSvrTimer);
  connect(btnOk, &QAbstractButton::clicked, this, &TLoginForm::btnOkClick);
  connect(btnClose, &QAbstractButton::clicked, this, &TLoginForm::btnCloseClick);

  cbAppAutoHide->setText(QString::fromStdString(FParams.AutoHideCaption));
  lbVer->setText(VersionLabel(GetFileVersion(QCoreApplication::applicationFilePath().toStdString())));
  FillFromSettings();
}

TLoginForm::~TLoginForm() {
  // Ends Execute's wait, so its loop does not keep running for a form that is being destroyed.
  if (FModalLoop) FModalLoop->exit(0);
}

void TLoginForm::BuildLayout() {
  resize(385, 355);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);

  // Title strip.
  Panel4 = new QWidget(this);
  Panel4->setGeometry(0, 0, 385, 41);
  Panel4->setAutoFillBackground(true);
  QPalette blue = Panel4->palette();
  blue.setColor(QPalette::Window, QColor(0, 128, 255));
  Panel4->setPalette(blue);
  // This filter on the title strip is what makes the frameless window draggable.
  Panel4->installEventFilter(this);
  lbTitle = new QLabel(QStringLiteral("登录"), Panel4);
  lbTitle->setFont(PixelFont(16));
  QPalette whiteText = lbTitle->palette();
  whiteText.setColor(QPalette::WindowText, Qt::white);
  lbTitle->setPalette(whiteText);
  lbTitle->setGeometry(14, 0, 120, 41);
  btnClose = LoginButton(ClosePicture(QColor(0, 128, 255)), ClosePicture(QColor(40, 150, 255)),
                         ClosePicture(QColor(0, 100, 210)), Panel4);
  // 385 - 41 = 344 puts the close button flush with the right edge of the strip.
  btnClose->setGeometry(385 - 41, 0, 41, 41);

  // Server area: 41..142.
  MakeLabel(QStringLiteral("服务器IP："), this, 30, 59);
  edtHost = MakeEdit(this, 130, 59);
  MakeLabel(QStringLiteral("通讯端口："), this, 30, 101);
  edtPort = MakeEdit(this, 130, 101);

  // Account area: 142..250.
  MakeLabel(QStringLiteral("终端编号："), this, 30, 152);
  edtUser = MakeEdit(this, 130, 152);
  MakeLabel(QStringLiteral("密码："), this, 30, 192);
  edtPassword = MakeEdit(this, 130, 192);
  edtPassword->setEchoMode(QLineEdit::Password);
  // Keystrokes reach the masked edit directly instead of passing through an input method.
  edtPassword->setAttribute(Qt::WA_InputMethodEnabled, false);
  edtPassword->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  cbAppAutoHide = new QCheckBox(this);
  cbAppAutoHide->setFont(PixelFont(13));
  cbAppAutoHide->setGeometry(130, 226, 240, 20);

  // Button area: 250 to the bottom, the status strip along its bottom.
  btnOk = LoginButton(OkPicture(QColor(0, 128, 255)), OkPicture(QColor(40, 150, 255)), OkPicture(QColor(0, 100, 210)),
                      this);
  // (385 - 261) / 2 = 62 centres the button horizontally.
  btnOk->setGeometry((385 - 261) / 2, 258, 261, 45);
  lbVer = new QLabel(this);
  lbVer->setFont(PixelFont(13));
  QPalette verPal = lbVer->palette();
  verPal.setColor(QPalette::WindowText, QColor(51, 136, 255));
  lbVer->setPalette(verPal);
  lbVer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lbVer->setGeometry(385 - 90, 304, 80, 18);
  pnlStatus = new QLabel(this);
  // The strip takes the bottom 32 pixels, from y 323 of the 355-pixel window, and stays hidden
  // until the first status arrives.
  pnlStatus->setGeometry(0, 355 - 32, 385, 32);
  pnlStatus->setAlignment(Qt::AlignCenter);
  pnlStatus->setAutoFillBackground(true);
  QPalette statusPal = pnlStatus->palette();
  statusPal.setColor(QPalette::Window, QColor(215, 232, 255));
  pnlStatus->setPalette(statusPal);
  pnlStatus->hide();

  for (QLineEdit *edit : {edtHost, edtPort, edtUser, edtPassword}) edit->installEventFilter(this);
  // A keyboard-only first start types the server address first: without a focus widget
  // the typing would be lost and Tab would start from the close button.
  edtHost->setFocus();
}

QString TLoginForm::VersionLabel(const std::string &fileVersion) {
  const QStringList parts = QString::fromStdString(fileVersion).split(QLatin1Char('.'));
  QString text;
  if (parts.size() > 2) text = parts[1] + QLatin1Char('.') + parts[2];
  return QStringLiteral("v") + text;
}

void TLoginForm::FillFromSettings() {
  const TIniParams &params = FParams;
  // This runs on every show, so text that was typed and then abandoned by closing is replaced by
  // the stored settings.
  edtHost->setText(QString::fromStdString(params.Host));
  edtPort->setText(QString::number(params.Port));
  edtUser->setText(QString::fromStdString(params.SvrUser));
  edtPassword->setText(QString::fromStdString(params.Password));
  cbAppAutoHide->setChecked(params.AutoHide);
}

void TLoginForm::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Each show returns the window to kShownTop, undoing the move made on hide and any drag.
  move(x(), kShownTop);
  btnOk->setEnabled(true);
  // The status strip is hidden only while no host is stored; otherwise the last status stays
  // visible.
  if (FParams.Host.empty()) pnlStatus->hide();
  FillFromSettings();
}

void TLoginForm::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  move(x(), kHiddenTop);
}

bool TLoginForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched == Panel4) {
    // Dragging the title strip moves the window.
    if (event->type() == QEvent::MouseButtonPress) {
      auto *me = static_cast<QMouseEvent *>(event);
      if (me->button() == Qt::LeftButton) {
        FDragging = true;
        // The offset between the pointer and the window corner is kept, so the window follows the
        // pointer without jumping.
        FDragOffset = me->globalPosition().toPoint() - frameGeometry().topLeft();
      }
    } else if (event->type() == QEvent::MouseMove && FDragging) {
      move(static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - FDragOffset);
    } else if (event->type() == QEvent::MouseButtonRelease) {
      FDragging = false;
    }
  } else if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    auto *ke = static_cast<QKeyEvent *>(event);
    if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
      // Only the press logs in; a release is swallowed. The release of the Enter that
      // closed "IP填写错误！" lands in the edit with no press of its own here: were it to log
      // in, the box would come back for ever and a keyboard-only user could not fix it.
      if (event->type() == QEvent::KeyPress && !ke->isAutoRepeat()) btnOkClick();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TLoginForm::ShowMessage(const QString &text) {
  // exec runs a nested event loop: the caller waits until the box is dismissed while timers and
  // signals are still handled.
  QMessageBox box(QMessageBox::Information, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok, this);
  box.exec();
}

bool TLoginForm::CheckHost() {
  if (IsIPv4(edtHost->text().toStdString())) return true;
  ShowMessage(QStringLiteral("IP填写错误！"));
  return false;
}

bool TLoginForm::CheckPort() {
  // PortNumber's result is tested here and dereferenced in btnOkClick, which gets that far only
  // after this check passes.
  if (PortNumber(edtPort->text().toStdString())) return true;
  ShowMessage(QStringLiteral("端口填写错误！"));
  return false;
}

bool TLoginForm::CheckUser() {
  if (!edtUser->text().trimmed().isEmpty()) return true;
  ShowMessage(QStringLiteral("用户名不能为空！"));
  edtUser->selectAll();
  edtUser->setFocus();
  return false;
}

void TLoginForm::btnOkClick() {
  // This guard stops a second login while the first is waiting, including one started by Enter in
  // an edit.
  if (!btnOk->isEnabled()) return;
  // The checks stop at the first failure, so each attempt shows at most one message box.
  if (!CheckHost() || !CheckPort() || !CheckUser()) return;
  btnOk->setEnabled(false);
  TIniParams &params = FParams;
  params.Host = edtHost->text().trimmed().toStdString();
  const int port = *PortNumber(edtPort->text().toStdString());
  params.Port = port;
  params.SvrUser = edtUser->text().trimmed().toStdString();
  params.Password = edtPassword->text().trimmed().toStdString();
  params.AutoHide = cbAppAutoHide->isChecked();
  // The settings signal goes out before the connect signal, so the owner can save the entered
  // values before connecting.
  emit SaveSettingsRequested();
  emit ConnectRequested(edtHost->text().toStdString(), port);
  ShowStatus("连接中......");
}

void TLoginForm::btnCloseClick() { hide(); }

void TLoginForm::tmrCheckSvrTimer() {
  tmrCheckSvr->stop();
  // An enabled button means a failure was already reported or the window was shown again; the
  // timeout then changes nothing.
  if (btnOk->isEnabled()) return;
  btnOk->setEnabled(true);
  ShowStatus("服务器未响应");
}

bool TLoginForm::Execute() {
  // Reset so that a result from an earlier Execute is not returned again.
  FLoggedIn = false;
  setWindowModality(Qt::ApplicationModal);
  show();
  raise();
  activateWindow();
  QEventLoop loop;
  FModalLoop = &loop;
  // The terminal may be closed from the tray during the wait: its end comes from the
  // event loop being told to exit, or, before the main loop runs, from the closing flag.
  QTimer closingWatch;
  connect(&closingWatch, &QTimer::timeout, &loop, [&loop] {
    // The watch checks the flag every 250 ms, so a close from the tray ends the wait within about
    // a quarter of a second.
    if (AppStatus().Closing) loop.exit(0);
  });
  closingWatch.start(250);
  // The wait is skipped when LoginSucceeded has already run, because an exit issued before exec
  // does not end a later exec.
  if (!FLoggedIn) loop.exec();
  // Cleared before returning, so later calls to LoginSucceeded or the destructor do not reach the
  // finished local loop.
  FModalLoop = nullptr;
  setWindowModality(Qt::NonModal);
  return FLoggedIn;
}

void TLoginForm::ShowStatus(const std::string &text) {
  pnlStatus->setText(QString::fromStdString(text));
  pnlStatus->show();
}

void TLoginForm::ShowLoggingIn() {
  ShowStatus("登录中......");
  // Starts the reply wait; if nothing has answered by then, tmrCheckSvrTimer re-enables the
  // button.
  tmrCheckSvr->start();
}

void TLoginForm::ShowConnectError(int code) {
  FLoggedIn = false;
  // The button comes back so the user can correct the server details and try again.
  btnOk->setEnabled(true);
  ShowStatus("连接服务器失败！错误代码 " + std::to_string(code));
}

void TLoginForm::ShowLoginFailed(const std::string &message) {
  btnOk->setEnabled(true);
  ShowStatus("登陆服务器失败！ " + message);
}

void TLoginForm::LoginSucceeded() {
  // Saved again because the box may have changed after the click.
  FParams.AutoHide = cbAppAutoHide->isChecked();
  emit SaveSettingsRequested();
  FLoggedIn = true;
  // close() runs before the loop exits, so the window is already gone when Execute returns true.
  close();
  if (FModalLoop) FModalLoop->exit(0);
}

void TLoginForm::ShowLogin() {
  // An already visible window is only brought to the front; no show event runs, so its edits and
  // status stay as they are.
  if (isVisible()) {
    raise();
    return;
  }
  show();
  raise();
}

void TLoginForm::HideLogin() { hide(); }

bool TLoginForm::IsLoginVisible() const { return isVisible(); }
