// The settings window offscreen: layout, the refill rules of showing, and the OK rules
// (checks on the text as typed, trimmed stores, save, re-login only for a changed login).
#include "SettingFormProbe.h"

#include "ImageButton.h"
#include "uIniParams.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// What the window asked of the data module, in order.
struct TRecorder {
  // Each signal is tied to a lambda that appends one name, with the form as the context object, so
  // the connections end when the form is destroyed. The form and the recorder share a thread, so
  // every emission runs its lambda at once, and Calls keeps the exact order of emission.
  explicit TRecorder(TSettingForm &form) {
    QObject::connect(&form, &TSettingForm::SaveSettingsRequested, &form, [this] { Calls.push_back("SaveSettings"); });
    QObject::connect(&form, &TSettingForm::ResetScheduleRequested, &form,
                     [this] { Calls.push_back("ResetSchedule"); });
    QObject::connect(&form, &TSettingForm::ReloginRequested, &form, [this] { Calls.push_back("Relogin"); });
  }
  // Compared as a whole with a case's expected list, so an extra, missing or reordered request
  // fails the case.
  std::vector<std::string> Calls;
};

TIniParams StoredParams() {
  TIniParams p;
  p.Host = "10.0.0.5";
  p.Port = 9000;
  p.SvrUser = "T001";
  p.Password = "pw";
  p.AutoHide = true;
  p.LoopPointPlay = false;
  return p;
}

