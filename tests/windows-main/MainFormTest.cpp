// The main window on two virtual monitors: task routing, panel switching, tool-strip
// rules and geometry, login and version texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>

#include "CodePage.h"
#include "FrameDirectPlayers.h"
#include "FrameNotifyPages.h"
#include "FramePointPlayPages.h"
#include "FramePointPlayers.h"
#include "FrmDebug.h"
#include "MainFormProbe.h"
#include "FrmTips.h"
#include "PageServer.h"
#include "TempFolder.h"
#include "TestSupport.h"
#include "uAppStatus.h"
#include "Chromium.h"
#include "ImageButton.h"
#include "uIniParams.h"
#include "uLog.h"
#include "MainTexts.h"
#include "uTaskList.h"
#include "ToolStrip.h"
#include "uUtils.h"

namespace {

// Builds a valid server message; Valid is set so that LastShown comparisons and the clearing of
// Valid by an ended task can be checked.
TServerMsg Msg(TAction action, TKind kind, const std::string &url = {}, int32_t id = 1) {
  TServerMsg m;
  m.Action = action;
  m.Kind = kind;
  m.Url = url;
  m.ScheduleId = id;
  m.Valid = true;
  return m;
}

// type: 0 live, 1 on-demand, 2 notice. sendTime < endTime unless ended says otherwise.
TTask Task(int32_t id, int32_t type, const std::string &url, bool sentAtEnd = false) {
  // startTime and sendTime are 1000. endTime is 600000, or 1000 when sentAtEnd, which makes
  // sendTime equal endTime so the task does not count as current. The URL goes into the field that
  // matches the type.
  TTask t;
  t.scheduleId = id;
  t.type = type;
  t.startTime = 1000;
  t.sendTime = 1000;
  t.endTime = sentAtEnd ? 1000 : 600000;
  (type == 0 ? t.liveUrl : type == 1 ? t.pointUrl : t.content) = url;
  return t;
}

// The form holds references to params, the log, the task list and the debug window. TearDown
// therefore destroys the form before the debug window, and the rest outlive both as members.
class MainFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    // AppStatus is process-wide, so Closing is reset here so that no value carries over from
    // another test.
    AppStatus().Closing = false;
    params.AutoHide = false;
    // Eight characters; the login text shows only the first six, "ABCDEF".
    params.SvrUser = "ABCDEFGH";
    log = std::make_unique<TLog>(folder / "Log", "test.log");
    debug = std::make_unique<TDebugForm>(log.get());
    form = MakeForm(folder.Path());
  }
  void TearDown() override {
    form.reset();
    debug.reset();
  }

  // The program folder decides where the doc folder is made and where main.jpg is looked for, so
  // tests can pass a folder of their own.
  std::unique_ptr<TMainFormProbe> MakeForm(const std::filesystem::path &programDir) {
    auto f = std::make_unique<TMainFormProbe>(params, *log, tasks, programDir);
    f->SetDebugForm(debug.get());
    return f;
  }

  // Makes the task the current one of the task list.
  void SetCurrent(const TTask &task) {
    // The task list is replaced by this one task, and CheckCurrent then decides whether it is
    // current.
    tasks.UpdateTasks({task});
    tasks.CheckCurrent();
  }

  std::string LogText() const { return GbkToUtf8(ReadBytes(log->FilePath())); }
  std::string DebugPane() const { return debug->mmoLog->toPlainText().toStdString(); }
  // Empty until the form has made its tip window.
  std::string TipText() const { return form->TipForm() ? form->TipForm()->lbTip->text().toStdString() : std::string(); }

  bool InLog(const std::string &text) const { return LogText().find(text) != std::string::npos; }
  bool InDebugPane(const std::string &text) const { return DebugPane().find(text) != std::string::npos; }
  // The live frame's ToDo and the on-demand frame's PlayVideo leave these lines.
  bool LiveStarted(const std::string &url) const { return InDebugPane("收到直播任务：" + url); }
  bool VideoStarted(const std::string &url) const { return InLog("TFramePointPlayer.PlayVideo " + url); }

  TempFolder folder;
  TIniParams params;
  std::unique_ptr<TLog> log;
  TTaskList tasks;
  std::unique_ptr<TDebugForm> debug;
  std::unique_ptr<TMainFormProbe> form;
};

