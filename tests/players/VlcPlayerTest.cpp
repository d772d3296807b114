#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <memory>

#include "PlayerTestSupport.h"
#include "Clock.h"
#include "VlcPlayer.h"

namespace {

// Counts the component's events and notes whether each arrived on the GUI thread.
struct EventProbe {
  int playing = 0;
  int ended = 0;
  int errors = 0;
  bool offThread = false;

  void Attach(TVlcPlayer &player) {
    auto note = [this](int &counter) {
      if (QThread::currentThread() != qApp->thread()) offThread = true;
      ++counter;
    };
    QObject::connect(&player, &TVlcPlayer::OnMediaPlayerPlaying, &player, [this, note] { note(playing); });
    QObject::connect(&player, &TVlcPlayer::OnMediaPlayerEndReached, &player, [this, note] { note(ended); });
    QObject::connect(&player, &TVlcPlayer::OnMediaPlayerEncounteredError, &player, [this, note] { note(errors); });
  }
};

// A port on loopback that nobody listens on: connections are refused at once.
const char *kRefusedUrl = "http://127.0.0.1:9/none.mp4";

} // namespace

TEST(VlcOptions, StartOptionsByScheme) {
  struct Case {
    const char *name;
    std::string url;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> http{":http-caching=500", ":deinterlace=0", ":deinterlace-mode=discard"};
  const std::vector<std::string> other{":network-caching=2000", ":rtsp-tcp", ":deinterlace=0",
                                       ":deinterlace-mode=discard"};
  const Case cases[] = {
      {"http gets the short HTTP cache", "http://h/a.ts", http},
      {"scheme compared lower-cased", "HTTPS://h/a.m3u8", http},
      {"blanks around the scheme are trimmed", " http ://h/a", http},
      {"rtsp gets network cache and TCP", "rtsp://cam/1", other},
      {"a plain path has no scheme: network options", "/srv/v.mp4", other},
      {"httpx is not http", "httpx://h", other},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VlcStartOptions(c.url), c.expected);
  }
  EXPECT_EQ(VlcListOptions(), (std::vector<std::string>{":deinterlace=0", ":deinterlace-mode=discard"}));
}

TEST(VlcOptions, DummyOutputsOnlyWhenAsked) {
  const auto with = VlcEngineOptions(true);
  const auto without = VlcEngineOptions(false);
  EXPECT_EQ(with.size(), without.size() + 2);
  EXPECT_NE(std::find(with.begin(), with.end(), "--vout=dummy"), with.end());
  EXPECT_EQ(std::find(without.begin(), without.end(), "--vout=dummy"), without.end());
  EXPECT_EQ(without.front(), "--ignore-config");
}

TEST(VlcOptions, SoftwareGlLeavesTheX11Output) {
  const auto has = [](const std::vector<std::string> &options, const char *option) {
    return std::find(options.begin(), options.end(), option) != options.end();
  };
  const auto software = VlcEngineOptions(false, true);
  EXPECT_TRUE(has(software, "--gl=none") && has(software, "--gles2=none"));
  EXPECT_FALSE(has(VlcEngineOptions(false, false), "--gl=none"));
  // Offscreen, the dummy output decides; the GL switches would be noise.
  EXPECT_FALSE(has(VlcEngineOptions(true, true), "--gl=none"));

  struct Case {
    const char *renderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"", true}, // no OpenGL at all
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49)", false},
      {"NVIDIA GeForce GT 1030/PCIe/SSE2", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.renderer);
    EXPECT_EQ(IsSoftwareGl(c.renderer), c.software);
  }
}

TEST(VlcPlayer, FileplaysToItsEndWithEventsOnTheGuiThread) {
  TestLog log;
  TVlcPlayer player;
  player.SetLog(&log.Log());
  EventProbe probe;
  probe.Attach(player);
  player.Play(TestVideo().string());
  ASSERT_TRUE(WaitFor([&] { return probe.ended > 0 || probe.errors > 0; })) << "no end event";
  EXPECT_GE(probe.playing, 1);
  EXPECT_EQ(probe.ended, 1);
  EXPECT_EQ(probe.errors, 0);
  EXPECT_FALSE(probe.offThread) << "a libVLC event ran on a libVLC thread";
  EXPECT_EQ(player.State(), libvlc_Ended);
}

TEST(VlcPlayer, PlayAfterEndStartsAgain) {
  // libVLC 3 ignores play on an ended player unless it is stopped first.
  TVlcPlayer player;
  EventProbe probe;
  probe.Attach(player);
  player.Play(TestVideo().string());
  ASSERT_TRUE(WaitFor([&] { return probe.ended == 1; }));
  player.Play(TestVideo().string());
  ASSERT_TRUE(WaitFor([&] { return probe.ended == 2; })) << "the second start never ran";
  EXPECT_EQ(probe.playing, 2);
}

