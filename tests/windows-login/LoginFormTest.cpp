/*
 * Tests TLoginForm inside a real TDM that talks to a local TScriptServer. TLoginViews gives the
 * data module a TQuietLoginForm that records message boxes as text, wires it the way the program
 * does, and stands in a fake main window. CreateWithStoredHost writes a Setting.ini pointing at
 * the server and waits for the automatic login message, so tests start with one connection. Tests
 * then drive fields, the button, keys and timers, and check the stored settings, status text,
 * messages and how many connections the server saw.
 */
#include "AppViews.h"
#include "FrmLogins.h"
#include "ImageButton.h"
#include "SettingFormProbe.h"

#include "../dm/LinkFixture.h"
#include "uIniParams.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

using namespace dmtest;

namespace {

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The login window with its message boxes taken as texts instead of shown.
class TQuietLoginForm : public TLoginForm {
public:
  TQuietLoginForm(TIniParams &params, std::vector<std::string> &messages) : TLoginForm(params), FMessages(messages) {}

protected:
  // Recording instead of showing lets tests count boxes and run without a modal dialog blocking
  // them.
  void ShowMessage(const QString &text) override { FMessages.push_back(text.toStdString()); }

private:
  // Refers to the vector held by TLoginViews, which must outlive the form.
  std::vector<std::string> &FMessages;
};

// The real login window inside a real data module; main window faked.
class TLoginViews : public TViewFactory {
public:
  std::unique_ptr<TLoginView> CreateLoginView() override {
    auto form = std::make_unique<TQuietLoginForm>(DM()->Params(), Messages);
    // The form is wired before it is returned, and Form keeps a raw pointer while the caller takes
    // ownership; OnCreated runs first, so a test can queue actions before DataModuleCreate
    // continues.
    WireLoginForm(*form, *DM());
    Form = form.get();
    if (OnCreated) OnCreated(*Form);
    return form;
  }
  TMainView *CreateMainWindows() override { return &Main; }
  void SetShowMainForm(bool show) override { ShowMainForm = show; }

  TLoginForm *Form = nullptr;
  TFakeMainView Main;
  std::vector<std::string> Messages;
  bool ShowMainForm = true;
  std::function<void(TLoginForm &)> OnCreated;
};

class LoginFormTest : public ::testing::Test {
protected:
  void TearDown() override { DM.reset(); }
  void CreateWithStoredHost() {
    // A stored host makes DataModuleCreate log in by itself; AutoHide=0 leaves the auto-hide box
    // unchecked.
    Folder.WriteSettings("[Svr]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(Server.Port()) +
                         "\r\nSvrUser=t1\r\nPassword=pw\r\n[APP]\r\nAutoHide=0\r\n");
    DM = std::make_unique<TDM>(Folder.Path);
    DM->KeyFolder = Folder.Path / "key";
    ASSERT_TRUE(DM->DataModuleCreate(Views));
    // This first message is the automatic login, so later connection counts start from 1.
    ASSERT_TRUE(WaitFor([&] { return Server.Messages().size() == 1; }));
  }
  void Fill(const char *host, const char *port, const char *user, const char *password = "pw") {
    TLoginForm &f = *Views.Form;
    f.edtHost->setText(QString::fromUtf8(host));
    f.edtPort->setText(QString::fromUtf8(port));
    f.edtUser->setText(QString::fromUtf8(user));
    f.edtPassword->setText(QString::fromUtf8(password));
  }
  std::string Status() const { return Views.Form->pnlStatus->text().toStdString(); }