// Geometries are relative to each widget's parent. That is why edtHost and edtUser can share an x
// and both have small y values.
TEST(SettingForm, LayoutTextsAndFocusOrder) {
  TIniParams params = StoredParams();
  // The form writes back into this same params object. OkRules and
  // SettingsAreStoredBeforeTheyAreSaved read it after OK to see what was stored.
  TSettingFormProbe f(params);
  EXPECT_EQ(f.windowTitle(), QStringLiteral("设置"));
  EXPECT_EQ(f.size(), QSize(385, 345));
  EXPECT_TRUE(f.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(f.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(f.isVisible()) << "created hidden";
  EXPECT_EQ(f.Panel2->geometry(), QRect(0, 0, 385, 41));
  EXPECT_EQ(f.Panel2->palette().color(QPalette::Window), QColor(0, 128, 255));
  EXPECT_EQ(f.Label3->text(), QStringLiteral("设置"));
  EXPECT_EQ(f.Label3->palette().color(QPalette::WindowText), QColor(Qt::white));
  EXPECT_EQ(f.btnClose->geometry(), QRect(350, 8, 31, 25));
  EXPECT_EQ(f.Panel1->geometry(), QRect(0, 265, 385, 80));
  EXPECT_EQ(f.Panel3->geometry(), QRect(0, 129, 385, 136));
  EXPECT_EQ(f.Panel5->geometry(), QRect(0, 41, 385, 88));
  EXPECT_EQ(f.edtHost->geometry(), QRect(139, 18, 195, 29));
  EXPECT_EQ(f.edtPort->geometry(), QRect(139, 55, 195, 29));
  EXPECT_EQ(f.edtUser->geometry(), QRect(139, 6, 195, 29));
  EXPECT_EQ(f.edtPassword->geometry(), QRect(139, 45, 195, 29));
  EXPECT_EQ(f.cbAppAutoHide->pos(), QPoint(72, 86));
  EXPECT_EQ(f.cbLoopPointPlay->pos(), QPoint(72, 115));
  EXPECT_EQ(f.btnOK->geometry(), QRect(45, 16, 111, 41));
  EXPECT_EQ(f.btnCancel->geometry(), QRect(205, 16, 113, 41));
  EXPECT_TRUE(f.btnOK->text().isEmpty()) << "captions hidden";
  EXPECT_EQ(f.edtHost->font().pixelSize(), 16);
  EXPECT_EQ(f.edtHost->font().family(), QStringLiteral("微软雅黑"));
  EXPECT_EQ(f.cbLoopPointPlay->font().pixelSize(), 13);
  EXPECT_EQ(f.cbLoopPointPlay->text(), QStringLiteral("循环播放点播"));
  EXPECT_EQ(f.edtPassword->echoMode(), QLineEdit::Password);
  // Input methods are switched off on the password field, so only direct key input reaches it.
  EXPECT_FALSE(f.edtPassword->testAttribute(Qt::WA_InputMethodEnabled));

  // Tab order: host, port, user, the auto-hide switch, password, the loop switch, OK, Cancel.
  const std::vector<QWidget *> order{f.edtHost, f.edtPort,         f.edtUser, f.cbAppAutoHide,
                                     f.edtPassword, f.cbLoopPointPlay, f.btnOK, f.btnCancel};
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    SCOPED_TRACE(i);
    // nextInFocusChain also walks through widgets that take no focus, such as labels and panels.
    // They are skipped until the next focusable widget, which must be the next one in the order
    // list.
    QWidget *next = order[i]->nextInFocusChain();
    while (next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
    EXPECT_EQ(next, order[i + 1]);
  }
}

TEST(SettingForm, ShowingRefillsOnlyFromHidden) {
  TIniParams params = StoredParams();
  // The trailing blanks are part of the expected caption, so showing must copy the text verbatim,
  // without trimming.
  params.AutoHideCaption = "启动后，最小化到托盘    ";
  TSettingFormProbe f(params);
  EXPECT_EQ(f.cbAppAutoHide->text(), QStringLiteral("自动隐藏")) << "the design's caption until shown";
  f.show();
  EXPECT_EQ(f.cbAppAutoHide->text(), QStringLiteral("启动后，最小化到托盘    "));
  EXPECT_EQ(f.edtHost->text(), QStringLiteral("10.0.0.5"));
  EXPECT_EQ(f.edtPort->text(), QStringLiteral("9000"));
  EXPECT_EQ(f.edtUser->text(), QStringLiteral("T001"));
  EXPECT_EQ(f.edtPassword->text(), QStringLiteral("pw"));
  EXPECT_TRUE(f.cbAppAutoHide->isChecked());
  EXPECT_FALSE(f.cbLoopPointPlay->isChecked());
  EXPECT_TRUE(f.btnOK->isEnabled());

  // The cases share one form and run in sequence, so each case starts from whatever state the
  // previous one left. Captureless lambdas convert to the plain function pointer in leave.
  struct Case {
    const char *name;
    void (*leave)(TSettingFormProbe &); // how the window is left before the next show
    bool refilled;
  };
  const Case cases[] = {
      {"shown again while visible: unsaved edits stay", [](TSettingFormProbe &) {}, false},
      {"Cancel drops the edits", [](TSettingFormProbe &w) { w.btnCancelClick(); }, true},
      {"the header's close drops the edits", [](TSettingFormProbe &w) { w.btnCloseClick(); }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    f.edtHost->setText(QStringLiteral("typed"));
    f.cbLoopPointPlay->setChecked(true);
    c.leave(f);
    f.show();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.edtHost->text(), c.refilled ? QStringLiteral("10.0.0.5") : QStringLiteral("typed"));
    // A refill sets the loop switch from the stored false, so the switch is checked exactly when
    // no refill happened.
    EXPECT_EQ(f.cbLoopPointPlay->isChecked(), !c.refilled);
    EXPECT_EQ(params.Host, "10.0.0.5") << "nothing stored without OK";
    EXPECT_FALSE(params.LoopPointPlay);
  }
}

TEST(SettingForm, OkRules) {
  struct Case {
    const char *name;
    const char *host, *port, *user, *password;
    bool autoHide, loop;
    std::vector<std::string> messages;
    std::vector<std::string> calls;
    // Stored on success (unchanged otherwise).
    const char *storedHost, *storedUser, *storedPassword;
    int storedPort;
  };
  // A login change must request these three in this order; a change to the switches alone requests
  // only the save.
  const std::vector<std::string> relogin{"SaveSettings", "ResetSchedule", "Relogin"};
  const std::vector<std::string> saveOnly{"SaveSettings"};
  const std::vector<std::string> nothing{};
  // The table pins down several rules. User, password and port are compared after trimming, so "
  // T001 " and "  pw " are no change. The comparison is case-sensitive, so t001 re-logs in. The
  // port is read as a number: " 9000 " equals 9000, and 0x50 reads as 80. Ports 1 to 65534 are
  // accepted. The host is checked untrimmed and before the port, so "host" with 65535 yields only
  // the host message.
  const Case cases[] = {
      {"unchanged OK saves without re-login", "10.0.0.5", "9000", "T001", "pw", true, false, {}, saveOnly,
       "10.0.0.5", "T001", "pw", 9000},
      {"only the switches changed: saved, link untouched", "10.0.0.5", "9000", "T001", "pw", false, true, {},
       saveOnly, "10.0.0.5", "T001", "pw", 9000},
      {"case-only change of the terminal number re-logs in", "10.0.0.5", "9000", "t001", "pw", true, false, {},
       relogin, "10.0.0.5", "t001", "pw", 9000},
      {"password trimmed, so blanks alone are no change", "10.0.0.5", "9000", "T001", "  pw ", true, false, {},
       saveOnly, "10.0.0.5", "T001", "pw", 9000},
      {"terminal number trimmed", "10.0.0.5", "9000", " T001 ", "pw", true, false, {}, saveOnly, "10.0.0.5",
       "T001", "pw", 9000},
      {"a changed password re-logs in", "10.0.0.5", "9000", "T001", "pw2", true, false, {}, relogin, "10.0.0.5",
       "T001", "pw2", 9000},
      {"a changed host re-logs in", "10.0.0.6", "9000", "T001", "pw", true, false, {}, relogin, "10.0.0.6", "T001",
       "pw", 9000},
      {"port 1 accepted", "10.0.0.5", "1", "T001", "pw", true, false, {}, relogin, "10.0.0.5", "T001", "pw", 1},
      {"port 65534 accepted", "10.0.0.5", "65534", "T001", "pw", true, false, {}, relogin, "10.0.0.5", "T001", "pw",
       65534},
      {"port with blanks reads as the same number", "10.0.0.5", " 9000 ", "T001", "pw", true, false, {}, saveOnly,
       "10.0.0.5", "T001", "pw", 9000},
      {"0x50 is stored as the 80 the check read, not 0", "10.0.0.5", "0x50", "T001", "pw", true, false, {}, relogin,
       "10.0.0.5", "T001", "pw", 80},
      {"port 65535 refused", "10.0.0.5", "65535", "T001", "pw", true, false, {"端口填写错误！"}, nothing,
       "10.0.0.5", "T001", "pw", 9000},
      {"port 0 refused", "10.0.0.5", "0", "T001", "pw", true, false, {"端口填写错误！"}, nothing, "10.0.0.5", "T001",
       "pw", 9000},
      {"port text refused", "10.0.0.5", "80a", "T001", "pw", true, false, {"端口填写错误！"}, nothing, "10.0.0.5",
       "T001", "pw", 9000},
      {"host checked as typed: a leading blank is refused", " 10.0.0.5", "9000", "T001", "pw", true, false,
       {"IP填写错误！"}, nothing, "10.0.0.5", "T001", "pw", 9000},
      {"host with three parts refused", "10.0.5", "9000", "T001", "pw", true, false, {"IP填写错误！"}, nothing,
       "10.0.0.5", "T001", "pw", 9000},
      {"host part above 255 refused", "10.0.0.256", "9000", "T001", "pw", true, false, {"IP填写错误！"}, nothing,
       "10.0.0.5", "T001", "pw", 9000},
      {"both wrong: the host message only", "host", "65535", "T001", "pw", true, false, {"IP填写错误！"}, nothing,
       "10.0.0.5", "T001", "pw", 9000},
  };
  // Each case gets fresh params and a fresh form, so a stored value from one case cannot leak into
  // the next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TIniParams params = StoredParams();
    TSettingFormProbe f(params);
    // The recorder is connected before OK is clicked; Calls therefore holds only what the OK click
    // requested.
    TRecorder recorder(f);
    // Showing fills the edits from params first; the setText calls below then replace that text
    // with the case's input.
    f.show();
    f.edtHost->setText(QString::fromUtf8(c.host));
    f.edtPort->setText(QString::fromUtf8(c.port));
    f.edtUser->setText(QString::fromUtf8(c.user));
    f.edtPassword->setText(QString::fromUtf8(c.password));
    f.cbAppAutoHide->setChecked(c.autoHide);
    f.cbLoopPointPlay->setChecked(c.loop);
    f.btnOK->click();

    EXPECT_EQ(f.Messages, c.messages);
    EXPECT_EQ(recorder.Calls, c.calls);
    // Every refused case in the table carries exactly one message, so an empty message list means
    // the entry was accepted.
    const bool accepted = c.messages.empty();
    EXPECT_EQ(f.isVisible(), !accepted) << "OK closes; a refused entry stays with what was typed";
    if (!accepted) {
      // A refused entry keeps the host exactly as typed, leading blank included, so the user can
      // correct it.
      EXPECT_EQ(f.edtHost->text(), QString::fromUtf8(c.host));
    }
    EXPECT_EQ(params.Host, c.storedHost);
    EXPECT_EQ(params.Port, c.storedPort);
    EXPECT_EQ(params.SvrUser, c.storedUser);
    EXPECT_EQ(params.Password, c.storedPassword);
    // A refusal stores neither switch, so both keep the values from StoredParams: auto-hide true,
    // loop false.
    EXPECT_EQ(params.AutoHide, accepted ? c.autoHide : true);
    EXPECT_EQ(params.LoopPointPlay, accepted ? c.loop : false);
  }
}

TEST(SettingForm, SettingsAreStoredBeforeTheyAreSaved) {
  TIniParams params = StoredParams();
  TSettingFormProbe f(params);
  std::string hostWhenSaved;
  QObject::connect(&f, &TSettingForm::SaveSettingsRequested, &f, [&] { hostWhenSaved = params.Host; });
  bool hiddenAtRelogin = false;
  QObject::connect(&f, &TSettingForm::ReloginRequested, &f, [&] { hiddenAtRelogin = !f.isVisible(); });
  f.show();
  f.edtHost->setText(QStringLiteral("10.0.0.9"));
  f.btnOK->click();
  EXPECT_EQ(hostWhenSaved, "10.0.0.9");
  EXPECT_TRUE(hiddenAtRelogin) << "the window closes before the login window comes up";
}

} // namespace