TEST(VlcPlayer, RefusedAddressRaisesError) {
  TVlcPlayer player;
  EventProbe probe;
  probe.Attach(player);
  player.Play(kRefusedUrl);
  ASSERT_TRUE(WaitFor([&] { return probe.errors > 0; }));
  EXPECT_EQ(probe.playing, 0);
  EXPECT_FALSE(probe.offThread);
}

TEST(VlcPlayer, StopWaitsUntilNotPlaying) {
  TVlcPlayer player;
  EventProbe probe;
  probe.Attach(player);
  player.PlayListClear();
  player.PlayListAdd(TestVideo().string());
  player.PlayListSetLoop(true);
  player.PlayListPlay(0);
  ASSERT_TRUE(WaitFor([&] { return player.IsPlaying(); }));
  EXPECT_TRUE(player.StopAndWait());
  EXPECT_FALSE(player.IsPlaying());
  // Stopping a stopped player returns at once too.
  EXPECT_TRUE(player.StopAndWait());
}

TEST(VlcPlayer, PauseAndResumeOnlyInTheirState) {
  TVlcPlayer player;
  player.Resume(); // no engine yet: nothing happens
  player.Pause();
  player.SetMute(true);
  EXPECT_FALSE(player.EngineCreated());

  player.PlayListClear();
  player.PlayListAdd(TestVideo().string());
  player.PlayListSetLoop(true);
  player.PlayListPlay(0);
  ASSERT_TRUE(WaitFor([&] { return player.IsPlaying(); }));
  player.Resume(); // playing, not paused: stays playing
  EXPECT_TRUE(WaitFor([&] { return player.State() == libvlc_Playing; }));
  player.Pause();
  ASSERT_TRUE(WaitFor([&] { return player.State() == libvlc_Paused; }));
  player.Pause(); // paused already: stays paused
  player.Resume();
  EXPECT_TRUE(WaitFor([&] { return player.State() == libvlc_Playing; }));
  player.StopAndWait();
}

TEST(VlcPlayer, ListLoopsWithoutEndAndPlaysOnceInDefaultMode) {
  struct Case {
    const char *name;
    bool loop;
  };
  for (const Case c : {Case{"default mode plays once", false}, Case{"loop mode starts again", true}}) {
    SCOPED_TRACE(c.name);
    TVlcPlayer player;
    EventProbe probe;
    probe.Attach(player);
    player.PlayListClear();
    player.PlayListAdd(TestVideo().string());
    EXPECT_EQ(player.PlayListCount(), 1);
    player.PlayListSetLoop(c.loop);
    player.PlayListPlay(0);
    ASSERT_TRUE(WaitFor([&] { return probe.ended >= 1; }));
    if (c.loop) {
      // The 1 s clip comes round again: a second start and a second end.
      EXPECT_TRUE(WaitFor([&] { return probe.playing >= 2 && probe.ended >= 2; })) << "the list did not loop";
    } else {
      // Nothing starts again: the list player has nothing after its one entry.
      EXPECT_FALSE(WaitFor([&] { return probe.playing >= 2; }, 2500));
      EXPECT_EQ(probe.ended, 1);
    }
    EXPECT_FALSE(probe.offThread);
    player.StopAndWait();
  }
}

TEST(VlcPlayer, ClearEmptiesTheList) {
  TVlcPlayer player;
  player.PlayListClear();
  player.PlayListAdd(TestVideo().string());
  player.PlayListAdd(kRefusedUrl);
  EXPECT_EQ(player.PlayListCount(), 2);
  player.PlayListClear();
  EXPECT_EQ(player.PlayListCount(), 0);
}

TEST(VlcPlayer, DestroyedWhilePlayingDeliversNothingLater) {
  auto player = std::make_unique<TVlcPlayer>();
  bool delivered = false;
  QObject::connect(player.get(), &TVlcPlayer::OnMediaPlayerEndReached, player.get(),
                   [&delivered] { delivered = true; });
  QObject::connect(player.get(), &TVlcPlayer::OnMediaPlayerPlaying, player.get(), [&delivered] { delivered = true; });
  player->PlayListClear();
  player->PlayListAdd(TestVideo().string());
  player->PlayListSetLoop(true);
  player->PlayListPlay(0);
  ASSERT_TRUE(WaitFor([&] { return player->IsPlaying(); }));
  delivered = false;
  player.reset(); // stops and releases; must return
  // Events already posted must be dropped with the object.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(delivered);
}

