// The RTSP bridge against a real camera (GStreamer's RTSP server, tests/e2e/rtsp_camera.py)
// and against a silent one (a listening socket that never answers), directly and through
// the video component (offscreen: libVLC decodes into dummy outputs).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>

#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "CodePage.h"
#include "PlayerTestSupport.h"
#include "RtspBridge.h"
#include "VlcPlayer.h"

namespace {

// A bound against a hang, not a speed check.
constexpr auto kHangBound = std::chrono::seconds(20);

// The test camera: a moving ball, a key frame every second; "sdp" sends SPS/PPS only in
// the session description, "inband" before every key frame as well.
class TestCamera {
public:
  explicit TestCamera(const std::string &parameterSets = "sdp") {
    static int serial = 0;
    FReady = TestFolder() / ("camera-" + std::to_string(++serial) + ".ready");
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start("/usr/bin/python3", {KESTROV_RTSP_CAMERA, "--port", "0", "--ready", QString::fromStdString(FReady.string()),
                                        "--parameter-sets", QString::fromStdString(parameterSets)});
    const bool ready = WaitFor([&] {
      return std::filesystem::exists(FReady) || FProcess.state() == QProcess::NotRunning;
    }, 20000);
    if (ready && std::filesystem::exists(FReady)) FUrl = "rtsp://127.0.0.1:" + Trim(ReadBytes(FReady)) + "/cam";
  }
  ~TestCamera() {
    Thaw();
    Stop();
  }
  // Empty when the camera did not come up.
  const std::string &Url() const { return FUrl; }
  void Stop() {
    if (FProcess.state() == QProcess::NotRunning) return;
    FProcess.kill();
    FProcess.waitForFinished(10000);
  }
  // A camera that hangs: its connections stay open and nothing more arrives.
  void Freeze() { ::kill(static_cast<pid_t>(FProcess.processId()), SIGSTOP); }
  void Thaw() {
    if (FProcess.state() != QProcess::NotRunning) ::kill(static_cast<pid_t>(FProcess.processId()), SIGCONT);
  }

private:
  static std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }
  std::filesystem::path FReady;
  QProcess FProcess;
  std::string FUrl;
};

// Accepts connections (the kernel does) and never answers.
class SilentCamera {
public:
  SilentCamera() { FServer.listen(QHostAddress::LocalHost, 0); }
  std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(FServer.serverPort()) + "/cam"; }

private:
  QTcpServer FServer;
};

// Reads until `enough` holds for what was read, the stream ends (false) or the bound.
bool ReadUntil(TRtspBridge &bridge, const std::function<bool(const std::string &)> &enough) {
  std::string all;
  uint8_t buffer[4096];
  const auto until = std::chrono::steady_clock::now() + kHangBound;
  while (std::chrono::steady_clock::now() < until) {
    const int64_t got = bridge.Read(buffer, sizeof buffer);
    if (got <= 0) return false;
    all.append(reinterpret_cast<const char *>(buffer), static_cast<size_t>(got));
    if (enough(all)) return true;
  }
  return false;
}

size_t CountOf(const std::string &text, const std::string &what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// An H.264 sequence parameter set (NAL type 7) behind its start code.
const std::string kSps("\x00\x00\x01\x67", 4);

} // namespace

TEST(RtspBridge, OnlyRtspAddressesAreBridged) {
  EXPECT_TRUE(TRtspBridge::Handles("rtsp://cam/1"));
  EXPECT_TRUE(TRtspBridge::Handles(" RTSP://cam/1"));
  EXPECT_FALSE(TRtspBridge::Handles("rtsps://cam/1")); // FFmpeg's TLS variant is not what cameras speak
  EXPECT_FALSE(TRtspBridge::Handles("http://h/rtsp://x"));
  EXPECT_FALSE(TRtspBridge::Handles("/srv/rtsp.ts"));
}

