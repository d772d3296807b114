#pragma once

#include <string>

// What the data module needs of the login window. TLoginForm implements it; tests of the
// link controller use a fake. Texts are UTF-8. GUI thread only.
class TLoginView {
public:
  virtual ~TLoginView() = default;

  // LoggedIn := false, shows the window modally and returns LoggedIn when the modal wait
  // ends (a successful login, or the application being asked to end).
  virtual bool Execute() = 0;

  // Puts the text in the status strip and shows the strip.
  virtual void ShowStatus(const std::string &text) = 0;
  // Status "登录中......" and the 5-second check of a silent server.
  virtual void ShowLoggingIn() = 0;
  // A socket error: LoggedIn := false, log-in button enabled, status with the code.
  virtual void ShowConnectError(int code) = 0;
  // A refused login: log-in button enabled, status with the server's message.
  virtual void ShowLoginFailed(const std::string &message) = 0;
  // An accepted login: stores the auto-hide choice, saves the settings, LoggedIn := true,
  // closes the window (which ends a modal wait).
  virtual void LoginSucceeded() = 0;

  // Shows the window, not modally.
  virtual void ShowLogin() = 0;
  virtual void HideLogin() = 0;
  virtual bool IsLoginVisible() const = 0;

  // True once a login reply reported success; cleared by every socket error.
  virtual bool LoggedIn() const = 0;
};