TEST_F(MainFormTest, CreationCoversTheFirstMonitorAndShowsTheMainPicture) {
  // The first virtual monitor is 1920x1080; the second, used in
  // ChangeAlternatesBetweenMonitorsAndLaysTheStripOut, is 1366x768 at x 1920.
  EXPECT_EQ(form->geometry(), QRect(0, 0, 1920, 1080));
  EXPECT_EQ(form->pnlBody->geometry(), QRect(0, 0, 1920, 1080));
  EXPECT_EQ(form->CurPanel(), form->pnlMainImg);
  EXPECT_EQ(form->CurButton(), nullptr);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(form->ShowMainForm()) << "AutoHide off: the window stays shown";
  EXPECT_FALSE(form->ScreenLocked());
  // Two monitors: the change button is there.
  EXPECT_TRUE(form->pnlDown->btnChange()->isVisibleTo(form.get()));
  EXPECT_EQ(form->pnlDown->btnChange()->toolTip().toStdString(), "切换屏幕");
  // The strip lies over the bottom of the body.
  EXPECT_EQ(form->pnlDown->geometry(), QRect(0, 980, 1920, 100));
  EXPECT_EQ(form->pnlDown->btnDirectPlay()->geometry(), QRect(627, 34, 100, 32));
  EXPECT_EQ(form->pnlDown->btnSetting()->pos(), QPoint(1870, 38));
  // The notice page is told the content area's size.
  EXPECT_EQ(form->FrameNotifyPage1->PageWidth(), 1920);
  EXPECT_EQ(form->FrameNotifyPage1->PageHeight(), 1080);
  EXPECT_TRUE(std::filesystem::is_directory(folder / "doc"));
  EXPECT_FALSE(form->pnlDown->lblLoginState()->isVisibleTo(form.get()));
  EXPECT_FALSE(form->pnlDown->btnLoginState()->isVisibleTo(form.get()));
  EXPECT_TRUE(form->pnlDown->isVisibleTo(form.get()));
  EXPECT_TRUE(form->tmrHidePnlTools->isActive());
}

// On first use with AutoHide on, ShowMainForm returns false and clears IsFirstUse. The window is
// shown at opacity 0 with the self-hide timer running. The timer slot hides it and restores
// opacity 1. A later Idle message shows it again without re-arming the self-hide.
TEST_F(MainFormTest, AutoHideShowsTheFirstTimeInvisiblyThenHides) {
  params.AutoHide = true;
  params.IsFirstUse = true;
  auto hiding = MakeForm(folder.Path());
  EXPECT_FALSE(hiding->ShowMainForm());
  EXPECT_FALSE(params.IsFirstUse);
  EXPECT_EQ(hiding->windowOpacity(), 0.0);
  EXPECT_TRUE(hiding->tmrHideSelf->isActive());
  hiding->tmrHideSelfTimer();
  EXPECT_FALSE(hiding->isVisible());
  EXPECT_EQ(hiding->windowOpacity(), 1.0);
  hiding->ShowTask(Msg(TAction::Idle, TKind::None));
  EXPECT_TRUE(hiding->isVisible());
  EXPECT_FALSE(hiding->tmrHideSelf->isActive()) << "only the first show hides";
}

TEST_F(MainFormTest, VersionTextComesFromTheProgramFile) {
  const std::string fileVersion = GetFileVersion(QCoreApplication::applicationFilePath().toStdString());
  ASSERT_EQ(fileVersion.size() - std::count(fileVersion.begin(), fileVersion.end(), '.'), 4u) << fileVersion;
  EXPECT_EQ(form->VersionText(), VersionTextOf(fileVersion));
  EXPECT_FALSE(form->VersionText().empty());
  EXPECT_EQ(form->pnlDown->lbVer()->text().toStdString(), form->VersionText());
}

// Each press switches to the other monitor. On the 1366x768 one the strip lies at 768 - 100 = 668,
// and its buttons move to fit the smaller width.
TEST_F(MainFormTest, ChangeAlternatesBetweenMonitorsAndLaysTheStripOut) {
  ASSERT_EQ(QGuiApplication::screens().size(), 2);
  form->btnChangeMouseUp();
  EXPECT_EQ(form->MonitorIndex(), 1);
  EXPECT_EQ(form->geometry(), QRect(1920, 0, 1366, 768));
  EXPECT_EQ(form->pnlDown->geometry(), QRect(0, 668, 1366, 100));
  EXPECT_EQ(form->pnlDown->btnDirectPlay()->pos(), QPoint(350, 34));
  EXPECT_EQ(form->pnlDown->btnExit()->pos(), QPoint(350 + 570, 34));
  EXPECT_EQ(form->pnlDown->lblLoginState()->pos(), QPoint(1106, 40));
  EXPECT_EQ(form->pnlDown->btnChange()->pos(), QPoint(1256, 38));
  EXPECT_EQ(form->FrameNotifyPage1->PageWidth(), 1366);
  EXPECT_EQ(form->FrameNotifyPage1->PageHeight(), 768);

  form->btnChangeMouseUp();
  EXPECT_EQ(form->MonitorIndex(), 0);
  EXPECT_EQ(form->geometry(), QRect(0, 0, 1920, 1080));
  EXPECT_EQ(form->pnlDown->btnDirectPlay()->pos(), QPoint(627, 34));
  EXPECT_EQ(form->FrameNotifyPage1->PageWidth(), 1920);
}

