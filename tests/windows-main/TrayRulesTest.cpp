// The tray's rules on the main window, offscreen: what a tray click brings back and undoes,
// what the exit controls and close requests do (only hide), and the shutdown.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QMenu>
#include <QSystemTrayIcon>

#include "FrameDirectPlayers.h"
#include "FramePointPlayers.h"
#include "FrmDebug.h"
#include "FrmTips.h"
#include "ImageButton.h"
#include "ToolStrip.h"
#include "LoginView.h"
#include "MainFormProbe.h"
#include "TempFolder.h"
#include "TestSupport.h"
#include "TrayIcon.h"
#include "CodePage.h"
#include "uAppStatus.h"
#include "uIniParams.h"
#include "uLog.h"
#include "uTaskList.h"

#include <functional>
#include <memory>

namespace {

// The login window as the tray click sees it.
class TFakeLoginView : public TLoginView {
public:
  // Stands in for the login dialog. Execute and LoggedIn both report FLoggedIn, and LoginSucceeded
  // sets it, so a test clears it to act as if no login has happened yet.
  bool Execute() override { return FLoggedIn; }
  void ShowStatus(const std::string &) override {}
  void ShowLoggingIn() override {}
  void ShowConnectError(int) override {}
  void ShowLoginFailed(const std::string &) override {}
  void LoginSucceeded() override { FLoggedIn = true; }
  // Each request to show the login window only bumps Shown, so tests can assert how many times the
  // tray click asked for it; IsLoginVisible is derived from that count.
  void ShowLogin() override { ++Shown; }
  void HideLogin() override {}
  bool IsLoginVisible() const override { return Shown > 0; }
  bool LoggedIn() const override { return FLoggedIn; }

  // True by default, so every test starts logged in unless it clears this.
  bool FLoggedIn = true;
  int Shown = 0;
};

// Builds a valid Show message for the given kind and URL, with ScheduleId fixed at 1.
TServerMsg Show(TKind kind, const std::string &url) {
  TServerMsg m;
  m.Action = TAction::Show;
  m.Kind = kind;
  m.Url = url;
  m.ScheduleId = 1;
  m.Valid = true;
  return m;
}

class TrayRulesTest : public ::testing::Test {
protected:
  // AppStatus() is process-wide, and a shutdown test leaves Closing true, so it is reset before
  // each form is built. The form is built after the log because it takes references to params, the
  // log, tasks and the folder.
  void SetUp() override {
    AppStatus().Closing = false;
    params.AutoHide = false;
    log = std::make_unique<TLog>(folder / "Log", "test.log");
    debug = std::make_unique<TDebugForm>(log.get());
    form = std::make_unique<TMainFormProbe>(params, *log, tasks, folder.Path());
    form->SetDebugForm(debug.get());
    form->SetLoginView(&login);
    form->SetSettingForm(&settings);
  }
  // The form holds a pointer to the debug form, so it is destroyed first. Closing is cleared again
  // for the next test.
  void TearDown() override {
    form.reset();
    debug.reset();
    AppStatus().Closing = false;
  }
  // A long video on screen, playing.
  void PlayVideo() {
    form->ShowTask(Show(TKind::Point, TestLongVideoUrl()));
    ASSERT_TRUE(WaitFor([&] { return form->FramePointPlayer1->IsPlaying(); }));
  }

