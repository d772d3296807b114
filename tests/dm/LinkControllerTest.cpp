/*
 * Drives the terminal's server link in TDM against a scripted local server, with fake views and
 * clocks the test controls. Most tests build TDM in a temporary program folder and call
 * DataModuleCreate. They then run the ping, task and update timer handlers by hand while the
 * server answers with login replies, schedules or raw bytes. Clock is given separate wall and
 * monotonic sources, and tests move them apart to show that silence is measured on the monotonic
 * one. The checks cover login and status messages, reconnection after silence, closes and errors,
 * frame reassembly, schedules, update hand-off, logging, settings and shutdown.
 */
#include "LinkFixture.h"

#include "uAppStatus.h"
#include "uDecHeads.h"
#include "uIniParams.h"
#include "uLog.h"
#include "uTaskList.h"

#include <QScopeGuard>
#include <QTimer>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fstream>

using namespace dmtest;

namespace {

// tm_year counts from 1900 and tm_mon from zero. tm_isdst -1 lets mktime decide daylight saving,
// so the result is a fixed local 10:00 and the log file names derived from it stay stable.
Clock::TimePoint FixedNow() {
  std::tm tm{};
  tm.tm_year = 126; tm.tm_mon = 11; tm.tm_mday = 16; tm.tm_hour = 10; tm.tm_min = 0; tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class LinkTest : public ::testing::Test {
protected:
  // Both clock sources read fields of the test, so time moves only when a test changes FNow or
  // FTicks.
  void SetUp() override {
    FNow = FixedNow();
    Clock::SetSource([this] { return FNow; });
    Clock::SetMonotonicSource([this] { return FTicks; });
  }
  void TearDown() override {
    // TDM is destroyed while the lambdas capturing this are still installed. Clearing the sources
    // afterwards restores the real clocks for later tests.
    DM.reset();
    Clock::SetSource({});
    Clock::SetMonotonicSource({});
  }

  // Writes a [Svr] section with CRLF line ends. User t1 and password pw are the values later tests
  // look for in the login message.
  void WriteHost(const std::string &host, int port) {
    Folder.WriteSettings("[Svr]\r\nHost=" + host + "\r\nPort=" + std::to_string(port) +
                         "\r\nSvrUser=t1\r\nPassword=pw\r\n");
  }
  // KeyFolder must be set before DataModuleCreate. Tests pass false where the login window is
  // given up or the start must fail.
  void Create(bool expected = true) {
    DM = std::make_unique<TDM>(Folder.Path);
    DM->KeyFolder = Folder.Path / "key";
    ASSERT_EQ(DM->DataModuleCreate(Views), expected);
  }
  // Automatic start against Server, through to an accepted login and the first status.
  void StartLoggedIn() {
    WriteHost("127.0.0.1", Server.Port());
    Create();
    // The first message is the login. After the reply the terminal sends its first status, so two
    // messages mark a finished start.
    ASSERT_TRUE(WaitFor([&] { return Server.Messages().size() >= 1; }));
    Server.Send(LoginReply(true));
    ASSERT_TRUE(WaitFor([&] { return Views.Login->LoggedIn() && Server.Messages().size() >= 2; }));
  }
  // Time passes on both clocks.
  void Advance(std::chrono::seconds d) {
    FNow += d;
    FTicks += d;
  }
  // Advances one ping period of 15 s, matching the 15000 ms interval checked below, then runs the
  // handler directly instead of waiting for the timer.
  void Tick() {
    Advance(std::chrono::seconds(15));
    DM->tmrPingSvrTimer();
  }

  TProgramFolder Folder;
  TScriptServer Server;
  TFakeViews Views;
  std::unique_ptr<TDM> DM;
  Clock::TimePoint FNow;
  // Starts at a nonzero instant, so a LastReceive still at its default cannot compare equal to it.
  Clock::Instant FTicks = Clock::Instant{} + std::chrono::hours(1000);
};

TEST_F(LinkTest, AutomaticLoginWithStoredHost) {
  WriteHost("127.0.0.1", Server.Port());
  Create();
  // A stored host starts the ping timer at once. The task timer waits for a successful login.
  EXPECT_TRUE(DM->tmrPingSvr->isActive());
  EXPECT_EQ(DM->tmrPingSvr->interval(), 15000);
  EXPECT_EQ(DM->tmrTask->interval(), 7000);
  EXPECT_FALSE(DM->tmrTask->isActive());
  EXPECT_EQ(Views.Login->Executed, 0) << "a stored host never runs the login window";
  EXPECT_FALSE(Views.Login->Visible);
  // LastReceive is set to the current instant at creation, before any byte has arrived.
  EXPECT_EQ(DM->LastReceive, FTicks);

  ASSERT_TRUE(WaitFor([&] { return Server.Messages().size() == 1; }));
  const std::string login = Server.Messages()[0];
  // The login message carries key 001, the user, the password and the host.
  EXPECT_TRUE(Contains(login, "\"key\"")) << login;
  EXPECT_TRUE(Contains(login, "\"001\""));
  EXPECT_TRUE(Contains(login, "\"t1\""));
  EXPECT_TRUE(Contains(login, "\"pw\""));
  EXPECT_TRUE(Contains(login, "\"127.0.0.1\""));
  EXPECT_NE(std::find(Views.Login->Statuses.begin(), Views.Login->Statuses.end(), "连接中 ..."),
            Views.Login->Statuses.end());
  EXPECT_EQ(Views.Login->Statuses.back(), "登录中......");
  EXPECT_FALSE(Contains(Folder.LogText(), "\"pw\"")) << "the password never reaches the log";

  // Three seconds pass before the reply, and LastReceive must move to the new FTicks, so it is
  // updated on each receipt.
  Advance(std::chrono::seconds(3));
  Server.Send(LoginReply(true));
  ASSERT_TRUE(WaitFor([&] { return Server.Messages().size() == 2; }));
  EXPECT_TRUE(Views.Login->LoggedIn());
  EXPECT_EQ(DM->LastReceive, FTicks);
  const std::string status = Server.Messages()[1];
  // Both JSON spacings are accepted for the terminal id.
  EXPECT_TRUE(Contains(status, "\"002\"")) << status;
  EXPECT_TRUE(Contains(status, "\"terminalId\": 7") || Contains(status, "\"terminalId\":7")) << status;
  EXPECT_TRUE(DM->tmrTask->isActive());
  EXPECT_TRUE(DM->tmrPingSvr->isActive());
  EXPECT_EQ(Views.Main.LoginStateShown, 1);
  EXPECT_EQ(DM->Params().VideoUrl, "http://127.0.0.1/vod");
  EXPECT_EQ(DM->Params().PlayUrl, "http://127.0.0.1/play");
}

// The clear password from WriteHost is rewritten with an enc:v1: prefix at start. Params keeps the
// clear value, so the login still sends it.
TEST_F(LinkTest, APasswordStoredInClearIsProtectedAtStart) {
  WriteHost("127.0.0.1", Server.Port()); // Password=pw, as an installer writes it
  Create();
  const std::string stored = Folder.ReadFile("Setting.ini");
  EXPECT_FALSE(Contains(stored, "Password=pw")) << stored;
  EXPECT_TRUE(Contains(stored, "Password=enc:v1:")) << stored;
  EXPECT_EQ(DM->Params().Password, "pw");
  ASSERT_TRUE(WaitFor([&] { return Server.Messages().size() == 1; }));
  EXPECT_TRUE(Contains(Server.Messages()[0], "\"pw\"")) << "the login still sends it";
}

// With the log's disk full the terminal still logs in and reports its status: the log
// drops what it cannot write and the link goes on.
TEST_F(LinkTest, AFullLogDiskDoesNotStopTheLink) {
  WriteHost("127.0.0.1", Server.Port());
  Create();
  // The file size limit stands in for a full disk; it holds for every file of the process,
  // so the log is made larger than anything else written meanwhile.
  ASSERT_TRUE(DM->Log()->WriteHint(std::string(8192, 'x')));
  // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
  // process.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit full = saved;
  // Setting the limit to the current log size makes every further append to the log fail.
  full.rlim_cur = std::filesystem::file_size(DM->Log()->FilePath());
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
  // The guard restores the limit and the signal even when an ASSERT below returns early.
  const auto restore = qScopeGuard([&] {
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_DFL);
  });

  ASSERT_TRUE(WaitFor([&] { return Server.Messages().size() == 1; }));
  EXPECT_TRUE(Contains(Server.Messages()[0], "\"001\""));
  Server.Send(LoginReply(true));
  ASSERT_TRUE(WaitFor([&] { return Views.Login->LoggedIn() && Server.Messages().size() == 2; }));
  EXPECT_TRUE(Contains(Server.Messages()[1], "\"002\""));
  EXPECT_GE(DM->Log()->DroppedCount(), 3u) << "the login, the reply and the status were not logged";
}

TEST_F(LinkTest, StatusMessageOnEveryPingTickAfterLogin) {
  StartLoggedIn();
  for (int i = 0; i < 2; ++i) {
    Tick();
    // The login and the first status are messages 1 and 2, so the status of loop pass i is message
    // 3 + i.
    ASSERT_TRUE(WaitFor([&] { return Server.Messages().size() == size_t(3 + i); }));
    EXPECT_TRUE(Contains(Server.Messages().back(), "\"002\""));
    EXPECT_TRUE(DM->tmrPingSvr->isActive()) << "the handler enables its timer again";
    // The server answers each status, which keeps the link alive.
    Server.Send(Schedule({}, false));
    ASSERT_TRUE(WaitFor([&] { return Views.Main.Locks.size() == size_t(i + 1); }));
  }
  EXPECT_EQ(Server.Connections(), 1u);
  // Three identical statuses and two identical replies: the steady state is logged once.
  auto count = [&](const std::string &part) {
    const std::string log = Folder.LogText();
    size_t n = 0;
    for (size_t p = log.find(part); p != std::string::npos; p = log.find(part, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("\"key\": \"002\""), 1u) << Folder.LogText();
  EXPECT_EQ(count("接收到-》{\"key\":\"002\""), 1u) << Folder.LogText();
  // The next change brings the count of what was folded.
  Server.Send(Schedule({{11, 0, 1000, 900000, 500, "rtsp://cam/1"}}, false));
  // Two identical replies arrived: the first was logged and the second folded. The differing
  // schedule therefore logs a repeat count of 1.
  ASSERT_TRUE(WaitFor([&] { return count("上一条接收消息又重复 1 次") == 1; })) << Folder.LogText();
}

TEST_F(LinkTest, SilenceOfMoreThanFortySecondsDropsAndTheNextTickReconnects) {
  StartLoggedIn();
  const auto lastByte = DM->LastReceive;
  struct Case {
    const char *name;
    int secondsSilent;
    bool connectedAfter;
  } cases[] = {
      {"exactly 40 s is still alive", 40, true},
      {"41 s drops the link", 41, false},
  };
  // FTicks is set from lastByte rather than advanced, so both cases measure from the same last
  // receipt. 40 s keeps the link and 41 s drops it, so only silence over 40 s counts. The ping
  // timer stays enabled in both cases.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FTicks = lastByte + std::chrono::seconds(c.secondsSilent);
    DM->tmrPingSvrTimer();
    EXPECT_EQ(DM->SocketActive(), c.connectedAfter);
    EXPECT_TRUE(DM->tmrPingSvr->isActive());
  }
  ASSERT_TRUE(WaitFor([&] { return !Server.ClientOpen(); })) << "the server sees the drop";
  // Dropping and reconnecting happen in separate ticks.
  EXPECT_EQ(Server.Connections(), 1u) << "no new attempt in the tick that dropped";
  EXPECT_TRUE(DM->tmrTask->isActive());

  // This tick stops the task timer and sends a fresh login over a second connection, without
  // showing the login window.
  Tick();
  EXPECT_FALSE(DM->tmrTask->isActive());
  ASSERT_TRUE(WaitFor([&] { return Server.Connections() == 2 && Server.Messages().size() == 1; }));
  EXPECT_TRUE(Contains(Server.Messages()[0], "\"001\""));
  EXPECT_EQ(Views.Login->Shown, 0) << "the login window stays hidden";
}

// The wall clock may be stepped (an NTP correction) while the link is quiet: the silence is
// measured on the monotonic clock alone.
TEST_F(LinkTest, WallClockStepsNeitherHideSilenceNorDropAHealthyLink) {
  StartLoggedIn();
  const auto lastByte = DM->LastReceive;
  struct Case {
    const char *name;
    std::chrono::hours wallStep;
    std::chrono::seconds silence;
    bool connectedAfter;
  } cases[] = {
      {"wall clock an hour ahead, 10 s quiet: alive", std::chrono::hours(1), std::chrono::seconds(10), true},
      {"wall clock an hour behind, 41 s quiet: dropped", -std::chrono::hours(2), std::chrono::seconds(41), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // FNow takes the step while FTicks alone sets the silence. A forward step with 10 s of quiet
    // keeps the link, and a backward step with 41 s of quiet drops it.
    FNow += c.wallStep;
    FTicks = lastByte + c.silence;
    DM->tmrPingSvrTimer();
    EXPECT_EQ(DM->SocketActive(), c.connectedAfter);
  }
}

TEST_F(LinkTest, ServerClosingTheLinkIsNoticedByThePingTickAndTheTerminalComesBack) {
  StartLoggedIn();
  Server.Send(Schedule({{11, 0, 1000, 900000, 500, "rtsp://cam/1"}}, false));
  ASSERT_TRUE(WaitFor([&] { return DM->TaskList().Count() == 1; }));
  // With LiveActive set, the reset on reconnect must stop the live view, which LiveStops counts.
  Views.Main.LiveActive = true;

  Server.CloseClient();
  ASSERT_TRUE(WaitFor([&] { return !DM->SocketActive(); }));
  Settle();
  EXPECT_TRUE(Contains(Folder.LogText(), "ClientSocket1Disconnect -> 与服务器断开连接"));
  EXPECT_TRUE(Views.Login->ErrorCodes.empty()) << "an orderly close is no error";

  // The tick after an orderly close clears the schedule and the current task, stops the live view
  // once, and reconnects without the login window.
  Tick();
  EXPECT_FALSE(DM->tmrTask->isActive());
  EXPECT_EQ(DM->TaskList().Count(), 0u);
  EXPECT_EQ(DM->TaskList().GetCurrent(), nullptr);
  EXPECT_EQ(Views.Main.LiveStops, 1);
  EXPECT_EQ(Views.Login->Shown, 0);
  ASSERT_TRUE(WaitFor([&] { return Server.Connections() == 2 && Server.Messages().size() == 1; }));

  // LoggedIn is still set from before: the server answers the new login.
  Server.Send(LoginReply(true));
  ASSERT_TRUE(WaitFor([&] { return DM->tmrTask->isActive() && Server.Messages().size() == 2; }));
  // LoginStateShown counts successful logins: one at start and one after the reconnect.
  EXPECT_EQ(Views.Main.LoginStateShown, 2);
}

TEST_F(LinkTest, RefusedLoginShowsTheReasonAndTheTickSendsTheLoginAgain) {
  WriteHost("127.0.0.1", Server.Port());
  Create();
  ASSERT_TRUE(WaitFor([&] { return Server.Messages().size() == 1; }));
  // The refusal reason appears after a fixed prefix in the login status. The task timer stays off
  // and the link stays open.
  Server.Send(LoginReply(false, "密码错误"));
  ASSERT_TRUE(WaitFor([&] { return Views.Main.LoginStateHidden == 1; }));
  EXPECT_EQ(Views.Login->Statuses.back(), "登陆服务器失败！ 密码错误");
  EXPECT_FALSE(Views.Login->LoggedIn());
  EXPECT_FALSE(DM->tmrTask->isActive());
  EXPECT_TRUE(DM->SocketActive()) << "a refused login leaves the link up";

  // The tick resends the login over the same connection, so Connections stays at 1.
  Tick();
  ASSERT_TRUE(WaitFor([&] { return Server.Messages().size() == 2; }));
  EXPECT_TRUE(Contains(Server.Messages()[1], "\"001\""));
  EXPECT_EQ(Server.Connections(), 1u);
}

TEST_F(LinkTest, ValidScheduleReachesTheTaskTimer) {
  StartLoggedIn();
  // The trailing true sets the lock state that the main view receives through Locks.
  Server.Send(Schedule({{11, 0, 1000, 900000, 500, "rtsp://cam/1"}}, true));
  ASSERT_TRUE(WaitFor([&] { return Views.Main.Locks.size() == 1; }));
  EXPECT_TRUE(Views.Main.Locks[0]);
  ASSERT_EQ(DM->TaskList().Count(), 1u);
  EXPECT_EQ(DM->TaskList().Key(0), "11");
  ASSERT_EQ(Views.Main.DebugTexts.size(), 1u);
  EXPECT_TRUE(Contains(Views.Main.DebugTexts[0], "\r\n当前任务: rtsp://cam/1\r\n下一个任务: none"));
  EXPECT_TRUE(Contains(Folder.LogText(), "接收到-》{\"key\":\"002\""));

  // The first task tick shows the head task as a live view of its URL and keeps the task timer
  // running.
  DM->tmrTaskTimer();
  ASSERT_EQ(Views.Main.Tasks.size(), 1u);
  EXPECT_TRUE(Views.Main.Tasks[0].Valid);
  EXPECT_EQ(Views.Main.Tasks[0].Action, TAction::Show);
  EXPECT_EQ(Views.Main.Tasks[0].Kind, TKind::Live);
  EXPECT_EQ(Views.Main.Tasks[0].Url, "rtsp://cam/1");
  EXPECT_TRUE(DM->tmrTask->isActive());

  // The same head again: nothing new to show on the next tick.
  DM->tmrTaskTimer();
  EXPECT_EQ(Views.Main.Tasks.size(), 1u);
}

TEST_F(LinkTest, ScheduleStartingTenSecondsOrMoreAfterSendingOnlySetsTheLock) {
  StartLoggedIn();
  // The second schedule, with 10500 where the first has 1000, still reports its lock. It leaves
  // the task list at key 11 and adds no debug text.
  Server.Send(Schedule({{11, 0, 1000, 900000, 500, "rtsp://cam/1"}}, false));
  ASSERT_TRUE(WaitFor([&] { return Views.Main.Locks.size() == 1; }));
  Server.Send(Schedule({{12, 1, 10500, 900000, 500, "rtmp://vod/2"}}, true));
  ASSERT_TRUE(WaitFor([&] { return Views.Main.Locks.size() == 2; }));
  EXPECT_TRUE(Views.Main.Locks[1]) << "the lock state still reaches the main window";
  ASSERT_EQ(DM->TaskList().Count(), 1u);
  EXPECT_EQ(DM->TaskList().Key(0), "11") << "the schedule is not replaced";
  EXPECT_EQ(Views.Main.DebugTexts.size(), 1u);
}

TEST_F(LinkTest, SummaryOfTwoTasksThroughTheLink) {
  StartLoggedIn();
  const std::string text = Schedule({{11, 2, 1000, 900000, 500, "http://n/1"}, {12, 1, 900000, 990000, 500, "rtmp://v/2"}}, false);
  Server.Send(text);
  ASSERT_TRUE(WaitFor([&] { return Views.Main.DebugTexts.size() == 1; }));
  // The debug text is the received schedule followed by the current and next task lines.
  EXPECT_EQ(Views.Main.DebugTexts[0], text + "\r\n当前任务: http://n/1\r\n下一个任务: rtmp://v/2");
  EXPECT_EQ(DM->TaskList().Count(), 2u);
}

// Current and next lines are added only for one or two tasks. The current line joins pointUrl,
// content and liveUrl with nothing between them, so p, c and l give pcl. Three or more tasks leave
// just the text and a CRLF.
TEST(TaskSummary, ByNumberOfTasks) {
  auto task = [](const char *point, const char *content, const char *live) {
    TTask t;
    t.pointUrl = point;
    t.content = content;
    t.liveUrl = live;
    return t;
  };
  struct Case {
    const char *name;
    std::vector<TTask> tasks;
    std::string expected;
  } cases[] = {
      {"none: the text only", {}, "W\r\n"},
      {"one: next is none", {task("p", "", "")}, "W\r\n当前任务: p\r\n下一个任务: none"},
      {"two: addresses joined without separators", {task("p", "c", "l"), task("", "c2", "")},
       "W\r\n当前任务: pcl\r\n下一个任务: c2"},
      {"three: nothing more", {task("a", "", ""), task("b", "", ""), task("c", "", "")}, "W\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TDM::TaskSummary("W", c.tasks), c.expected);
  }
}

TEST_F(LinkTest, GarbageAndHalfFramesAreActedOnOnlyWhenComplete) {
  StartLoggedIn();
  // After 9 garbage bytes the frame arrives in three pieces: bytes 0 to 9, bytes 10 to 29, then
  // the rest from byte 30. Only the last piece completes it.
  const QByteArray frame = Frame(Schedule({}, true));
  Advance(std::chrono::seconds(5));
  Server.SendRaw(QByteArray("garbage\x01\xFF", 9) + frame.left(10));
  ASSERT_TRUE(WaitFor([&] { return DM->LastReceive == FTicks; })) << "every chunk counts as received";
  Settle();
  EXPECT_TRUE(Views.Main.Locks.empty());
  Server.SendRaw(frame.mid(10, 20));
  Settle(20);
  EXPECT_TRUE(Views.Main.Locks.empty());
  Server.SendRaw(frame.mid(30));
  ASSERT_TRUE(WaitFor([&] { return Views.Main.Locks.size() == 1; }));
  EXPECT_TRUE(Views.Main.Locks[0] == false) << "an empty schedule clears the lock";
  EXPECT_TRUE(DM->SocketActive());
}

// Every chunk counts against the silence rule, so a server sending only stray bytes would
// hold the link for ever: more of them than the largest frame drop it.
TEST_F(LinkTest, MoreStrayBytesThanTheLargestFrameDropTheLinkAndTheNextTickLogsInAgain) {
  StartLoggedIn();
  // Exactly kMaxStrayBytes stray bytes before a frame keep the link. One more byte drops it and
  // logs the count kMaxStrayBytes + 1.
  const QByteArray stray(static_cast<qsizetype>(TDecHead::kMaxStrayBytes), 'g');
  constexpr int kCapMs = 60000; // megabytes through the event loop of a loaded machine
  Server.SendRaw(stray);
  Server.Send(Schedule({}, true));
  ASSERT_TRUE(WaitFor([&] { return Views.Main.Locks.size() == 1; }, kCapMs)) << "as many as the largest frame: kept";
  EXPECT_TRUE(DM->SocketActive());

  Server.SendRaw(stray + "g");
  ASSERT_TRUE(WaitFor([&] { return !DM->SocketActive(); }, kCapMs));
  Settle();
  EXPECT_TRUE(Contains(Folder.LogText(), "收到 " + std::to_string(TDecHead::kMaxStrayBytes + 1) +
                                             " 字节无法识别的数据，断开连接"))
      << Folder.LogText().substr(0, 2000);
  // The next tick reconnects, and the fresh link must accept the new login reply and restart the
  // task timer.
  Tick();
  ASSERT_TRUE(WaitFor([&] { return Server.Connections() == 2 && Server.Messages().size() == 1; }, kCapMs));
  EXPECT_TRUE(Contains(Server.Messages()[0], "\"001\""));
  Server.Send(LoginReply(true));
  ASSERT_TRUE(WaitFor([&] { return DM->tmrTask->isActive() && Server.Messages().size() == 2; }, kCapMs))
      << "the new link starts with a clean reader";
}

TEST_F(LinkTest, SecondFrameOfAChunkWaitsForMoreData) {
  StartLoggedIn();
  // Two whole frames in one chunk: only the first is acted on. One extra byte later lets the
  // second through, which fills the task list.
  Server.SendRaw(Frame(Schedule({}, true)) + Frame(Schedule({{11, 0, 1000, 900000, 500, "rtsp://cam/1"}}, true)));
  ASSERT_TRUE(WaitFor([&] { return Views.Main.Locks.size() == 1; }));
  Settle(20);
  EXPECT_EQ(Views.Main.Locks.size(), 1u);
  EXPECT_EQ(DM->TaskList().Count(), 0u);
  Server.SendRaw("x");
  ASSERT_TRUE(WaitFor([&] { return Views.Main.Locks.size() == 2; }));
  EXPECT_EQ(DM->TaskList().Count(), 1u);
}

TEST_F(LinkTest, UnreachableServerShowsTheErrorNumberAndIsRetriedUntilItComes) {
  quint16 port = 0;
  {
    // The port comes from a listener that closes at the end of this block, so nothing listens
    // there when the terminal connects.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    port = probe.serverPort();
  }
  WriteHost("127.0.0.1", port);
  Create();
  ASSERT_TRUE(WaitFor([&] { return !Views.Login->ErrorCodes.empty(); }));
  EXPECT_EQ(Views.Login->ErrorCodes[0], ECONNREFUSED);
  // The status shows the errno number, which is 111 for ECONNREFUSED as the last test checks.
  EXPECT_EQ(Views.Login->Statuses.back(), "连接服务器失败！错误代码 111");
  EXPECT_TRUE(Contains(Folder.LogText(), "[错误]\r\nClientSocket1Error111\r\n"));

  Tick();
  ASSERT_TRUE(WaitFor([&] { return Views.Login->ErrorCodes.size() == 2; })) << "retried on the next tick";

  QTcpServer late;
  // The same port is listened on only now. If something else has taken it meanwhile, the test is
  // skipped.
  if (!late.listen(QHostAddress::LocalHost, port)) GTEST_SKIP() << "port taken meanwhile";
  QTcpSocket *accepted = nullptr;
  QObject::connect(&late, &QTcpServer::newConnection, &late, [&] { accepted = late.nextPendingConnection(); });
  // With a server present, this tick connects and the login status shows logging in.
  Tick();
  ASSERT_TRUE(WaitFor([&] { return accepted != nullptr && DM->SocketActive(); }));
  EXPECT_EQ(Views.Login->Statuses.back(), "登录中......");
}

TEST_F(LinkTest, HostThatIsNotAnAddressIsAnErrorNotACrash) {
  WriteHost("no-such-host.invalid", 9000);
  Create();
  // Resolving a .invalid name can take a while, so the wait is longer. The failure maps to
  // EHOSTUNREACH.
  ASSERT_TRUE(WaitFor([&] { return !Views.Login->ErrorCodes.empty(); }, 30000));
  EXPECT_EQ(Views.Login->ErrorCodes[0], EHOSTUNREACH);
  Tick();
  EXPECT_TRUE(DM->tmrPingSvr->isActive());
}

TEST_F(LinkTest, PortOutsideTheTcpRangeIsAnErrorNotAnotherPort) {
  // 65536 + the server's port would wrap around to the server.
  WriteHost("127.0.0.1", 65536 + Server.Port());
  Create();
  ASSERT_TRUE(WaitFor([&] { return !Views.Login->ErrorCodes.empty(); }));
  // An out-of-range port gives EINVAL and opens no connection to the server.
  EXPECT_EQ(Views.Login->ErrorCodes[0], EINVAL);
  Settle(20);
  EXPECT_EQ(Server.Connections(), 0u);
  EXPECT_TRUE(DM->tmrPingSvr->isActive()) << "retried on every tick like any failed attempt";
}

TEST_F(LinkTest, OneUpdateHandOffPerRun) {
  StartLoggedIn();
  // Builds an empty schedule carrying an update object with the given version and a URL derived
  // from it.
  auto notice = [](const char *version) {
    return Schedule({}, false, std::string(",\"update\":{\"version\":\"") + version + "\",\"url\":\"http://u/" +
                                   version + "\"}");
  };
  // 2.6 starts no hand-off. 2.5, although older, starts tmrUpdate and clears UpdateAllowed, so the
  // later 2.8 leaves PendingUpdate at 2.5.
  Server.Send(notice("2.6"));
  ASSERT_TRUE(WaitFor([&] { return Views.Main.Locks.size() == 1; }));
  EXPECT_FALSE(DM->tmrUpdate->isActive()) << "the installed version is no update";
  EXPECT_TRUE(DM->UpdateAllowed);

  Server.Send(notice("2.5"));
  ASSERT_TRUE(WaitFor([&] { return Views.Main.Locks.size() == 2; }));
  EXPECT_TRUE(DM->tmrUpdate->isActive()) << "an older version counts too";
  EXPECT_FALSE(DM->UpdateAllowed);
  EXPECT_EQ(DM->PendingUpdate.url, "http://u/2.5");

  Server.Send(notice("2.8"));
  ASSERT_TRUE(WaitFor([&] { return Views.Main.Locks.size() == 3; }));
  EXPECT_EQ(DM->PendingUpdate.version, "2.5");

  EXPECT_FALSE(std::filesystem::exists(Folder.Path / "Update.ini")) << "the hand-off waits for the timer";
  // Update.ini appears only when the update timer fires. The timer stops itself and the link stays
  // up.
  DM->tmrUpdateTimer();
  EXPECT_FALSE(DM->tmrUpdate->isActive());
  const std::string handoff = Folder.ReadFile("Update.ini");
  EXPECT_TRUE(Contains(handoff, "[update]")) << handoff;
  EXPECT_TRUE(Contains(handoff, "url=http://u/2.5"));
  EXPECT_TRUE(Contains(handoff, "version=2.5"));
  EXPECT_TRUE(DM->SocketActive()) << "the terminal carries on";
}

TEST_F(LinkTest, ResetScheduleAndRelogin) {
  StartLoggedIn();
  Server.Send(Schedule({{11, 1, 1000, 900000, 500, "rtmp://v/1"}}, false));
  ASSERT_TRUE(WaitFor([&] { return DM->TaskList().Count() == 1; }));

  // ResetSchedule stops the task timer, empties the list and sends the main view one Idle task
  // with an empty URL.
  DM->ResetSchedule();
  EXPECT_FALSE(DM->tmrTask->isActive());
  EXPECT_EQ(DM->TaskList().Count(), 0u);
  ASSERT_EQ(Views.Main.Tasks.size(), 1u);
  EXPECT_EQ(Views.Main.Tasks[0].Action, TAction::Idle);
  EXPECT_TRUE(Views.Main.Tasks[0].Url.empty());

  // Relogin hides the main view, stops the ping timer, shows the login view and reconnects. The
  // reply then restarts both timers.
  DM->Relogin();
  EXPECT_EQ(Views.Main.Hidden, 1);
  EXPECT_FALSE(DM->tmrPingSvr->isActive());
  EXPECT_TRUE(Views.Login->Visible);
  ASSERT_TRUE(WaitFor([&] { return Server.Connections() == 2 && Server.Messages().size() == 1; }));
  Server.Send(LoginReply(true));
  ASSERT_TRUE(WaitFor([&] { return DM->tmrPingSvr->isActive() && DM->tmrTask->isActive(); }));
}

TEST_F(LinkTest, FirstStartRunsTheLoginWindowUntilALoginSucceeds) {
  // The hook runs when the fake login view is created. Its Execute plays the log-in button,
  // replies to the first login message once, and waits until the view reports logged in.
  Views.OnLoginCreated = [this](TFakeLoginView &login) {
    login.OnExecute = [this, &login] {
      EXPECT_FALSE(DM->tmrPingSvr->isActive()) << "only the log-in button opens a link on a first start";
      // What the log-in button does with the typed values.
      DM->Params().Host = "127.0.0.1";
      DM->Params().Port = Server.Port();
      DM->Params().SvrUser = "t9";
      DM->ConnectTo("127.0.0.1", Server.Port());
      bool replied = false;
      WaitFor([&] {
        if (!replied && !Server.Messages().empty()) {
          Server.Send(LoginReply(true));
          replied = true;
        }
        return login.LoggedIn();
      });
    };
  };
  Create(true);
  EXPECT_EQ(Views.Login->Executed, 1);
  EXPECT_FALSE(Views.ShowMainForm) << "AutoHide keeps the main window hidden when the loop starts";
  EXPECT_TRUE(DM->tmrPingSvr->isActive());
  EXPECT_TRUE(DM->tmrTask->isActive());
  EXPECT_TRUE(Contains(Server.Messages()[0], "\"t9\""));
}

TEST_F(LinkTest, FirstStartLeftWithoutLoginEndsTheProgram) {
  // Giving up the login window makes DataModuleCreate return false.
  Views.OnLoginCreated = [](TFakeLoginView &login) { login.GiveUp = true; };
  Create(false);
  EXPECT_TRUE(Views.ShowMainForm);
}

TEST_F(LinkTest, DestructionSavesTheSettingsAndWritesTheLastLine) {
  StartLoggedIn();
  DM->Params().SvrUser = "终端9";
  // The exit line must be the last log entry. The settings file is converted with GbkToUtf8 before
  // matching, and the log is released afterwards.
  DM->DataModuleDestroy();
  const std::string log = Folder.LogText();
  const std::string last = "[提示]\r\n退出程序！！\r\n";
  ASSERT_GE(log.size(), last.size());
  EXPECT_EQ(log.substr(log.size() - last.size()), last);
  const std::string ini = GbkToUtf8(Folder.ReadFile("Setting.ini"));
  EXPECT_TRUE(Contains(ini, "SvrUser=终端9"));
  EXPECT_TRUE(Contains(ini, "Password=enc:v1:")) << "the password is stored protected";
  EXPECT_TRUE(Contains(ini, "AutoHide="));
  EXPECT_EQ(DM->Log(), nullptr);
}

TEST_F(LinkTest, LogThatCannotBeOpenedFailsTheStartWithoutACrash) {
  // A plain file named Log blocks the log folder. DataModuleCreate must throw, and destroying DM
  // afterwards must save no settings, so no AutoHide key appears.
  std::ofstream(Folder.Path / "Log") << "a file where the folder should be";
  WriteHost("127.0.0.1", Server.Port());
  DM = std::make_unique<TDM>(Folder.Path);
  DM->KeyFolder = Folder.Path / "key";
  EXPECT_THROW(DM->DataModuleCreate(Views), std::system_error);
  DM.reset();
  EXPECT_EQ(Folder.ReadFile("Setting.ini").find("AutoHide"), std::string::npos) << "nothing was saved";
}

TEST_F(LinkTest, TimersDoNothingWhileClosing) {
  StartLoggedIn();
  Server.Send(Schedule({{11, 0, 1000, 900000, 500, "rtsp://cam/1"}}, false));
  ASSERT_TRUE(WaitFor([&] { return DM->TaskList().Count() == 1; }));
  const size_t sent = Server.Messages().size();
  // While Closing is set, both timer handlers act on nothing, even after 60 s of silence, yet
  // leave their timers enabled.
  AppStatus().Closing = true;
  const auto reset = qScopeGuard([] { AppStatus().Closing = false; });
  Advance(std::chrono::seconds(60)); // silent long enough to drop, were it not closing
  DM->tmrPingSvrTimer();
  DM->tmrTaskTimer();
  Settle();
  EXPECT_TRUE(DM->SocketActive());
  EXPECT_EQ(Server.Messages().size(), sent);
  EXPECT_TRUE(Views.Main.Tasks.empty());
  EXPECT_TRUE(DM->tmrPingSvr->isActive()) << "the timers stay enabled";
  EXPECT_TRUE(DM->tmrTask->isActive());
}

TEST_F(LinkTest, LogFileNameIsFixedAtStartEvenPastMidnight) {
  std::tm tm{};
  // Starts at 23:59 on the FixedNow day and later moves 5 minutes past midnight. The file keeps
  // the start day's name while the entry's stamp shows the next day.
  tm.tm_year = 126; tm.tm_mon = 11; tm.tm_mday = 16; tm.tm_hour = 23; tm.tm_min = 59; tm.tm_sec = 0;
  tm.tm_isdst = -1;
  FNow = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  StartLoggedIn();
  FNow += std::chrono::minutes(5);
  Server.Send(Schedule({}, true));
  ASSERT_TRUE(WaitFor([&] { return Views.Main.Locks.size() == 1; }));
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(Folder.Path / "Log")) names.push_back(e.path().filename());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "2026-12-16.log");
  EXPECT_TRUE(Contains(Folder.LogText(), "2026-12-17 00:04:00.000:[提示]\r\n接收到-》"));
}

TEST_F(LinkTest, StartKeepsTheNewestDayFilesOfTheLog) {
  std::filesystem::create_directories(Folder.Path / "Log");
  // Day numbers 1 to 40 fill months of 28 days: day 29 becomes month 2, day 1, and day 40 becomes
  // month 2, day 12.
  for (int day = 1; day <= 40; ++day) {
    char name[32];
    std::snprintf(name, sizeof name, "2020-%02d-%02d.log", 1 + (day - 1) / 28, 1 + (day - 1) % 28);
    std::ofstream(Folder.Path / "Log" / name) << "old";
  }
  // KeepDays=5 leaves five files: the start day's file created by this run and the four newest old
  // ones, month 2 days 9 to 12.
  Folder.WriteSettings("[Log]\r\nKeepDays=5\r\n");
  // The start is given up, yet the log has already been opened and trimmed.
  Views.OnLoginCreated = [](TFakeLoginView &login) { login.GiveUp = true; };
  Create(false);
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(Folder.Path / "Log")) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"2020-02-09.log", "2020-02-10.log", "2020-02-11.log", "2020-02-12.log",
                                             "2026-12-16.log"}));
}