TEST_F(MainFormTest, ShowTaskRoutesEveryAction) {
  struct Case {
    const char *name;
    TServerMsg msg;
    // A pointer to the panel member expected on top; button is a pointer to the strip's getter, or
    // null when no button should be marked.
    QWidget *TMainFormProbe::*panel;
    TImageButton *(TToolStrip::*button)() const; // null: no button
    bool restored;
  } cases[] = {
      {"live task", Msg(TAction::Show, TKind::Live, "http://s/live.ts"), &TMainFormProbe::pnlDirectPlayer,
       &TToolStrip::btnDirectPlay, true},
      {"on-demand task", Msg(TAction::Show, TKind::Point, "http://s/v.mp4"), &TMainFormProbe::pnlPointPlayer,
       &TToolStrip::btnPointPlayPage, true},
      {"notice task", Msg(TAction::Show, TKind::Notice, "http://127.0.0.1:9/n/1"), &TMainFormProbe::pnlNotifyPage,
       &TToolStrip::btnNotify, true},
      {"kind 0 shows nothing and does not restore", Msg(TAction::Show, TKind::None), &TMainFormProbe::pnlMainImg,
       nullptr, false},
      {"action 5: main picture, restored", Msg(TAction::Idle, TKind::None), &TMainFormProbe::pnlMainImg, nullptr, true},
      {"action 7: preload only, not restored", Msg(TAction::Preload, TKind::Notice, "http://127.0.0.1:9/n/2"),
       &TMainFormProbe::pnlMainImg, nullptr, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh form for each case, so one case's panel cannot carry into the next; assigning
    // destroys the previous form.
    form = MakeForm(folder.Path());
    form->hide();
    form->ShowTask(c.msg);
    TImageButton *button = c.button ? (form->pnlDown->*(c.button))() : nullptr;
    EXPECT_EQ(form->CurPanel(), (*form).*(c.panel));
    EXPECT_EQ(form->CurButton(), button);
    if (button) {
      EXPECT_EQ(button->OrdinaryIndex(), 2) << "active button keeps its pressed look";
    }
    // restored says whether this action brings the hidden window back. Kind 0 and preload leave it
    // hidden.
    EXPECT_EQ(form->isVisible(), c.restored);
    if (c.msg.Action == TAction::Show) {
      EXPECT_EQ(form->LastShown(), c.msg);
    }
  }
}

TEST_F(MainFormTest, ShowTaskHandsEachKindToItsFrame) {
  const TServerMsg live = Msg(TAction::Show, TKind::Live, "http://s/live.ts", 3);
  form->ShowTask(live);
  EXPECT_EQ(params.DirectPlay, live);
  // ShowTask stores the message but only queues the live start, so the stream is neither started
  // nor active when it returns.
  EXPECT_FALSE(LiveStarted("http://s/live.ts")) << "the frame starts from the queue, after the switch";
  EXPECT_FALSE(form->LiveTaskActive());
  ASSERT_TRUE(WaitFor([&] { return LiveStarted("http://s/live.ts"); }));
  EXPECT_TRUE(form->LiveTaskActive());

  const TServerMsg point = Msg(TAction::Show, TKind::Point, "http://s/v.mp4", 4);
  form->ShowTask(point);
  EXPECT_EQ(params.PointPlay, point);
  EXPECT_TRUE(WaitFor([&] { return VideoStarted("http://s/v.mp4"); }));
  EXPECT_FALSE(form->LiveTaskActive()) << "an on-demand task clears LiveTaskActive";

  TServerMsg notice = Msg(TAction::Show, TKind::Notice, "http://127.0.0.1:9/n?id=3", 5);
  notice.Attachment.uri = "http://s/a.pdf";
  form->ShowTask(notice);
  EXPECT_EQ(params.NotifyPage, notice);
  EXPECT_EQ(form->CurPanel(), form->pnlNotifyPage);
  // ShowNotice ran during the pumped wait, before the panel was switched in.
  EXPECT_EQ(form->FrameNotifyPage1->wbNotify()->LoadedUrl(), "http://127.0.0.1:9/n?id=3&w=1920&h=1080");
  const std::string pane = DebugPane();
  EXPECT_NE(pane.find("http://127.0.0.1:9/n?id=3"), std::string::npos);
  EXPECT_NE(pane.find("http://s/a.pdf"), std::string::npos);
}

TEST_F(MainFormTest, ARefusedNoticeShowsTheMainPicture) {
  form->ShowTask(Msg(TAction::Show, TKind::Notice, "http://127.0.0.1:9/n/1", 1));
  ASSERT_EQ(form->CurPanel(), form->pnlNotifyPage);
  // The file address is refused, so the form drops back to the main picture instead of leaving an
  // older notice on top.
  form->ShowTask(Msg(TAction::Show, TKind::Notice, "file:///etc/passwd", 2));
  EXPECT_TRUE(form->FrameNotifyPage1->Refused());
  EXPECT_EQ(form->CurPanel(), form->pnlMainImg) << "the notice panel stayed with an older page";
  form->ShowTask(Msg(TAction::Show, TKind::Notice, "http://127.0.0.1:9/n/3", 3));
  EXPECT_EQ(form->CurPanel(), form->pnlNotifyPage);
}

TEST_F(MainFormTest, ThePauseBeforeTheContentLetsQueuedWorkRun) {
  form->ShowTask(Msg(TAction::Show, TKind::Live, "http://s/q.ts"));
  // Queued behind the content message: a pause that held the thread would run the start
  // first.
  bool startedWhenQueuedWorkRan = true;
  // This work is queued only after ShowTask has returned. It finding the stream not yet started
  // shows that the start waits out a pause instead of being queued ahead of it.
  QMetaObject::invokeMethod(
      form.get(), [&] { startedWhenQueuedWorkRan = LiveStarted("http://s/q.ts"); }, Qt::QueuedConnection);
  ASSERT_TRUE(WaitFor([&] { return LiveStarted("http://s/q.ts"); }));
  EXPECT_FALSE(startedWhenQueuedWorkRan);
}

TEST_F(MainFormTest, AHiddenWindowComesBackBeforeANoticeSwapsIn) {
  form->hide();
  bool shownWhenStarted = false;
  // The notice content starts from the queue during the wait; note what the screen had.
  QTimer::singleShot(0, form.get(), [&] { shownWhenStarted = form->isVisible(); });
  form->ShowTask(Msg(TAction::Show, TKind::Notice, "http://127.0.0.1:9/n/4"));
  EXPECT_TRUE(shownWhenStarted) << "the browsers draw beneath the main picture during the wait";
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->CurPanel(), form->pnlNotifyPage);
}