  // Members are destroyed in reverse order, so the folder outlives the log and every other member
  // that writes beneath it, and login and settings outlive the form.
  TempFolder folder;
  TIniParams params;
  std::unique_ptr<TLog> log;
  TTaskList tasks;
  std::unique_ptr<TDebugForm> debug;
  TFakeLoginView login;
  QWidget settings;
  std::unique_ptr<TMainFormProbe> form;
};

// Checks the three timer intervals and the tray menu layout: items at indexes 0 and 2 with
// separators at 1 and 3. Triggering item 0 must show the settings widget without starting
// shutdown, while item 2 sets Closing.
TEST_F(TrayRulesTest, TimersAndTrayMenu) {
  EXPECT_EQ(form->tmrHideSelf->interval(), 500);
  EXPECT_EQ(form->tmrTimerOutHide->interval(), 10000);
  EXPECT_EQ(form->tmrClose->interval(), 2000);
  EXPECT_FALSE(form->tmrClose->isActive());
  ASSERT_NE(form->CoolTrayIcon1, nullptr);
  const QList<QAction *> items = form->CoolTrayIcon1->Menu()->actions();
  ASSERT_EQ(items.size(), 4);
  EXPECT_EQ(items[0]->text(), QStringLiteral("设置"));
  EXPECT_TRUE(items[1]->isSeparator());
  EXPECT_EQ(items[2]->text(), QStringLiteral("关闭"));
  EXPECT_TRUE(items[3]->isSeparator());
  EXPECT_EQ(form->CoolTrayIcon1->Icon()->toolTip(), QGuiApplication::applicationDisplayName());
  EXPECT_FALSE(form->CoolTrayIcon1->Icon()->icon().isNull());

  items[0]->trigger();
  EXPECT_TRUE(settings.isVisible()) << "设置 opens the settings window";
  EXPECT_FALSE(AppStatus().Closing);
  items[2]->trigger();
  EXPECT_TRUE(AppStatus().Closing) << "关闭 shuts down";
}

// Show is called twice on purpose. The log is stored in GBK, so the needle is converted before the
// occurrences are counted.
TEST_F(TrayRulesTest, NoTrayIsLoggedOnce) {
  // Offscreen there is no system tray: the window says so once, however often it looks.
  if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this session has a system tray";
  form->CoolTrayIcon1->Show();
  form->CoolTrayIcon1->Show();
  const std::string text = ReadBytes(log->FilePath());
  const std::string line = Utf8ToGbk("没有系统托盘");
  size_t count = 0;
  // Each search starts one byte past the last hit, so every occurrence is counted.
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  EXPECT_EQ(count, 1u);
}

TEST_F(TrayRulesTest, ClickBeforeAnyLoginShowsTheLoginWindowOnly) {
  login.FLoggedIn = false;
  form->hide();
  form->CoolTrayIcon1Click();
  EXPECT_EQ(login.Shown, 1);
  EXPECT_FALSE(form->isVisible()) << "the main window does not change";
}

// N4Click starts the shutdown, so the later tray click must neither show the login window nor the
// main window, even though no one is logged in.
TEST_F(TrayRulesTest, ClickWhileClosingDoesNothing) {
  login.FLoggedIn = false;
  form->N4Click();
  form->CoolTrayIcon1Click();
  EXPECT_EQ(login.Shown, 0);
  EXPECT_FALSE(form->isVisible());
}

// With nothing playing, the tray click only shows the window on pnlMainImg and must not start the
// point player.
TEST_F(TrayRulesTest, ClickWithNothingOnScreenRestoresTheWindowTouchingNoPlayer) {
  form->btnCloseClick();
  ASSERT_FALSE(form->isVisible());
  form->CoolTrayIcon1Click();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->CurPanel(), form->pnlMainImg);
  EXPECT_FALSE(form->FramePointPlayer1->IsPlaying());
}

// Chooses "Power Off" in the right-click menu of pnlPowerOff as a viewer would: the click
// opens the menu (its own event loop), the item is triggered from inside that loop.
void ChoosePowerOff(TMainFormProbe &f, std::vector<std::string> *itemsSeen) {
  // The lambda must name itself to requeue itself, so it lives in a shared_ptr that it captures.
  auto pick = std::make_shared<std::function<void()>>();
  *pick = [pick, itemsSeen] {
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu) {
      // Retries on the next event-loop turn until the popup is the active popup widget.
      QTimer::singleShot(0, *pick); // the menu is not up yet
      return;
    }
    for (QAction *action : menu->actions()) itemsSeen->push_back(action->text().toStdString());
    // Records every item label, triggers the first one, then closes the menu so its event loop
    // ends and sendEvent returns.
    if (!menu->actions().isEmpty()) menu->actions().front()->trigger();
    menu->close();
  };
  // Queued before sendEvent because sendEvent blocks inside the menu's own loop; the timer fires
  // from within that loop.
  QTimer::singleShot(0, *pick);
  QWidget *panel = f.pnlDown->pnlPowerOff();
  const QPoint at = panel->rect().center();
  // A mouse context-menu event at the panel's centre, with the global position mapped from that
  // point.
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, panel->mapToGlobal(at));
  QCoreApplication::sendEvent(panel, &click);
}