TEST(RtspBridge, OpenFailuresSayWhy) {
  TestCamera camera;
  ASSERT_FALSE(camera.Url().empty()) << "the test camera did not start";
  SilentCamera silent;
  struct Case {
    const char *name;
    std::string url;
    std::string reason;
  };
  const Case cases[] = {
      {"nobody listens: refused at once", "rtsp://127.0.0.1:9/cam", "Connection refused"},
      {"a camera without that stream answers 404", camera.Url() + "-none", "打开失败"},
      {"a camera that never answers times out", silent.Url(), "打开超时 300 ms"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TRtspBridge bridge(c.url, 300, 300);
    EXPECT_FALSE(bridge.Open());
    const std::string failure = bridge.TakeFailure();
    EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
    EXPECT_LT(failure.size(), 700u) << "one short line per failure";
    EXPECT_EQ(bridge.TakeFailure(), "") << "a failure is reported once";
    EXPECT_EQ(bridge.Read(nullptr, 0), 0);
  }
}

// A camera that sends its parameter sets only in the session description stays black in
// libVLC unless they go before every key frame of the transport stream.
TEST(RtspBridge, KeyFramesCarryTheParameterSets) {
  TestCamera camera("sdp");
  ASSERT_FALSE(camera.Url().empty());
  TRtspBridge bridge(camera.Url());
  ASSERT_TRUE(bridge.Open()) << bridge.TakeFailure();
  // Three key frames: the first one (which arrives without a timestamp) and two more.
  std::string ts;
  EXPECT_TRUE(ReadUntil(bridge, [&](const std::string &read) {
    ts = read;
    return CountOf(read, kSps) >= 3;
  })) << bridge.TakeFailure();
  bridge.Close();
  // The stream starts with its key frame: no picture slice comes before the first
  // parameter set (dropping the untimed first packet would start on a dependent slice).
  size_t firstSlice = std::string::npos;
  for (const char nal : {'\x01', '\x21', '\x41', '\x61'}) {
    firstSlice = std::min(firstSlice, ts.find(std::string("\x00\x00\x01", 3) + nal));
  }
  EXPECT_LT(ts.find(kSps), firstSlice);
}

TEST(RtspBridge, AFrozenCameraEndsTheStreamForGood) {
  TestCamera camera;
  ASSERT_FALSE(camera.Url().empty());
  TRtspBridge bridge(camera.Url(), TRtspBridge::kOpenTimeoutMs, 500);
  ASSERT_TRUE(bridge.Open()) << bridge.TakeFailure();
  ASSERT_TRUE(ReadUntil(bridge, [](const std::string &ts) { return ts.size() > 50000; }));
  camera.Freeze();
  EXPECT_FALSE(ReadUntil(bridge, [](const std::string &) { return false; })) << "the stream did not end";
  EXPECT_NE(bridge.TakeFailure().find("无数据超时 500 ms"), std::string::npos);
  camera.Thaw(); // data arrives again, but the stream stays ended
  uint8_t byte = 0;
  EXPECT_EQ(bridge.Read(&byte, 1), 0);
}

// libVLC's stop waits for its input thread; the bridge's abort must free a thread that
// sits in a network wait long before any time-out would.
TEST(RtspBridge, AbortFreesABlockedOpenAndABlockedRead) {
  constexpr int kLong = 120000;
  {
    SCOPED_TRACE("open on a camera that never answers");
    SilentCamera silent;
    TRtspBridge bridge(silent.Url(), kLong, kLong);
    std::promise<void> started;
    auto open = std::async(std::launch::async, [&] {
      started.set_value();
      return bridge.Open();
    });
    started.get_future().wait();
    bridge.Abort();
    ASSERT_EQ(open.wait_for(kHangBound), std::future_status::ready) << "the open stayed blocked";
    EXPECT_FALSE(open.get());
    EXPECT_EQ(bridge.TakeFailure(), "") << "an abort is a stop, not a failure";
  }
  {
    SCOPED_TRACE("read from a camera that froze");
    TestCamera camera;
    ASSERT_FALSE(camera.Url().empty());
    TRtspBridge bridge(camera.Url(), kLong, kLong);
    ASSERT_TRUE(bridge.Open()) << bridge.TakeFailure();
    ASSERT_TRUE(ReadUntil(bridge, [](const std::string &ts) { return ts.size() > 20000; }));
    camera.Freeze();
    std::promise<void> started;
    auto read = std::async(std::launch::async, [&] {
      started.set_value();
      return ReadUntil(bridge, [](const std::string &) { return false; });
    });
    started.get_future().wait();
    bridge.Abort();
    ASSERT_EQ(read.wait_for(kHangBound), std::future_status::ready) << "the read stayed blocked";
    EXPECT_FALSE(read.get());
    EXPECT_EQ(bridge.TakeFailure(), "");
  }
}

// The video component with its log and a count of its end and error events.
struct TCountedPlayer {
  TCountedPlayer() {
    player.SetLog(&log.Log());
    QObject::connect(&player, &TVlcPlayer::OnMediaPlayerEndReached, &player, [this] { ++ended; });
    QObject::connect(&player, &TVlcPlayer::OnMediaPlayerEncounteredError, &player, [this] { ++errors; });
  }
  bool Ended() { return WaitFor([&] { return ended > 0 || errors > 0; }); }

  TestLog log;
  TVlcPlayer player;
  int ended = 0;
  int errors = 0;
};

// Through the video component: a picture of the camera's size is decoded with either kind
// of camera; a refused camera is an error, a camera that goes away an end, each with
// the reason in the log.
TEST(RtspBridge, VideoComponentPlaysCamerasAndReportsTheirLoss) {
  for (const char *parameterSets : {"sdp", "inband"}) {
    SCOPED_TRACE(parameterSets);
    TestCamera camera(parameterSets);
    ASSERT_FALSE(camera.Url().empty());
    TCountedPlayer p;
    p.player.Play(camera.Url());
    ASSERT_TRUE(p.player.EngineCreated());
    EXPECT_TRUE(WaitFor([&] {
      return p.player.VideoSize() == QSize(640, 360);
    })) << "no picture decoded; log: " << GbkToUtf8(p.log.Text());
    camera.Stop();
    EXPECT_TRUE(p.Ended());
    EXPECT_EQ(p.ended, 1) << "a camera that goes away ends the stream";
    EXPECT_EQ(p.errors, 0);
    EXPECT_NE(GbkToUtf8(p.log.Text()).find("RTSP 流"), std::string::npos) << GbkToUtf8(p.log.Text());
  }
  {
    SCOPED_TRACE("refused");
    TCountedPlayer p;
    p.player.Play("rtsp://127.0.0.1:9/cam");
    EXPECT_TRUE(p.Ended());
    EXPECT_EQ(p.errors, 1);
    EXPECT_EQ(p.ended, 0);
  }
}

// libVLC's stop and a new start wait for the input thread, which sits in the camera's
// open until its time-out unless the component aborts the bridge first. The bound is the
// open time-out itself: without the abort the call lasts at least that long.
TEST(RtspBridge, VideoComponentLeavesAnOpeningCameraAtOnce) {
  struct Case {
    const char *name;
    std::function<void(TVlcPlayer &)> leave;
  };
  const Case cases[] = {
      {"stop", [](TVlcPlayer &player) { player.StopAndWait(); }},
      {"a start on another address", [](TVlcPlayer &player) { player.Play(TestVideo().string()); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    TVlcPlayer player;
    player.Play("rtsp://127.0.0.1:" + std::to_string(silent.serverPort()) + "/cam");
    ASSERT_TRUE(WaitFor([&] { return silent.hasPendingConnections(); })) << "the camera was not called";
    QElapsedTimer took;
    took.start();
    c.leave(player);
    EXPECT_LT(took.elapsed(), TRtspBridge::kOpenTimeoutMs) << "it waited for the camera's open time-out";
  }
}