TEST_F(MainFormTest, NoticeBrowsersSleepAfterTheirTaskAndWakeBeneathForAPreload) {
  QWidget *notices = form->pnlNotifyPage;
  form->ShowTask(Msg(TAction::Show, TKind::Notice, "http://127.0.0.1:9/n/5", 1));
  ASSERT_EQ(form->CurPanel(), notices);
  EXPECT_TRUE(notices->isVisible());

  form->ShowTask(Msg(TAction::Show, TKind::Point, "http://s/v.mp4", 2));
  EXPECT_FALSE(notices->isVisible()) << "hidden once another panel is on screen";
  // Asleep here means the page is kept while another panel is in front.
  EXPECT_TRUE(form->FrameNotifyPage1->Asleep()) << "the page (and its render process) kept beneath the video";

  // Loading ahead, the browser behind must draw the page: shown, beneath the video.
  form->ShowTask(Msg(TAction::Preload, TKind::Notice, "http://127.0.0.1:9/n/6", 3));
  EXPECT_TRUE(notices->isVisible());
  EXPECT_EQ(form->CurPanel(), form->pnlPointPlayer);
  // Qt draws siblings in child-list order, so a lower index means the notice panel lies beneath
  // the point player.
  const QObjectList &stack = form->pnlPointPlayer->parentWidget()->children();
  EXPECT_LT(stack.indexOf(notices), stack.indexOf(form->pnlPointPlayer)) << "stacked beneath the video";
  EXPECT_TRUE(form->FrameNotifyPage1->wbNotifyPre()->BrowserCreated());
}

// A notice whose panel was taken and given back during its wait (a queued video start, a
// tool-strip click) comes in with its page, not an empty panel.
TEST_F(MainFormTest, ANoticeSleptDuringItsWaitLoadsAgain) {
  form->ShowTask(Msg(TAction::Show, TKind::Notice, "http://127.0.0.1:9/n/7", 1));
  ASSERT_EQ(form->CurPanel(), form->pnlNotifyPage);
  const std::string second = "http://127.0.0.1:9/n/8";
  // Once the new page loads in front, within the wait, a video takes the panel.
  bool slept = false;
  QTimer watch;
  // Runs every 5 ms while ShowTask pumps events. Once the second page is loaded in front, it puts
  // the video panel on top once, which sends the notice to sleep mid-wait.
  QObject::connect(&watch, &QTimer::timeout, form.get(), [&] {
    // rfind(second, 0) == 0 is a prefix test, since the loaded URL also carries the appended page
    // size.
    if (slept || form->FrameNotifyPage1->wbNotify()->LoadedUrl().rfind(second, 0) != 0) return;
    form->ShowPointPlayer();
    slept = form->FrameNotifyPage1->Asleep();
  });
  watch.start(5);
  form->ShowTask(Msg(TAction::Show, TKind::Notice, second, 2));
  watch.stop();
  ASSERT_TRUE(slept) << "the page never slept during the wait";
  EXPECT_EQ(form->CurPanel(), form->pnlNotifyPage);
  EXPECT_FALSE(form->FrameNotifyPage1->Asleep());
  EXPECT_EQ(form->FrameNotifyPage1->wbNotify()->LoadedUrl().rfind(second, 0), 0u);
}

TEST_F(MainFormTest, LiveTaskWhileLiveIsShownStopsAndStartsAgain) {
  form->ShowTask(Msg(TAction::Show, TKind::Live, "http://s/a.ts", 1));
  ASSERT_TRUE(WaitFor([&] { return LiveStarted("http://s/a.ts"); }));
  ASSERT_FALSE(form->FrameDirectPlayer1->IsStopped());
  form->ShowTask(Msg(TAction::Show, TKind::Live, "http://s/b.ts", 2));
  // The old stream stops before ShowTask returns; the new one starts later from the queue.
  EXPECT_TRUE(form->FrameDirectPlayer1->IsStopped()) << "stopped at once, before the new start";
  EXPECT_EQ(form->CurPanel(), form->pnlDirectPlayer);
  ASSERT_TRUE(WaitFor([&] { return LiveStarted("http://s/b.ts"); }));
  EXPECT_FALSE(form->FrameDirectPlayer1->IsStopped());
}