// btnExit, "Power Off" and a close request from the window manager each only hide the
// window, pause the on-demand video and mute the live stream; the tray click undoes it
// for the content last shown and brings the window back.
TEST_F(TrayRulesTest, ExitControlsPauseAndMuteAndTheTrayClickUndoes) {
  std::vector<std::string> powerOffItems;
  // One way of leaving the window per entry. Each iteration ends with playback resumed, so the
  // next case starts from the same playing state.
  struct Case {
    const char *name;
    std::function<void(TMainFormProbe &)> leave;
  } cases[] = {
      {"btnExit", [](TMainFormProbe &f) { f.pnlDown->btnExit()->click(); }},
      {"Power Off", [&powerOffItems](TMainFormProbe &f) { ChoosePowerOff(f, &powerOffItems); }},
      {"window manager close", [](TMainFormProbe &f) { EXPECT_FALSE(f.close()); }},
  };
  PlayVideo();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.leave(*form);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(WaitFor([&] { return form->FramePointPlayer1->IsPaused(); }));
    EXPECT_FALSE(AppStatus().Closing) << "the program keeps running";
    form->CoolTrayIcon1Click();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(WaitFor([&] { return form->FramePointPlayer1->IsPlaying(); })) << "resumed";
    EXPECT_EQ(form->CurPanel(), form->pnlPointPlayer);
  }
  // The Power Off menu offered exactly one item.
  EXPECT_EQ(powerOffItems, std::vector<std::string>{"Power Off"}) << "the menu of pnlPowerOff";

  form->ShowTask(Show(TKind::Live, TestLongVideoUrl()));
  ASSERT_TRUE(WaitFor([&] { return form->FrameDirectPlayer1->IsPlaying(); }));
  // Its unmute came before the player existed (a no-op): the first stream plays with sound.
  ASSERT_NE(form->FrameDirectPlayer1->MuteSent(), 1) << "the live task starts muted";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.leave(*form);
    EXPECT_FALSE(form->isVisible());
    // Each leave sets MuteSent to 1 without stopping the stream, and the tray click sets it back
    // to 0, so each case starts unmuted.
    EXPECT_EQ(form->FrameDirectPlayer1->MuteSent(), 1) << "still heard while hidden";
    EXPECT_TRUE(form->FrameDirectPlayer1->IsPlaying()) << "the stream is never interrupted";
    form->CoolTrayIcon1Click();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->FrameDirectPlayer1->MuteSent(), 0) << "the tray click did not unmute";
  }
}

TEST_F(TrayRulesTest, LiveStreamIsMutedNotStoppedWhileHidden) {
  // Waits for LiveTaskActive rather than playback, because only the task's state and the player
  // not being stopped are asserted.
  form->ShowTask(Show(TKind::Live, "http://127.0.0.1:9/a.ts"));
  ASSERT_TRUE(WaitFor([&] { return form->LiveTaskActive(); }));
  form->btnCloseClick();
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->FrameDirectPlayer1->IsStopped()) << "the stream is never interrupted";
  form->CoolTrayIcon1Click();
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->FrameDirectPlayer1->IsStopped());
  EXPECT_EQ(form->CurPanel(), form->pnlDirectPlayer);
}

// N4Click must at once set Closing, hide the window, stop the direct player and start tmrClose.
// The point player stops asynchronously and ends stopped, not paused. TerminalEnd fires only after
// the close delay.
TEST_F(TrayRulesTest, ShutdownHidesStopsBothPlayersAndEndsAfterTheDelay) {
  PlayVideo();
  params.DirectPlay = Show(TKind::Live, "http://127.0.0.1:9/a.ts");
  form->FrameDirectPlayer1->ToDo(params.DirectPlay);
  int ended = 0;
  QObject::connect(form.get(), &TKestrovMainForm::TerminalEnd, form.get(), [&] { ++ended; });

  form->N4Click();
  EXPECT_TRUE(AppStatus().Closing);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(form->FrameDirectPlayer1->IsStopped());
  EXPECT_TRUE(WaitFor([&] { return !form->FramePointPlayer1->IsPlaying(); }));
  EXPECT_FALSE(form->FramePointPlayer1->IsPaused()) << "stopped, not paused";
  EXPECT_TRUE(form->tmrClose->isActive());
  EXPECT_EQ(ended, 0);

  // A second quit request during the close delay must not add a second TerminalEnd.
  form->WMQuitTerminal(); // a second request while closing
  ASSERT_TRUE(WaitFor([&] { return ended > 0; })) << "the end follows the close delay";
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(form->tmrClose->isActive());
}

} // namespace