TEST(VlcPlayer, WatchdogReportsAStreamThatNeverOpens) {
  // A server that takes the connection and never answers: libVLC stays opening, silent.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  int connections = 0;
  QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
    while (silent.nextPendingConnection()) ++connections; // kept open, children of the server
  });
  Clock::Instant now = Clock::Monotonic();
  Clock::SetMonotonicSource([&now] { return now; });
  {
    TestLog log;
    TVlcPlayer player;
    player.SetLog(&log.Log());
    EventProbe probe;
    probe.Attach(player);
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/live.ts";
    player.Play(url);
    EXPECT_TRUE(player.Watching());
    ASSERT_TRUE(WaitFor([&] { return connections > 0; }));
    player.WatchdogTick();
    now += std::chrono::milliseconds(TVlcPlayer::kWatchOpeningMs - 1000);
    // The wall clock stepped ahead (an NTP correction) counts for nothing.
    const Clock::TimePoint wall = Clock::Now() + std::chrono::hours(1);
    Clock::SetSource([wall] { return wall; });
    player.WatchdogTick();
    Clock::SetSource({});
    QCoreApplication::processEvents();
    EXPECT_EQ(probe.errors, 0) << "reported before its time";
    EXPECT_TRUE(player.Watching());
    now += std::chrono::milliseconds(2000);
    player.WatchdogTick();
    EXPECT_FALSE(player.Watching());
    ASSERT_TRUE(WaitFor([&] { return probe.errors == 1; }));
    EXPECT_FALSE(probe.offThread);
    EXPECT_NE(log.Text().find(url), std::string::npos) << "the stuck address is logged";
  } // the stop at destruction must not hang on the silent server
  Clock::SetMonotonicSource({});
}

TEST(VlcPlayer, LocalFilesAreNotWatched) {
  TVlcPlayer player;
  player.Play(TestVideo().string());
  EXPECT_FALSE(player.Watching());
  player.PlayListClear();
  player.PlayListAdd(TestVideo().string());
  player.PlayListSetLoop(false);
  player.PlayListPlay(0);
  EXPECT_FALSE(player.Watching());
  player.PlayListClear();
  player.PlayListAdd("http://127.0.0.1:9/none.mp4");
  player.PlayListPlay(0);
  EXPECT_TRUE(player.Watching());
  player.StopAndWait();
  EXPECT_FALSE(player.Watching());
}

TEST(VlcPlayer, WatchdogReportsAStreamThatFreezesWhilePlaying) {
  // A server that sends the first half of a 6 s TS stream and then nothing, with the
  // connection left open: libVLC plays what came and stays "playing" on a frozen clock.
  const std::filesystem::path ts = TestFolder() / "freeze.ts";
  const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=duration=6:size=160x120:rate=25 "
                           "-g 25 -pix_fmt yuv420p -f mpegts '" + ts.string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const std::string bytes = ReadBytes(ts);
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
    while (QTcpSocket *peer = server.nextPendingConnection()) {
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n\r\n";
      peer->write(head.data(), static_cast<qint64>(head.size()));
      peer->write(bytes.data(), static_cast<qint64>(bytes.size() / 2));
    }
  });
  Clock::Instant now = Clock::Monotonic();
  Clock::SetMonotonicSource([&now] { return now; });
  {
    TVlcPlayer player;
    EventProbe probe;
    probe.Attach(player);
    player.Play("http://127.0.0.1:" + std::to_string(server.serverPort()) + "/live.ts");
    // Past the start-up caching, during which the clock stands still by design.
    ASSERT_TRUE(WaitFor([&] { return player.IsPlaying() && player.TimeMs() > 0; }));
    // Each look advances the fake clock past the limit: only a clock that did not move
    // between two looks may count as frozen. libVLC updates its clock in steps of up to
    // about half a second, so the looks are 1.2 s of real time apart (the real watchdog
    // needs the clock to stand for 15 s).
    int looks = 0;
    int64_t movingSeen = 0;
    const bool reported = WaitFor([&] {
      player.WatchdogTick();
      if (probe.errors > 0) return true;
      const int64_t before = player.TimeMs();
      QElapsedTimer pause;
      pause.start();
      while (pause.elapsed() < 1200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      if (player.TimeMs() != before && probe.errors == 0) ++movingSeen;
      now += std::chrono::milliseconds(TVlcPlayer::kWatchFrozenMs + 1000);
      ++looks;
      return false;
    }, 20000);
    ASSERT_TRUE(reported) << "a frozen stream was never reported";
    EXPECT_GE(movingSeen, 1) << "the stream never played before it froze";
    EXPECT_EQ(probe.ended, 0);
    EXPECT_FALSE(player.Watching());
  }
  Clock::SetMonotonicSource({});
}