// With nothing shown, an ended task only writes the timeout line to the log: no panel change, no
// idle hide, and no restore.
TEST_F(MainFormTest, EndedWithNothingOnScreenOnlyLogs) {
  form->hide();
  form->ShowTask(Msg(TAction::Ended, TKind::None));
  EXPECT_NE(LogText().find("任务超时"), std::string::npos);
  EXPECT_EQ(form->CurPanel(), form->pnlMainImg);
  EXPECT_FALSE(form->tmrTimerOutHide->isActive());
  EXPECT_FALSE(form->isVisible()) << "action 4 never restores";
}

TEST_F(MainFormTest, EndedWhileATaskIsShownReturnsToTheMainPicture) {
  form->ShowTask(Msg(TAction::Show, TKind::Live, "http://s/a.ts"));
  ASSERT_TRUE(WaitFor([&] { return form->LiveTaskActive(); }));
  ASSERT_FALSE(form->FrameDirectPlayer1->IsStopped());
  // Ending the shown live task resets everything it set. The main picture returns, the button's
  // index goes back to 0, and LastShown is invalidated. LiveTaskActive is cleared, the stream is
  // stopped, and the idle hide timer starts.
  form->ShowTask(Msg(TAction::Ended, TKind::Live));
  EXPECT_EQ(form->CurPanel(), form->pnlMainImg);
  EXPECT_EQ(form->CurButton(), nullptr);
  EXPECT_EQ(form->pnlDown->btnDirectPlay()->OrdinaryIndex(), 0);
  EXPECT_FALSE(form->LastShown().Valid);
  EXPECT_FALSE(form->LiveTaskActive());
  EXPECT_TRUE(form->tmrTimerOutHide->isActive());
  EXPECT_TRUE(form->FrameDirectPlayer1->IsStopped()) << "leaving the live panel stops the stream";

  // A new task within the idle time stops the idle hide.
  form->ShowTask(Msg(TAction::Show, TKind::Point, "http://s/v.mp4"));
  EXPECT_FALSE(form->tmrTimerOutHide->isActive());
}

TEST_F(MainFormTest, EndedAfterAKindZeroTaskDoesNotStartTheIdleHide) {
  // A kind-0 task is still recorded as LastShown, so the ended message that follows has something
  // to clear.
  form->ShowTask(Msg(TAction::Show, TKind::None));
  ASSERT_TRUE(form->LastShown().Valid);
  form->ShowTask(Msg(TAction::Ended, TKind::None));
  EXPECT_FALSE(form->LastShown().Valid);
  EXPECT_FALSE(form->tmrTimerOutHide->isActive()) << "the main picture was already shown";
}

TEST_F(MainFormTest, EndedClearsLiveTaskActiveWhenTheLastShownWasLive) {
  form->ShowTask(Msg(TAction::Show, TKind::Live, "http://s/a.ts"));
  ASSERT_TRUE(WaitFor([&] { return form->LiveTaskActive(); }));
  form->ShowTask(Msg(TAction::Ended, TKind::None));
  // The first Ended message has already cleared LastShown. The flag is set again directly through
  // the frame, and the second Ended message must still clear it.
  form->FrameDirectPlayer1->ToDo(params.DirectPlay); // the live task started once more
  ASSERT_TRUE(form->LiveTaskActive());
  form->ShowTask(Msg(TAction::Ended, TKind::None));
  EXPECT_FALSE(form->LiveTaskActive());
}