TEST(SocketErrorNumber, PlatformNumbersForQtErrors) {
  struct Case {
    QAbstractSocket::SocketError error;
    const char *text;
    int expected;
  } cases[] = {
      {QAbstractSocket::ConnectionRefusedError, "Connection refused", ECONNREFUSED},
      {QAbstractSocket::NetworkError, "Host unreachable", EHOSTUNREACH},
      {QAbstractSocket::NetworkError, "Network unreachable", ENETUNREACH},
      {QAbstractSocket::NetworkError, "Connection timed out", ETIMEDOUT},
      {QAbstractSocket::SocketTimeoutError, "Socket operation timed out", ETIMEDOUT},
      {QAbstractSocket::HostNotFoundError, "Host not found", EHOSTUNREACH},
      {QAbstractSocket::RemoteHostClosedError, "The remote host closed the connection", ECONNRESET},
      {QAbstractSocket::SocketAccessError, "Permission denied", EACCES},
  };
  // Qt's error kind and its text together choose the errno. NetworkError is split by its text,
  // host-not-found maps to EHOSTUNREACH, and a remote close maps to ECONNRESET.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SocketErrorNumber(c.error, QString::fromLatin1(c.text)), c.expected);
  }
  // Pins ECONNREFUSED to 111, the number the refused-connection test expects in the status text.
  EXPECT_EQ(ECONNREFUSED, 111) << "the number the login window shows for a refused connection";
}

} // namespace