  TProgramFolder Folder;
  TScriptServer Server;
  TLoginViews Views;
  std::unique_ptr<TDM> DM;
};

TEST_F(LoginFormTest, TheLogInButtonFadesWhileDisabled) {
  CreateWithStoredHost();
  QAbstractButton &ok = *Views.Form->btnOk;
  ok.setEnabled(true);
  // The same point is sampled in both states, so only the enabled flag differs between the two
  // colours.
  const QRgb enabled = ok.grab().toImage().pixel(ok.width() / 4, ok.height() / 2);
  ok.setEnabled(false);
  const QRgb disabled = ok.grab().toImage().pixel(ok.width() / 4, ok.height() / 2);
  EXPECT_EQ(QColor(enabled), QColor(0, 128, 255)) << "the bar's blue, drawn in full";
  EXPECT_NE(enabled, disabled);
  EXPECT_GT(qBlue(disabled), qRed(disabled)) << "still the blue bar, only fainter";
  EXPECT_EQ(ok.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(LoginFormTest, LayoutTextsAndFieldsFromTheSettings) {
  CreateWithStoredHost();
  TLoginForm &f = *Views.Form;
  EXPECT_EQ(f.windowTitle(), QStringLiteral("登陆"));
  EXPECT_EQ(f.size(), QSize(385, 355));
  EXPECT_TRUE(f.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(f.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(f.Panel4->height(), 41);
  EXPECT_EQ(f.Panel4->palette().color(QPalette::Window), QColor(0, 128, 255));
  EXPECT_EQ(f.lbTitle->text(), QStringLiteral("登录"));
  EXPECT_EQ(f.btnOk->size(), QSize(261, 45));
  EXPECT_EQ(f.lbVer->palette().color(QPalette::WindowText), QColor(51, 136, 255));
  EXPECT_EQ(f.pnlStatus->height(), 32);
  EXPECT_EQ(f.pnlStatus->palette().color(QPalette::Window), QColor(215, 232, 255));
  EXPECT_EQ(f.edtPassword->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(f.edtPassword->testAttribute(Qt::WA_InputMethodEnabled));
  EXPECT_EQ(f.cbAppAutoHide->text(), QStringLiteral("启动后，最小化到托盘    "));
  EXPECT_EQ(f.cbAppAutoHide->font().pixelSize(), 13);
  EXPECT_EQ(f.edtHost->text(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(f.edtPort->text().toInt(), Server.Port());
  EXPECT_EQ(f.edtUser->text(), QStringLiteral("t1"));
  EXPECT_EQ(f.edtPassword->text(), QStringLiteral("pw"));
  EXPECT_FALSE(f.cbAppAutoHide->isChecked());
  EXPECT_EQ(f.tmrCheckSvr->interval(), 5000);
  EXPECT_FALSE(f.isVisible()) << "automatic start keeps the login window hidden";
  EXPECT_EQ(Status(), "登录中......") << "reports arrive while hidden";
}

TEST(LoginFormVersion, LabelFromFileVersion) {
  struct Case {
    const char *version;
    const char *label;
  } cases[] = {{"1.2.53.3", "v2.53"}, {"2.6.0.1", "v6.0"}, {"1.2", "v"}, {"", "v"}, {"1.2.3", "v2.3"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(TLoginForm::VersionLabel(c.version).toStdString(), c.label);
  }
}

TEST_F(LoginFormTest, InvalidInputIsRefusedWithItsMessageAndNothingIsSent) {
  CreateWithStoredHost();
  struct Case {
    const char *name, *host, *port, *user, *message;
  } cases[] = {
      {"a part above 255", "1.2.3.256", "9000", "u", "IP填写错误！"},
      {"three parts", "1.2.3", "9000", "u", "IP填写错误！"},
      {"port 65535", "127.0.0.1", "65535", "u", "端口填写错误！"},
      {"port 0", "127.0.0.1", "0", "u", "端口填写错误！"},
      {"user of spaces", "127.0.0.1", "9000", "   ", "用户名不能为空！"},
  };
  // Taken before any click, so the comparison after the loop shows that no refused entry reached
  // the file.
  const std::string iniBefore = Folder.ReadFile("Setting.ini");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Views.Messages.clear();
    Fill(c.host, c.port, c.user);
    Views.Form->btnOkClick();
    ASSERT_EQ(Views.Messages.size(), 1u);
    EXPECT_EQ(Views.Messages[0], c.message);
    EXPECT_TRUE(Views.Form->btnOk->isEnabled());
  }
  // Only the last case leaves its selection: the spaces-only user field.
  EXPECT_EQ(Views.Form->edtUser->selectedText(), QStringLiteral("   ")) << "the user field's text is selected";
  EXPECT_EQ(DM->Params().SvrUser, "t1") << "nothing stored";
  EXPECT_EQ(Folder.ReadFile("Setting.ini"), iniBefore);
  // Settle gives any late connection a chance to appear before the count is checked.
  Settle();
  EXPECT_EQ(Server.Connections(), 1u) << "nothing sent";
}

TEST_F(LoginFormTest, PortsAtTheEdgesAreAccepted) {
  CreateWithStoredHost();
  for (const char *port : {"1", "65534"}) {
    SCOPED_TRACE(port);
    Views.Messages.clear();
    // A successful click disables btnOk, so each pass re-enables it.
    Views.Form->btnOk->setEnabled(true);
    Fill("127.0.0.1", port, "u");
    Views.Form->btnOkClick();
    EXPECT_TRUE(Views.Messages.empty());
    EXPECT_FALSE(Views.Form->btnOk->isEnabled());
    EXPECT_EQ(DM->Params().Port, std::stoi(port));
  }
}

TEST_F(LoginFormTest, EnterInThePasswordFieldLogsInLikeTheButton) {
  CreateWithStoredHost();
  Views.Form->ShowLogin();
  // Leading and trailing spaces must be trimmed from the user and password before they are stored
  // and sent.
  Fill("127.0.0.1", std::to_string(Server.Port()).c_str(), " t7 ", " secret ");
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(Views.Form->edtPassword, &press);
  EXPECT_FALSE(Views.Form->btnOk->isEnabled());
  EXPECT_TRUE(Views.Messages.empty());
  EXPECT_EQ(DM->Params().SvrUser, "t7");
  EXPECT_EQ(DM->Params().Password, "secret");
  EXPECT_TRUE(Contains(GbkToUtf8(Folder.ReadFile("Setting.ini")), "SvrUser=t7"));
  // Waits for the new connection made by this login and its message.
  ASSERT_TRUE(WaitFor([&] { return Server.Connections() == 2 && Server.Messages().size() == 1; }));
  EXPECT_TRUE(Contains(Server.Messages()[0], "\"t7\""));
  EXPECT_TRUE(Contains(Server.Messages()[0], "\"secret\""));
  EXPECT_EQ(Status(), "登录中......");
}

// The keyboard-only first start: the release of the Enter that closed "IP填写错误！"
// reaches the edit with no press of its own there; it must not log in again.
TEST_F(LoginFormTest, KeyboardOnlyWrongEntryThenFixedEntry) {
  CreateWithStoredHost();
  Views.Form->ShowLogin();
  TLoginForm &f = *Views.Form;
  const auto key = [](QObject *target, QEvent::Type type, int code) {
    QKeyEvent event(type, code, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
  };
  // The host's last part, 300, fails the IP check, so every accepted Enter shows one box and no
  // login starts.
  Fill("127.0.0.300", std::to_string(Server.Port()).c_str(), "t1");
  struct Step {
    const char *name;
    QEvent::Type type;
    int code;
    size_t messages; // message boxes shown so far
  } steps[] = {
      {"Enter pressed in the host field: the box", QEvent::KeyPress, Qt::Key_Return, 1},
      {"the release after the box closed: nothing", QEvent::KeyRelease, Qt::Key_Return, 1},
      {"keypad Enter alike", QEvent::KeyPress, Qt::Key_Enter, 2},
      {"its release: nothing", QEvent::KeyRelease, Qt::Key_Enter, 2},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    key(f.edtHost, step.type, step.code);
    EXPECT_EQ(Views.Messages.size(), step.messages);
    EXPECT_TRUE(f.btnOk->isEnabled());
  }
  // The last argument marks the press as auto-repeat, which must be ignored.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
  QCoreApplication::sendEvent(f.edtHost, &repeat);
  EXPECT_EQ(Views.Messages.size(), 2u) << "auto-repeat of a held Enter does not log in";
  EXPECT_EQ(Server.Connections(), 1u);

  // With the host fixed, one press and release must start exactly one attempt.
  f.edtHost->setText(QStringLiteral("127.0.0.1"));
  key(f.edtHost, QEvent::KeyPress, Qt::Key_Return);
  key(f.edtHost, QEvent::KeyRelease, Qt::Key_Return);
  EXPECT_EQ(Views.Messages.size(), 2u);
  EXPECT_FALSE(f.btnOk->isEnabled()) << "logging in";
  ASSERT_TRUE(WaitFor([&] { return Server.Connections() == 2; }));
  Settle();
  EXPECT_EQ(Server.Connections(), 2u) << "one press, one attempt";
}

// The port is read once: what the check accepts is what is stored and dialled.
TEST_F(LoginFormTest, HexPortIsStoredAndDialledAsTheNumberTheCheckRead) {
  CreateWithStoredHost();
  // The port is typed in hex; the check must read it as the same number that is then stored and
  // dialled.
  const QString hex = QStringLiteral("0x%1").arg(Server.Port(), 0, 16);
  Fill("127.0.0.1", hex.toUtf8().constData(), "t1");
  Views.Form->btnOkClick();
  EXPECT_TRUE(Views.Messages.empty());
  EXPECT_EQ(DM->Params().Port, Server.Port()) << "not 0";
  EXPECT_TRUE(Contains(Folder.ReadFile("Setting.ini"), "Port=" + std::to_string(Server.Port())));
  EXPECT_TRUE(WaitFor([&] { return Server.Connections() == 2; })) << "dialled on the same port";
}

// The settings window wired as the program wires it: a changed port drops the schedule,
// hides the main window and logs in again on the new port with the login window shown;
// an unchanged OK leaves the link alone.
TEST_F(LoginFormTest, SettingsWindowChangedPortLogsInAgainOnTheNewPort) {
  CreateWithStoredHost();
  TSettingFormProbe settings(DM->Params());
  WireSettingForm(settings, *DM);

  // OK with nothing changed keeps the first connection and queues no task on the main window.
  settings.show();
  settings.btnOK->click();
  Settle();
  EXPECT_EQ(Server.Connections(), 1u) << "nothing changed: the link stays";
  EXPECT_TRUE(Views.Main.Tasks.empty());

  // A second server whose port is entered in the settings window; the login must arrive there,
  // while the first server sees no new connection.
  TScriptServer other;
  settings.show();
  settings.edtPort->setText(QString::number(other.Port()));
  settings.btnOK->click();
  ASSERT_TRUE(WaitFor([&] { return other.Messages().size() == 1; })) << "a login on the new port";
  EXPECT_TRUE(Contains(other.Messages()[0], "\"t1\""));
  EXPECT_TRUE(Contains(Folder.ReadFile("Setting.ini"), "Port=" + std::to_string(other.Port())));
  ASSERT_EQ(Views.Main.Tasks.size(), 1u);
  EXPECT_EQ(Views.Main.Tasks[0].Action, TAction::Idle) << "ResetSchedule sends the main window to its picture";
  EXPECT_EQ(Views.Main.Hidden, 1) << "Relogin hides the main window";
  EXPECT_TRUE(Views.Form->isVisible()) << "and shows the login window";
  EXPECT_EQ(Server.Connections(), 1u);
}

TEST_F(LoginFormTest, SilentServerGivesServerNotRespondingAfterTheCheck) {
  CreateWithStoredHost();
  TLoginForm &f = *Views.Form;
  EXPECT_TRUE(f.tmrCheckSvr->isActive()) << "started when the connection came up";
  f.btnOk->setEnabled(false);
  // Calling the handler directly acts like the check expiring with no reply: the button is enabled
  // again and the timer stops.
  f.tmrCheckSvrTimer();
  EXPECT_TRUE(f.btnOk->isEnabled());
  EXPECT_EQ(Status(), "服务器未响应");
  EXPECT_FALSE(f.tmrCheckSvr->isActive());
  // A reply that came in time leaves the status alone.
  f.ShowLoginFailed("密码错误");
  f.tmrCheckSvrTimer();
  EXPECT_EQ(Status(), "登陆服务器失败！ 密码错误");
}

TEST_F(LoginFormTest, ShowingAndHidingMoveTheWindowAndRefreshTheFields) {
  CreateWithStoredHost();
  TLoginForm &f = *Views.Form;
  f.edtUser->setText(QStringLiteral("typed"));
  f.btnOk->setEnabled(false);
  f.ShowLogin();
  EXPECT_TRUE(f.IsLoginVisible());
  // The window is placed at y 200 when shown and moved to -10000 when hidden.
  EXPECT_EQ(f.y(), 200);
  EXPECT_TRUE(f.btnOk->isEnabled());
  EXPECT_EQ(f.edtUser->text(), QStringLiteral("t1"));
  EXPECT_TRUE(f.pnlStatus->isVisibleTo(&f)) << "with a stored host the last status stays";
  f.btnCloseClick();
  EXPECT_FALSE(f.IsLoginVisible());
  EXPECT_EQ(f.y(), -10000);
}

TEST_F(LoginFormTest, ConnectErrorAndRefusal) {
  CreateWithStoredHost();
  TLoginForm &f = *Views.Form;
  f.btnOk->setEnabled(false);
  // The code appears in the status text, and the button is enabled again for another try.
  f.ShowConnectError(111);
  EXPECT_EQ(Status(), "连接服务器失败！错误代码 111");
  EXPECT_TRUE(f.btnOk->isEnabled());
  EXPECT_FALSE(f.LoggedIn());
}

TEST_F(LoginFormTest, FirstStartRunsModallyUntilTheLoginSucceeds) {
  // No Setting.ini: the first-start path.
  Server.OnData = [](TScriptServer &s) {
    // The server replies with success only to a first message that contains "001".
    if (s.Messages().size() == 1 && s.Messages()[0].find("\"001\"") != std::string::npos) s.Send(LoginReply(true));
  };
  Views.OnCreated = [this](TLoginForm &f) {
    // A zero-delay timer runs once DataModuleCreate is waiting with the event loop running, so the
    // form can be checked while it is modal.
    QTimer::singleShot(0, &f, [this, &f] {
      EXPECT_TRUE(f.isVisible());
      EXPECT_TRUE(f.isModal());
      EXPECT_FALSE(f.pnlStatus->isVisibleTo(&f)) << "no stored host: no status";
      // Closing only hides it; the wait goes on.
      f.btnCloseClick();
      // A second zero-delay timer lets the hide take effect before the form is shown again and
      // filled in.
      QTimer::singleShot(0, &f, [this, &f] {
        EXPECT_FALSE(f.isVisible());
        f.ShowLogin();
        Fill("127.0.0.1", std::to_string(Server.Port()).c_str(), "t5");
        f.cbAppAutoHide->setChecked(true);
        f.btnOkClick();
        EXPECT_EQ(Status(), "连接中......");
      });
    });
  };
  DM = std::make_unique<TDM>(Folder.Path);
  DM->KeyFolder = Folder.Path / "key";
  ASSERT_TRUE(DM->DataModuleCreate(Views));
  // DataModuleCreate returns only after the login succeeded; with AutoHide checked the main form
  // stays hidden and the task timer runs.
  EXPECT_TRUE(Views.Form->LoggedIn());
  EXPECT_FALSE(Views.Form->isVisible());
  EXPECT_FALSE(Views.ShowMainForm);
  EXPECT_TRUE(DM->tmrTask->isActive());
  const std::string ini = GbkToUtf8(Folder.ReadFile("Setting.ini"));
  // First start writes these keys and sections besides the entered values.
  for (const char *key : {"Host=127.0.0.1", "SvrUser=t5", "AutoHide=1", "LoopPointPlay=1", "IsFirstUse=1",
                          "[DirectPlay]", "[NotifyPage]", "[Web]"})
    EXPECT_NE(ini.find(key), std::string::npos) << key << " missing in\n" << ini;
}

} // namespace