// The debug window opens on a double click of the version text or of the logo, and only
// on a double click.
TEST_F(MainFormTest, DoubleClickOnVersionOrLogoOpensTheDebugWindow) {
  struct Case {
    const char *name;
    QWidget *target;
  };
  const Case cases[] = {{"lbVer", form->pnlDown->lbVer()}, {"btnlogo", form->pnlDown->btnlogo()}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    debug->hide();
    // Both events are sent at the widget's centre. Only the double click may show the debug
    // window, which is hidden again before each case.
    const QPointF at = QRectF(c.target->rect()).center();
    QMouseEvent single(QEvent::MouseButtonPress, at, c.target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
    QCoreApplication::sendEvent(c.target, &single);
    EXPECT_FALSE(debug->isVisible()) << "a single click opened it";
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, c.target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(c.target, &twice);
    EXPECT_TRUE(debug->isVisible());
  }
}

TEST_F(MainFormTest, DebugLinesOfTheCurrentTask) {
  TTask task = Task(9, 0, "http://s/live9.ts");
  task.errorCode = "E17";
  task.message = "camera offline";
  SetCurrent(task);
  // The message's id 9 matches the current task, so its errorCode and message are added to the
  // debug pane.
  form->ShowTask(Msg(TAction::Show, TKind::Live, "http://s/live9.ts", 9));
  EXPECT_NE(DebugPane().find("errorCode:  E17"), std::string::npos);
  EXPECT_NE(DebugPane().find("Message:   camera offline"), std::string::npos);

  debug->mmoLog->clear();
  // Id 10 is not the current task, so only the address is written, without the task's detail
  // lines.
  form->ShowTask(Msg(TAction::Show, TKind::Live, "http://s/other.ts", 10)); // not the current task
  EXPECT_EQ(DebugPane().find("errorCode:"), std::string::npos);
  EXPECT_NE(DebugPane().find("http://s/other.ts"), std::string::npos);
}

TEST_F(MainFormTest, LiveButtonRules) {
  form->btnDirectPlayClick(); // no current task
  // The expected tips end in trailing blanks, which must match exactly.
  EXPECT_EQ(TipText(), "当前任务不是直播任务    ");
  EXPECT_EQ(form->CurPanel(), form->pnlMainImg);

  SetCurrent(Task(1, 0, "http://s/a.ts", /*sentAtEnd=*/true));
  // Clearing the label makes the next check prove that a new tip was set, not an old one left
  // over.
  form->TipForm()->lbTip->clear();
  form->btnDirectPlayClick();
  EXPECT_EQ(TipText(), "当前任务不是直播任务    ") << "sendTime = endTime: not current";

  SetCurrent(Task(2, 0, "http://s/b.ts"));
  params.DirectPlay = Msg(TAction::Show, TKind::Live, "http://s/b.ts", 2);
  form->btnDirectPlayClick();
  EXPECT_EQ(form->CurPanel(), form->pnlDirectPlayer);
  ASSERT_TRUE(WaitFor([&] { return LiveStarted("http://s/b.ts"); }));
  // A second click on the live panel does nothing, so the running stream is not stopped.
  form->btnDirectPlayClick(); // already on the live panel: nothing, so no Stop either
  EXPECT_FALSE(form->FrameDirectPlayer1->IsStopped());
}

TEST_F(MainFormTest, NoticeButtonRules) {
  SetCurrent(Task(1, 0, "http://s/a.ts"));
  form->btnNotifyClick();
  EXPECT_EQ(TipText(), "当前任务不是通知   ");
  EXPECT_EQ(form->CurPanel(), form->pnlMainImg);

  SetCurrent(Task(2, 2, "http://127.0.0.1:9/n/7"));
  params.NotifyPage = Msg(TAction::Show, TKind::Notice, "http://127.0.0.1:9/n/7", 2);
  form->btnNotifyClick();
  EXPECT_EQ(form->CurPanel(), form->pnlNotifyPage);
  EXPECT_EQ(form->CurButton(), form->pnlDown->btnNotify());
}

TEST_F(MainFormTest, CatalogueButtonRules) {
  PageServer server;
  server.Page("/catalogue", "<html><body>catalogue</body></html>");
  params.VideoUrl = server.Base() + "/catalogue";
  // Counts the catalogue requests the server received, so each load is seen even when the page is
  // already shown.
  auto loads = [&] { return std::count(server.Requests().begin(), server.Requests().end(), "/catalogue"); };
  form->btnPointPlayPageMouseUp(); // no current task: the catalogue
  EXPECT_EQ(form->CurPanel(), form->pnlPointPlayPage);
  ASSERT_TRUE(WaitFor([&] { return loads() == 1; }));
  form->btnPointPlayPageMouseUp(); // again: loaded again
  ASSERT_TRUE(WaitFor([&] { return loads() == 2; }));

  SetCurrent(Task(1, 0, "http://s/a.ts"));
  form->btnPointPlayPageMouseUp();
  EXPECT_EQ(TipText(), "当前任务不是点播任务   ");

  form->TipForm()->lbTip->clear();
  SetCurrent(Task(2, 1, "http://s/v.mp4"));
  form->btnPointPlayPageMouseUp(); // an on-demand task is current: nothing
  // Lets any queued load reach the server before the count is read; it must still be 2.
  QCoreApplication::processEvents();
  EXPECT_EQ(TipText(), "");
  EXPECT_EQ(loads(), 2);
  EXPECT_EQ(form->CurPanel(), form->pnlPointPlayPage);
}

TEST_F(MainFormTest, SwitchPanelPausesOrStopsThePanelLeft) {
  params.PointPlay = Msg(TAction::Show, TKind::Point, TestLongVideoUrl());
  form->ShowPointPlayer();
  EXPECT_EQ(form->pnlDown->btnPointPlayPage()->OrdinaryIndex(), 2);
  ASSERT_TRUE(WaitFor([&] { return form->FramePointPlayer1->IsPlaying(); }));
  // Leaving the video pauses it. Its button goes back to index 0, with 1 as its hover look.
  form->SwitchPanel(form->pnlMainImg, nullptr);
  EXPECT_TRUE(WaitFor([&] { return form->FramePointPlayer1->IsPaused(); })) << "leaving the video pauses it";
  EXPECT_EQ(form->pnlDown->btnPointPlayPage()->OrdinaryIndex(), 0);
  EXPECT_EQ(form->pnlDown->btnPointPlayPage()->HotIndex(), 1);

  params.DirectPlay = Msg(TAction::Show, TKind::Live, "http://s/a.ts");
  form->ShowDirectPlayer();
  ASSERT_TRUE(WaitFor([&] { return LiveStarted("http://s/a.ts"); }));
  // Switching to the live panel while it is already current still stops the stream. Switching to
  // the already current main picture does nothing.
  form->SwitchPanel(form->pnlDirectPlayer, form->pnlDown->btnDirectPlay()); // same live panel: Stop
  EXPECT_TRUE(form->FrameDirectPlayer1->IsStopped());
  form->FrameDirectPlayer1->ToDo(params.DirectPlay);
  form->SwitchPanel(form->pnlMainImg, nullptr); // leaving the live panel: Stop
  EXPECT_TRUE(form->FrameDirectPlayer1->IsStopped());
  form->FrameDirectPlayer1->ToDo(params.DirectPlay);
  form->SwitchPanel(form->pnlMainImg, nullptr); // same other panel: nothing
  EXPECT_FALSE(form->FrameDirectPlayer1->IsStopped());
  EXPECT_TRUE(form->FramePointPlayer1->IsPaused());

  // The live panel taking over from a video stops the video: nothing would resume it.
  form->ShowPointPlayer();
  ASSERT_TRUE(WaitFor([&] { return form->FramePointPlayer1->IsPlaying(); }));
  // The video is stopped, not just paused, when the live panel takes over.
  form->ShowDirectPlayer();
  EXPECT_FALSE(form->FramePointPlayer1->IsPlaying());
  EXPECT_FALSE(form->FramePointPlayer1->IsPaused());
}

TEST_F(MainFormTest, OnlyTheCurrentPanelIsOnTop) {
  form->ShowDirectPlayer();
  EXPECT_TRUE(form->pnlDirectPlayer->isVisibleTo(form.get()));
  EXPECT_FALSE(form->pnlMainImg->isVisibleTo(form.get()));
  // The notice panel stays shown beneath (its browsers keep rendering) but is not on top.
  const QPoint centre = form->pnlBody->rect().center();
  // childAt finds the deepest widget at the centre. Walking up to pnlBody's direct child gives the
  // panel drawn on top.
  QWidget *top = form->pnlBody->childAt(centre);
  while (top && top->parentWidget() != form->pnlBody) top = top->parentWidget();
  EXPECT_EQ(top, form->pnlDirectPlayer);
}

TEST_F(MainFormTest, ScreenLockKeepsTheStripAway) {
  auto click = [&] {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), form->mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form->imgMain, &press);
  };
  ASSERT_TRUE(form->pnlDown->isVisibleTo(form.get()));
  // Locking hides the strip and stops its hide timer. While locked, clicks on the main picture do
  // not bring it back.
  form->SetScreenLock(true);
  EXPECT_FALSE(form->pnlDown->isVisibleTo(form.get())) << "locking hides a visible strip at once";
  EXPECT_FALSE(form->tmrHidePnlTools->isActive());
  click();
  EXPECT_FALSE(form->pnlDown->isVisibleTo(form.get())) << "clicks do nothing while locked";

  form->SetScreenLock(false);
  EXPECT_FALSE(form->pnlDown->isVisibleTo(form.get())) << "unlocking does not show it";
  // After unlocking, the first click shows the strip and starts the 6000 ms hide timer; the timer
  // slot hides it and stops the timer.
  click();
  EXPECT_TRUE(form->pnlDown->isVisibleTo(form.get())) << "the next click does";
  EXPECT_TRUE(form->tmrHidePnlTools->isActive());
  EXPECT_EQ(form->tmrHidePnlTools->interval(), 6000);

  form->tmrHidePnlToolsTimer();
  EXPECT_FALSE(form->pnlDown->isVisibleTo(form.get()));
  EXPECT_FALSE(form->tmrHidePnlTools->isActive());
}

