#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>

#include "LoginView.h"

class QAbstractButton;
class QCheckBox;
class QEventLoop;
class QLabel;
class QLineEdit;
class QTimer;
struct TIniParams;

// The login window: server address and port, the terminal's account, and the progress of
// connecting and logging in. Borderless, on top, 385 by 355. One instance, created by the
// data module without a parent and freed by it. The link controller reports every step of
// the link to it, also while it is hidden. It edits the settings object it is given and
// tells its wishes through signals: whoever creates it connects them to the data module.
// GUI thread only.
class TLoginForm : public QWidget, public TLoginView {
  Q_OBJECT
public:
  static constexpr int kCheckSvrMs = 5000;
  static constexpr int kShownTop = 200;
  static constexpr int kHiddenTop = -10000;

  // params must outlive the window.
  explicit TLoginForm(TIniParams &params);
  ~TLoginForm() override;

  // TLoginView
  bool Execute() override;
  void ShowStatus(const std::string &text) override;
  void ShowLoggingIn() override;
  void ShowConnectError(int code) override;
  void ShowLoginFailed(const std::string &message) override;
  void LoginSucceeded() override;
  void ShowLogin() override;
  void HideLogin() override;
  bool IsLoginVisible() const override;
  bool LoggedIn() const override { return FLoggedIn; }

  // The version label's text for an executable's FileVersion: "1.2.53.3" gives "v2.53";
  // two parts or fewer give "v".
  static QString VersionLabel(const std::string &fileVersion);

  // Handlers, public so that tests can drive them.
  void btnOkClick();
  void btnCloseClick();
  void tmrCheckSvrTimer();

  QWidget *Panel4 = nullptr;
  QLabel *lbTitle = nullptr;
  QAbstractButton *btnClose = nullptr;
  QLineEdit *edtHost = nullptr;
  QLineEdit *edtPort = nullptr;
  QLineEdit *edtUser = nullptr;
  QLineEdit *edtPassword = nullptr;
  QCheckBox *cbAppAutoHide = nullptr;
  QAbstractButton *btnOk = nullptr;
  QLabel *lbVer = nullptr;
  QLabel *pnlStatus = nullptr;
  QTimer *tmrCheckSvr = nullptr;

signals:
  // The settings object was changed and is to be written to the file (at once: the
  // connection below may depend on it).
  void SaveSettingsRequested();
  // A fresh connection attempt to host:port as typed.
  void ConnectRequested(const std::string &host, int port);

protected:
  // A modal information box with the text. Virtual so that a test subclass can take the
  // text instead (a modal box would wait for a person).
  virtual void ShowMessage(const QString &text);

  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void BuildLayout();
  void FillFromSettings();
  bool CheckHost();
  bool CheckPort();
  bool CheckUser();

  TIniParams &FParams;
  bool FLoggedIn = false;
  QPointer<QEventLoop> FModalLoop;
  QPoint FDragOffset;
  bool FDragging = false;
};
