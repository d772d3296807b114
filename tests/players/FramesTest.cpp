#include <gtest/gtest.h>

#include <QImage>
#include <QTcpServer>
#include <QWebEngineView>

#include <csignal>
#include <QTimer>

#include "Clock.h"
#include "PageServer.h"
#include "Renderers.h"

#include "CodePage.h"
#include "FrameProbes.h"
#include "PlayerTestSupport.h"
#include "uAppStatus.h"
#include "Chromium.h"
#include "uIniParams.h"
#include "VlcPlayer.h"
#include "uWebSDK.h"

namespace {

// Only Action, Kind and Url are set; ScheduleId and the rest keep their defaults.
TServerMsg Task(TKind kind, const std::string &url) {
  TServerMsg msg;
  msg.Action = TAction::Show;
  msg.Kind = kind;
  msg.Url = url;
  return msg;
}

// Sets the closing flag for one scope.
struct ClosingScope {
  // The destructor sets Closing back to false rather than to its earlier value.
  ClosingScope() { AppStatus().Closing = true; }
  ~ClosingScope() { AppStatus().Closing = false; }
};

} // namespace

// ---- live player ------------------------------------------------------------------------

TEST(DirectPlayerWay, FirstFourCharactersDecide) {
  struct Case {
    const char *name;
    std::string url;
    bool web;
  };
  // Case does not matter, and only the first four characters are compared, so rtmps passes.
  // Nothing is trimmed here, so a leading blank fails.
  const Case cases[] = {
      {"rtmp in small letters", "rtmp://h/live/a", true},
      {"RTMP in capitals", "RTMP://h/live/a", true},
      {"rtmps counts as rtmp", "rtmps://h/a", true},
      {"a leading blank shifts the four characters", " rtmp://h/a", false},
      {"http", "http://h/a.m3u8", false},
      {"rtsp", "rtsp://h/a", false},
      {"shorter than four", "rtm", false},
      {"empty", "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsWebWayAddress(c.url), c.web);
  }
}

TEST(DirectPlayerWay, WebPlayerAddressKeepsTheStreamUnencoded) {
  // The page address, "?rtmp=" and the stream are joined as they stand: blanks, ? and & are not
  // encoded, and an empty page address still gets the query.
  EXPECT_EQ(WebPlayerAddress("http://s/player.html", "rtmp://h/live/a b?x=1&y"),
            "http://s/player.html?rtmp=rtmp://h/live/a b?x=1&y");
  EXPECT_EQ(WebPlayerAddress("", "rtmp://h/a"), "?rtmp=rtmp://h/a");
}

class DirectPlayerTest : public ::testing::Test {
protected:
  void SetUp() override {
    params.PlayUrl = "http://127.0.0.1:9/player.html";
    frame.SetParams(&params);
    // Collects every debug line so HasLine can look for exact texts later.
    QObject::connect(&frame, &TFrameDirectPlayer::OnDebugLine, &frame,
                     [this](const std::string &line) { lines.push_back(line); });
    frame.resize(320, 240);
    frame.InitLayout();
    frame.show();
  }
  bool HasLine(const std::string &line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

  TestLog log;
  TIniParams params;
  // log and params are declared before frame, so both exist when the frame is built from log's
  // sink.
  TDirectPlayerProbe frame{log.Log()};
  std::vector<std::string> lines;
};

TEST_F(DirectPlayerTest, RtmpGoesToTheWebPlayerPage) {
  frame.ToDo(Task(TKind::Live, "RTMP://127.0.0.1/live/demo"));
  EXPECT_TRUE(frame.LiveTaskActive());
  // On the web way CurrentUrl holds the player page address, not the stream, and the browser is
  // asked to load it.
  EXPECT_EQ(frame.CurrentUrl, "http://127.0.0.1:9/player.html?rtmp=RTMP://127.0.0.1/live/demo");
  EXPECT_EQ(frame.Chromium1->LoadedUrl(), frame.CurrentUrl);
  EXPECT_TRUE(frame.Chromium1->isVisibleTo(&frame));
  EXPECT_FALSE(frame.ShowPlayer->isVisibleTo(&frame));
  EXPECT_FALSE(frame.tmrPlayNow->isActive()) << "the web way starts no video";
  EXPECT_TRUE(HasLine("收到直播任务：RTMP://127.0.0.1/live/demo"));
}

// The web player page is drawn on black, and so is every frame inside it: the page's own
// white background and that of its sub-frame are overridden once each has loaded.
TEST_F(DirectPlayerTest, TheWebPlayerPageAndItsFramesAreBlack) {
  PageServer server;
  server.Page("/player.html", "<html><body style='margin:0;background:white'>"
                              "<iframe src='/inner.html' style='border:0;width:10px;height:10px'></iframe>"
                              "</body></html>");
  // The inner frame tells when its background turns black (the live page has no other way out).
  server.Page("/inner.html", "<html><body style='background:white'><script>"
                             "var t = setInterval(function() {"
                             "  if (document.body.style.background.indexOf('black') >= 0) {"
                             "    clearInterval(t); alert('inner black'); } }, 20);"
                             "</script></body></html>");
  params.PlayUrl = server.Base() + "/player.html";
  std::vector<std::string> alerts;
  frame.ToDo(Task(TKind::Live, "rtmp://127.0.0.1/live/demo"));
  QObject::connect(frame.Chromium1, &TChromium::OnJsAlert, &frame,
                   [&alerts](const std::string &text) { alerts.push_back(text); });
  // The server must see the unencoded stream address as the query.
  ASSERT_TRUE(WaitFor([&] { return server.Requested("/player.html?rtmp=rtmp://127.0.0.1/live/demo"); }));
  // The inner page raises its alert only once its own body's background has turned black, so an
  // alert proves the sub-frame was overridden.
  EXPECT_TRUE(WaitFor([&] { return !alerts.empty(); })) << "the sub-frame kept its white background";
  EXPECT_TRUE(WaitFor([&] {
    // The centre pixel of the grabbed view must be pure black, not the page's white.
    const QImage image = frame.Chromium1->View()->grab().toImage();
    return image.pixelColor(image.rect().center()) == QColor(Qt::black);
  })) << "the page is not drawn on black";
}

// The web player's render process killed while the live task runs: the page comes back,
// once per death; after Stop the blank page is not worth a reload.
TEST_F(DirectPlayerTest, TheWebPlayerComesBackAfterItsRendererDied) {
  PageServer server;
  server.Page("/player.html", "<script>alert('player')</script>");
  params.PlayUrl = server.Base() + "/player.html";
  std::vector<std::string> alerts;
  frame.ToDo(Task(TKind::Live, "rtmp://127.0.0.1/live/demo"));
  QObject::connect(frame.Chromium1, &TChromium::OnJsAlert, &frame,
                   [&alerts](const std::string &text) { alerts.push_back(text); });
  // Waits for the first alert and for the load to finish, so the kill below hits a settled
  // renderer.
  ASSERT_TRUE(WaitFor([&] { return alerts.size() == 1 && !frame.Chromium1->IsLoading(); }));
  // Every renderer process found is killed, not just one.
  for (pid_t pid : RendererProcesses()) kill(pid, SIGKILL);
  ASSERT_TRUE(WaitFor([&] { return frame.Chromium1->RendererDeaths() == 1; }));
  // A second alert means the player page was loaded again after the death.
  EXPECT_TRUE(WaitFor([&] { return alerts.size() == 2; })) << "the web player was not loaded again";
  ASSERT_TRUE(WaitFor([&] { return !frame.Chromium1->IsLoading(); }));

  frame.Stop();
  ASSERT_TRUE(WaitFor([&] { return !frame.Chromium1->IsLoading(); }));
  // The second death comes after Stop, when the page is blank and must not be reloaded.
  for (pid_t pid : RendererProcesses()) kill(pid, SIGKILL);
  ASSERT_TRUE(WaitFor([&] { return frame.Chromium1->RendererDeaths() == 2; }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(frame.Chromium1->IsLoading()) << "a stopped player's page was reloaded";
  // Exactly two requests: the first load and the reload after the first death.
  EXPECT_EQ(std::count(server.Requests().begin(), server.Requests().end(),
                       "/player.html?rtmp=rtmp://127.0.0.1/live/demo"),
            2);
}

TEST_F(DirectPlayerTest, VideoWayIsDeferredAndTrimmed) {
  // The way is chosen on the untrimmed text, where the leading blank fails the four-character
  // test, so this rtmp address takes the video way. The stored address is trimmed, yet one logged
  // line keeps the blanks.
  frame.ToDo(Task(TKind::Live, " rtmp://h/live/a "));
  EXPECT_EQ(frame.CurrentUrl, "rtmp://h/live/a");
  EXPECT_EQ(frame.PendingUrl, "rtmp://h/live/a");
  EXPECT_TRUE(frame.tmrPlayNow->isActive());
  // The start is put off by 500 ms instead of being made at once.
  EXPECT_EQ(frame.tmrPlayNow->interval(), 500);
  EXPECT_FALSE(frame.Chromium1->isVisibleTo(&frame));
  EXPECT_TRUE(HasLine("正在播放直播：rtmp://h/live/a"));
  EXPECT_TRUE(HasLine("直播停止了， 重新播放： rtmp://h/live/a "));
}

TEST_F(DirectPlayerTest, BlankAddressChangesOnlyTheView) {
  // A blank address changes the view but stores nothing and schedules no start.
  frame.ToDo(Task(TKind::Live, "   "));
  EXPECT_TRUE(frame.CurrentUrl.empty());
  EXPECT_FALSE(frame.tmrPlayNow->isActive());
}

TEST_F(DirectPlayerTest, StreamPlaysThenEndIsLostAndReconnects) {
  frame.ToDo(Task(TKind::Live, TestVideoUrl()));
  // Starts the deferred play at once instead of waiting 500 ms.
  frame.tmrPlayNowTimer(); // the 500 ms deferral, driven directly
  EXPECT_FALSE(frame.tmrPlayNow->isActive());
  ASSERT_TRUE(WaitFor([&] { return frame.ShowPlayer->IsPlaying(); }));
  // The 1 s clip ends like a broadcast that stops.
  ASSERT_TRUE(WaitFor([&] { return frame.StreamLost; }));
  EXPECT_TRUE(frame.ErrorShown());
  EXPECT_FALSE(frame.ShowPlayer->isVisibleTo(&frame));
  EXPECT_TRUE(frame.tmrRePlay->isActive());
  // After a loss, a reconnection is attempted every 30000 ms.
  EXPECT_EQ(frame.tmrRePlay->interval(), 30000);

  frame.tmrRePlayTimer();
  EXPECT_FALSE(frame.ErrorShown()) << "the picture comes down at the attempt";
  EXPECT_TRUE(HasLine("正在重连直播：" + TestVideoUrl()));
  // The attempt restarts the 500 ms deferral and leaves the reconnection timer running.
  EXPECT_TRUE(frame.tmrPlayNow->isActive()) << "the attempt starts the stream again, deferred";
  EXPECT_TRUE(frame.tmrRePlay->isActive());
  frame.tmrPlayNowTimer();
  ASSERT_TRUE(WaitFor([&] { return frame.ShowPlayer->IsPlaying(); })) << "the reconnection did not play";
  frame.Stop();
  EXPECT_TRUE(WaitFor([&] { return !frame.ShowPlayer->IsPlaying(); }));
}

TEST_F(DirectPlayerTest, SecondToDoPausesAtOnceAndReplacesLater) {
  frame.ToDo(Task(TKind::Live, TestLongVideoUrl()));
  frame.tmrPlayNowTimer();
  ASSERT_TRUE(WaitFor([&] { return frame.ShowPlayer->IsPlaying(); }));
  // The second address is on port 9 of the loopback, and no stream comes from it.
  frame.ToDo(Task(TKind::Live, "http://127.0.0.1:9/next.ts"));
  // The running stream is paused at once, while the new one waits for the deferred start.
  EXPECT_TRUE(WaitFor([&] { return frame.ShowPlayer->State() == libvlc_Paused; })) << "not paused at once";
  EXPECT_TRUE(frame.tmrPlayNow->isActive());
  EXPECT_EQ(frame.PendingUrl, "http://127.0.0.1:9/next.ts");
  frame.tmrPlayNowTimer(); // the new address replaces the paused stream
  ASSERT_TRUE(WaitFor([&] { return frame.StreamLost; })) << "the refused stream never reported";
  EXPECT_TRUE(frame.ErrorShown());
}

TEST_F(DirectPlayerTest, StopPausesMutesAndBlanksButKeepsTheTask) {
  frame.ToDo(Task(TKind::Live, TestLongVideoUrl()));
  frame.tmrPlayNowTimer();
  ASSERT_TRUE(WaitFor([&] { return frame.ShowPlayer->IsPlaying(); }));
  frame.Stop();
  EXPECT_TRUE(WaitFor([&] { return frame.ShowPlayer->State() == libvlc_Paused; }));
  // Stop pauses but leaves the task flag alone.
  EXPECT_TRUE(frame.LiveTaskActive()) << "the main window clears it, not Stop";
  // Stop on the video way must not start the browser just to show a blank page.
  EXPECT_FALSE(frame.Chromium1->BrowserCreated()) << "a render process started for about:blank";
  EXPECT_FALSE(frame.tmrRePlay->isActive());
  // Once the web way has run, Stop blanks its page.
  frame.ToDo(Task(TKind::Live, "rtmp://127.0.0.1/live/demo"));
  frame.Stop();
  // Once the web way has been used, Stop blanks its page.
  EXPECT_EQ(frame.Chromium1->LoadedUrl(), "about:blank");
}

TEST_F(DirectPlayerTest, ErrorWhileStoppedSchedulesNoReconnection) {
  frame.ToDo(Task(TKind::Live, "http://127.0.0.1:9/live.ts"));
  frame.Stop();
  // Stop leaves Stopped set, which is what keeps the error below from scheduling a retry.
  EXPECT_TRUE(frame.Stopped);
  frame.ShowPlayerMediaPlayerEncounteredError();
  EXPECT_TRUE(frame.StreamLost);
  EXPECT_TRUE(frame.ErrorShown());
  EXPECT_FALSE(frame.tmrRePlay->isActive());
  // The error is still shown and logged with the address, even though no reconnection follows.
  EXPECT_TRUE(HasLine("无法连接到直播：http://127.0.0.1:9/live.ts"));
}

// A live HTTP stream stuck opening is put aside by an RTMP task (the web way) or by Stop.
// Its watchdog must not fire later over what replaced it, and on the web way late events
// of the video component must neither cover the web player nor send the player page's
// address to libVLC at the next reconnection tick.
TEST_F(DirectPlayerTest, AStuckStreamPutAsideReportsNothingLater) {
  QTcpServer silent; // takes the connection and never answers: libVLC stays opening
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  int connections = 0;
  // Counts each connection taken, so the loop below can wait for libVLC to reach the server.
  QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
    while (silent.nextPendingConnection()) ++connections;
  });
  Clock::Instant now = Clock::Monotonic();
  // From here the monotonic clock reads now, which the test moves by hand.
  Clock::SetMonotonicSource([&now] { return now; });
  const std::string stuck = "http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/live.ts";
  struct Case {
    const char *name;
    bool webWay;
  };
  for (const Case c : {Case{"switch to the web way", true}, Case{"Stop", false}}) {
    SCOPED_TRACE(c.name);
    const int before = connections;
    frame.ToDo(Task(TKind::Live, stuck));
    frame.tmrPlayNowTimer();
    ASSERT_TRUE(WaitFor([&] { return connections > before; }));
    // While the stream is opening, the watchdog watches it.
    ASSERT_TRUE(frame.ShowPlayer->Watching());
    int reports = 0;
    const QMetaObject::Connection counting = QObject::connect(
        frame.ShowPlayer, &TVlcPlayer::OnMediaPlayerEncounteredError, &frame, [&reports] { ++reports; });
    if (c.webWay) {
      frame.ToDo(Task(TKind::Live, "rtmp://127.0.0.1/live/demo"));
    } else {
      frame.Stop();
    }
    EXPECT_FALSE(frame.ShowPlayer->Watching()) << "the put-aside stream is still watched";
    // Moves the clock 5000 ms past the opening limit, so an active watchdog would surely fire.
    now += std::chrono::milliseconds(TVlcPlayer::kWatchOpeningMs + 5000);
    frame.ShowPlayer->WatchdogTick();
    // Delivers any queued or posted error report before counting.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(reports, 0) << "the watchdog fired over the next content";
    // reports lives only for this iteration, so the lambda that writes to it is disconnected
    // before it goes out of scope.
    QObject::disconnect(counting);
  }
  // An empty source brings back the real monotonic clock for later tests.
  Clock::SetMonotonicSource({});

  // On the web way, whatever the video component still reports is not the stream shown.
  frame.ToDo(Task(TKind::Live, "rtmp://127.0.0.1/live/demo"));
  // Late video events are fed straight into the handlers while the web way is active.
  frame.ShowPlayerMediaPlayerEncounteredError();
  frame.ShowPlayerMediaPlayerEndReached();
  EXPECT_FALSE(frame.StreamLost);
  EXPECT_FALSE(frame.ErrorShown()) << "the waiting picture covers the web player";
  EXPECT_TRUE(frame.Chromium1->isVisibleTo(&frame));
  EXPECT_FALSE(frame.tmrRePlay->isActive());
  // A reconnection tick on the web way must not start the video way.
  frame.tmrRePlayTimer();
  EXPECT_FALSE(frame.tmrPlayNow->isActive()) << "a reconnection started the video way";
  EXPECT_NE(frame.PendingUrl, frame.CurrentUrl) << "the player page's address went to libVLC";
  // The ignored error is still written to the log.
  EXPECT_NE(log.Text().find("EncounteredError"), std::string::npos) << "the ignored event is not logged";
}

TEST_F(DirectPlayerTest, ReconnectTickWaitsForAnActiveLiveTask) {
  frame.ToDo(Task(TKind::Live, "http://127.0.0.1:9/live.ts"));
  frame.tmrPlayNow->stop();
  // Stands for a failure before any start, with the deferred play already stopped.
  frame.ShowPlayerMediaPlayerEncounteredError();
  ASSERT_TRUE(frame.tmrRePlay->isActive());
  // Clears the live task flag to check what the reconnection tick does without an active task.
  frame.ClearLiveTaskActive();
  frame.tmrRePlayTimer();
  // The tick does nothing without an active task, yet the timer keeps running for later ticks.
  EXPECT_TRUE(frame.tmrRePlay->isActive()) << "the tick keeps firing";
  EXPECT_TRUE(frame.ErrorShown());
  EXPECT_FALSE(frame.tmrPlayNow->isActive());
}

TEST_F(DirectPlayerTest, RefusedStreamShowsThePictureAndSchedulesReconnection) {
  frame.ToDo(Task(TKind::Live, "http://127.0.0.1:9/live.ts"));
  frame.tmrPlayNowTimer();
  ASSERT_TRUE(WaitFor([&] { return frame.StreamLost; }));
  EXPECT_TRUE(frame.ErrorShown());
  EXPECT_TRUE(frame.tmrRePlay->isActive());
}

// What the browser refuses the players refuse too: no local file, device or script address
// reaches libVLC; the waiting picture shows and the refusal is logged.
TEST(PlayerAddress, OnlyStreamSchemesArePlayed) {
  struct Case {
    const char *name;
    std::string url;
    bool allowed;
  };
  // Of the schemes tried, http, https, rtmp, rtmps and rtsp are allowed whatever their case.
  // Blanks around the scheme are ignored. A bare path, an empty text and a scheme that only begins
  // like http are refused.
  const Case cases[] = {
      {"http", "http://h/a.ts", true},
      {"https in capitals", "HTTPS://h/a.m3u8", true},
      {"rtmp", "rtmp://h/live/a", true},
      {"rtmps", "rtmps://h/live/a", true},
      {"rtsp", "rtsp://cam/1", true},
      {"blanks around the scheme", " http ://h/a", true},
      {"a local file address", "file:///etc/passwd", false},
      {"a device in capitals", "FILE:///dev/zero", false},
      {"a bare local path", "/etc/passwd", false},
      {"a script", "javascript:alert(1)", false},
      {"a data address", "data:text/html,x", false},
      {"libVLC's own access modules", "fd://0", false},
      {"a scheme that only begins like http", "httpx://h/a", false},
      {"empty", "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlayerAddressAllowed(c.url), c.allowed);
  }
}

TEST_F(DirectPlayerTest, RefusedAddressNeverReachesTheVideoComponent) {
  // TestVideo().string() is a bare local path, with no scheme, so it is refused like the file and
  // script addresses.
  const std::vector<std::string> refused{"file:///etc/passwd", "javascript:alert(1)", TestVideo().string()};
  for (const std::string &url : refused) {
    SCOPED_TRACE(url);
    frame.ToDo(Task(TKind::Live, url));
    EXPECT_FALSE(frame.tmrPlayNow->isActive()) << "a start was scheduled";
    EXPECT_TRUE(frame.ErrorShown());
    EXPECT_FALSE(frame.tmrRePlay->isActive()) << "a refused address is not retried";
    EXPECT_FALSE(HasLine("正在播放直播：" + url)) << "logged as playing";
    // The log is converted from GBK before searching for the refusal line with the address.
    EXPECT_NE(GbkToUtf8(log.Text()).find("拒绝播放地址 -》" + url), std::string::npos);
  }
  // No refused address may even cause the video engine to be created.
  EXPECT_FALSE(frame.ShowPlayer->EngineCreated()) << "the address went to libVLC";
}

TEST_F(DirectPlayerTest, ClosingIgnoresToDoAndThePlayNowTick) {
  frame.ToDo(Task(TKind::Live, "http://127.0.0.1:9/a.ts"));
  ClosingScope closing;
  // While closing, the new task is ignored and the earlier address stays current.
  frame.ToDo(Task(TKind::Live, "http://127.0.0.1:9/b.ts"));
  EXPECT_EQ(frame.CurrentUrl, "http://127.0.0.1:9/a.ts");
  frame.tmrPlayNowTimer();
  // The tick also does nothing while closing, and the timer is not stopped either.
  EXPECT_TRUE(frame.tmrPlayNow->isActive()) << "the timer stays enabled while closing";
}

// ---- on-demand player -------------------------------------------------------------------

class PointPlayerTest : public ::testing::Test {
protected:
  void SetUp() override {
    frame.SetParams(&params);
    // Counts the end reports that the frame passes on from its player.
    QObject::connect(&frame, &TFramePointPlayer::OnMediaPlayerEndReached, &frame, [this] { ++ends; });
    frame.resize(320, 240);
    frame.InitLayout();
    frame.show();
  }
  TestLog log;
  TIniParams params;
  TPointPlayerProbe frame{log.Log()};
  int ends = 0;
};

// Unlike the live player, the on-demand player creates its engine together with the frame.
TEST_F(PointPlayerTest, EngineComesWithTheFrame) { EXPECT_TRUE(frame.ShowPlayer->EngineCreated()); }

TEST_F(PointPlayerTest, DefaultModePlaysOnceAndReportsTheEnd) {
  params.LoopPointPlay = false;
  frame.PlayVideo(Task(TKind::Point, TestVideoUrl()));
  ASSERT_TRUE(WaitFor([&] { return ends == 1; }));
  EXPECT_EQ(frame.ShowPlayer->State(), libvlc_Ended);
  EXPECT_FALSE(frame.ErrorShown());
}

TEST_F(PointPlayerTest, LoopModeRepeats) {
  params.LoopPointPlay = true;
  frame.PlayVideo(Task(TKind::Point, TestVideoUrl()));
  // Two ends prove the video started over after its first end.
  ASSERT_TRUE(WaitFor([&] { return ends >= 2; })) << "the video did not come round again";
  EXPECT_TRUE(WaitFor([&] { return frame.ShowPlayer->IsPlaying(); }));
  frame.Stop();
  EXPECT_FALSE(frame.ShowPlayer->IsPlaying());
}

TEST_F(PointPlayerTest, LoopSettingIsReadAtPlayVideo) {
  params.LoopPointPlay = false;
  frame.PlayVideo(Task(TKind::Point, TestVideoUrl()));
  // Changing the setting after PlayVideo has no effect on the video already started.
  params.LoopPointPlay = true; // too late for this video
  ASSERT_TRUE(WaitFor([&] { return ends == 1; }));
  // No replay may begin within 1500 ms after the single end.
  EXPECT_FALSE(WaitFor([&] { return frame.ShowPlayer->IsPlaying(); }, 1500));
}

TEST_F(PointPlayerTest, BadAddressShowsThePictureUntilTheNextVideo) {
  frame.PlayVideo(Task(TKind::Point, "http://127.0.0.1:9/none.mp4"));
  ASSERT_TRUE(WaitFor([&] { return frame.ErrorShown(); }));
  // The error picture stands in place of the video, which is hidden until the next PlayVideo.
  EXPECT_FALSE(frame.ShowPlayer->isVisibleTo(&frame));
  params.LoopPointPlay = false;
  frame.PlayVideo(Task(TKind::Point, TestVideoUrl()));
  EXPECT_FALSE(frame.ErrorShown());
  EXPECT_TRUE(frame.ShowPlayer->isVisibleTo(&frame));
  ASSERT_TRUE(WaitFor([&] { return ends == 1; }));
}

TEST_F(PointPlayerTest, PlayVideoReplacesThePlayingOne) {
  frame.PlayVideo(Task(TKind::Point, "http://127.0.0.1:9/none.mp4"));
  frame.PlayVideo(Task(TKind::Point, TestVideoUrl()));
  // The second PlayVideo replaces the first entry instead of adding a second one.
  EXPECT_EQ(frame.ShowPlayer->PlayListCount(), 1);
  ASSERT_TRUE(WaitFor([&] { return frame.IsPlaying(); })) << "only the second, playable address plays";
  frame.Pause();
  EXPECT_TRUE(WaitFor([&] { return frame.IsPaused(); }));
  frame.Resume();
  EXPECT_TRUE(WaitFor([&] { return frame.ShowPlayer->IsPlaying(); }));
  frame.Stop();
  EXPECT_FALSE(frame.ShowPlayer->IsPlaying());
}

TEST_F(PointPlayerTest, RefusedAddressNeverReachesTheVideoComponent) {
  const std::vector<std::string> refused{"file:///etc/passwd", "file:///dev/zero", TestVideo().string()};
  for (const std::string &url : refused) {
    SCOPED_TRACE(url);
    frame.PlayVideo(Task(TKind::Point, url));
    // A refused address is not even put in the playlist.
    EXPECT_EQ(frame.ShowPlayer->PlayListCount(), 0) << "the address went to libVLC";
    EXPECT_TRUE(frame.ErrorShown());
    EXPECT_NE(GbkToUtf8(log.Text()).find("拒绝播放地址 -》" + url), std::string::npos);
  }
  // Within 1500 ms nothing plays and no end is reported.
  EXPECT_FALSE(WaitFor([&] { return frame.IsPlaying() || ends > 0; }, 1500));
}

TEST_F(PointPlayerTest, ClosingIgnoresPlayVideo) {
  ClosingScope closing;
  frame.PlayVideo(Task(TKind::Point, TestVideoUrl()));
  EXPECT_EQ(frame.ShowPlayer->PlayListCount(), 0);
  // While closing, PlayVideo returns before writing any log entry that carries its name.
  EXPECT_EQ(GbkToUtf8(log.Text()).find("TFramePointPlayer.PlayVideo"), std::string::npos);
}

// ---- catalogue page ---------------------------------------------------------------------

TEST(CatalogueAlert, StreamAddressFromTheDataObject) {
  struct Case {
    const char *name;
    std::string text;
    std::string expected;
  };
  // The address is the first non-empty text among data's RTMP, RTMP_H and RTMP_SH, and an entry
  // that is not a text is passed over. Without a data object the result is empty. A text nested
  // 100 levels deep makes the whole text refused, even though RTMP is present.
  const Case cases[] = {
      {"RTMP first", R"({"data":{"RTMP":"a","RTMP_H":"b","RTMP_SH":"c"}})", "a"},
      {"empty RTMP passes to RTMP_H", R"({"data":{"RTMP":"","RTMP_H":"b"}})", "b"},
      {"only RTMP_SH", R"({"data":{"RTMP_SH":"c"}})", "c"},
      {"other members ignored", R"({"data":{"RTMP":"a"},"title":"t"})", "a"},
      {"RTMP at the top level, no data", R"({"RTMP":"a"})", ""},
      {"data not an object", R"({"data":"a"})", ""},
      {"empty data", R"({"data":{}})", ""},
      {"not JSON", "选择的视频", ""},
      {"a JSON array", R"([{"data":{"RTMP":"a"}}])", ""},
      {"non-text RTMP passes on", R"({"data":{"RTMP":5,"RTMP_H":"b"}})", "b"},
      {"nesting past any catalogue's: refused", R"({"data":{"RTMP":"a","x":)" + std::string(100, '[') +
                                                     std::string(100, ']') + "}}",
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetStreamUrl(c.text), c.expected);
  }
}

class CataloguePageTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The page loads its catalogue through this SDK, which reads its settings from params.
    page.SetWebSDK(&sdk);
    QObject::connect(&page, &TFramePointPlayPage::OnChoose, &page,
                     [this](const TServerMsg &msg) { chosen.push_back(msg); });
    QObject::connect(&page, &TFramePointPlayPage::OnLoadError, &page,
                     [this](const std::string &text) { errors.push_back(text); });
    // The page is sized but not shown, so no browser exists until a test shows it.
    page.resize(320, 240);
  }
  TestLog log;
  TIniParams params;
  TWebSDK sdk{params};
  TPointPlayPageProbe page{log.Log()};
  std::vector<TServerMsg> chosen;
  std::vector<std::string> errors;
};

TEST_F(CataloguePageTest, AlertBecomesAnOnDemandTaskAndEveryAlertIsLogged) {
  // An empty RTMP passes to RTMP_H, which becomes the on-demand task's address.
  page.wbPointPlayJsAlert(R"({"data":{"RTMP":"","RTMP_H":"http://s/v.mp4"}})");
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].Action, TAction::Show);
  EXPECT_EQ(chosen[0].Kind, TKind::Point);
  EXPECT_EQ(chosen[0].Url, "http://s/v.mp4");
  EXPECT_EQ(chosen[0].ScheduleId, 0);
  // An alert without a data object gives no choice. Its raw text goes to OnLoadError instead.
  page.wbPointPlayJsAlert(R"({"RTMP":"http://s/v.mp4"})");
  EXPECT_EQ(chosen.size(), 1u);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], R"({"RTMP":"http://s/v.mp4"})");
  const std::string text = GbkToUtf8(log.Text());
  // Both alerts are logged with their raw text, the one that led to a choice and the one that did
  // not.
  EXPECT_NE(text.find("点击点播列表回传参数 -》{\"data\""), std::string::npos);
  EXPECT_NE(text.find("点击点播列表回传参数 -》{\"RTMP\""), std::string::npos);
}