TEST_F(MainFormTest, StripStaysWhileTheSettingsWindowIsOpen) {
  QWidget settings;
  // Any widget can stand as the settings window. While it is visible, the hide timer slot leaves
  // the strip shown.
  form->SetSettingForm(&settings);
  form->btnSettingClick();
  EXPECT_TRUE(settings.isVisible());
  form->tmrHidePnlToolsTimer();
  EXPECT_TRUE(form->pnlDown->isVisibleTo(form.get()));
}

TEST_F(MainFormTest, LoginText) {
  form->ShowLoginState();
  // The first six characters of SvrUser "ABCDEFGH", two blanks, then the login text. The timer
  // slot hides both label and button after 30000 ms.
  EXPECT_EQ(form->pnlDown->lblLoginState()->text().toStdString(), "ABCDEF  登录成功");
  EXPECT_TRUE(form->pnlDown->lblLoginState()->isVisibleTo(form.get()));
  EXPECT_TRUE(form->pnlDown->btnLoginState()->isVisibleTo(form.get()));
  EXPECT_TRUE(form->tmrHideLoginState->isActive());
  EXPECT_EQ(form->tmrHideLoginState->interval(), 30000);
  form->tmrHideLoginStateTimer();
  EXPECT_FALSE(form->pnlDown->lblLoginState()->isVisibleTo(form.get()));
  EXPECT_FALSE(form->pnlDown->btnLoginState()->isVisibleTo(form.get()));
  EXPECT_FALSE(form->tmrHideLoginState->isActive());
}