TEST_F(CataloguePageTest, WithoutBrowserLoadsNothing) {
  params.VideoUrl = "data:text/html,<p>x</p>";
  // The page was never shown, so the catalogue address is not loaded.
  page.LoadCatalogue();
  EXPECT_FALSE(page.wbPointPlay->BrowserCreated());
  EXPECT_TRUE(page.wbPointPlay->LoadedUrl().empty());
}

TEST_F(CataloguePageTest, PageAlertInHiddenPanelStartsTheChoice) {
  params.VideoUrl = R"(data:text/html,<script>alert('{"data":{"RTMP":"http://s/v.mp4"}}')</script>)";
  // Showing the frame creates the browser. Hiding it afterwards does not destroy it.
  page.show(); // the browser exists once the frame has been shown
  ASSERT_TRUE(page.wbPointPlay->BrowserCreated());
  page.hide();
  page.LoadCatalogue();
  EXPECT_EQ(page.wbPointPlay->LoadedUrl(), params.VideoUrl) << "loaded unchanged";
  // The alert from the page in the hidden panel still arrives and leads to a choice, given up to
  // 30000 ms.
  ASSERT_TRUE(WaitFor([&] { return !chosen.empty(); }, 30000)) << "the page's alert never arrived";
  EXPECT_EQ(chosen[0].Url, "http://s/v.mp4");
}

TEST_F(CataloguePageTest, AlertWithoutReceiverIsOnlyLogged) {
  TPointPlayPageProbe bare{log.Log()};
  // The page has no SDK and no connected receivers, so its alert leaves only the log entry.
  bare.wbPointPlayJsAlert(R"({"data":{"RTMP":"x"}})");
  EXPECT_NE(GbkToUtf8(log.Text()).find("点击点播列表回传参数 -》{\"data\":{\"RTMP\":\"x\"}}"), std::string::npos);
}