TEST_F(MainFormTest, IsNewVersionComparesExactly) {
  params.Version = "2.6";
  struct Case {
    std::string version;
    bool expected;
  } cases[] = {{"2.6", false}, {"2.7", true}, {"2.60", true}, {"2.6 ", true}, {"", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(form->IsNewVersion(c.version), c.expected);
  }
}

TEST_F(MainFormTest, MainJpgReplacesTheBuiltInPicture) {
  EXPECT_EQ(form->imgMain->pixmap().size(), QSize(1920, 1080)) << "built-in picture";
  TempFolder other;
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(QColor(10, 200, 30));
  // A main.jpg in the program folder replaces the built-in 1920x1080 picture; the doc folder is
  // still made there.
  ASSERT_TRUE(picture.save(QString::fromStdString((other / "main.jpg").string()), "JPG"));
  auto withPicture = MakeForm(other.Path());
  EXPECT_EQ(withPicture->imgMain->pixmap().size(), QSize(64, 48));
  EXPECT_TRUE(std::filesystem::is_directory(other / "doc"));
}

TEST_F(MainFormTest, OnDemandEndGoesBackToTheCatalogueUnlessLooping) {
  params.LoopPointPlay = true;
  form->ShowPointPlayer();
  // With looping on, an end signal keeps the point player on top.
  emit form->FramePointPlayer1->OnMediaPlayerEndReached(); // as a looping video's end would
  EXPECT_EQ(form->CurPanel(), form->pnlPointPlayer);
  params.LoopPointPlay = false;
  params.PointPlay = Msg(TAction::Show, TKind::Point, TestShortVideoUrl());
  form->ShowPointPlayer();
  // Without looping, the short video playing to its end switches to the catalogue panel.
  EXPECT_TRUE(WaitFor([&] { return form->CurPanel() == form->pnlPointPlayPage; }))
      << "the video played to its end brings the catalogue back";
}

TEST_F(MainFormTest, CataloguePlayAndErrors) {
  const TServerMsg last = form->LastShown();
  TServerMsg chosen = Msg(TAction::Show, TKind::Point, "rtmp://s/vod/1", 0);
  // A catalogue choice stores PointPlay and plays it on the point player, but does not change
  // LastShown.
  form->OnCataloguePlay(chosen);
  EXPECT_EQ(params.PointPlay, chosen);
  EXPECT_EQ(form->CurPanel(), form->pnlPointPlayer);
  EXPECT_TRUE(WaitFor([&] { return VideoStarted("rtmp://s/vod/1"); }));
  EXPECT_NE(DebugPane().find("点击播放点播 ： rtmp://s/vod/1"), std::string::npos);
  EXPECT_EQ(form->LastShown(), last) << "a catalogue choice is no task";
  form->OnCatalogueError();
  EXPECT_EQ(TipText(), "加载视频流出错");
  form->OnNoticeTip("页面提示");
  EXPECT_EQ(TipText(), "页面提示");
}

TEST_F(MainFormTest, StopPlayerMessageAndCloseRequests) {
  params.PointPlay = Msg(TAction::Show, TKind::Point, TestLongVideoUrl());
  form->ShowPointPlayer();
  ASSERT_TRUE(WaitFor([&] { return form->FramePointPlayer1->IsPlaying(); }));
  params.DirectPlay = Msg(TAction::Show, TKind::Live, "http://s/a.ts");
  form->FrameDirectPlayer1->ToDo(params.DirectPlay);

  // 0 and 3 stop neither player. 1 pauses only the on-demand player, and 2 stops only the live
  // one.
  form->WMStopPlayer(3); // neither player
  form->WMStopPlayer(0);
  EXPECT_FALSE(form->FrameDirectPlayer1->IsStopped());
  EXPECT_FALSE(form->FramePointPlayer1->IsPaused());
  form->WMStopPlayer(1);
  EXPECT_TRUE(WaitFor([&] { return form->FramePointPlayer1->IsPaused(); }));
  EXPECT_FALSE(form->FrameDirectPlayer1->IsStopped()) << "1 is the on-demand player only";
  form->WMStopPlayer(2);
  EXPECT_TRUE(form->FrameDirectPlayer1->IsStopped());

  // close() returns false and only hides the window; an Idle message then shows it again.
  EXPECT_FALSE(form->close()) << "a close request only hides the window";
  EXPECT_FALSE(form->isVisible());
  form->ShowTask(Msg(TAction::Idle, TKind::None));
  EXPECT_TRUE(form->isVisible());
}

} // namespace
