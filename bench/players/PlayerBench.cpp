// Time from the start of the video component to its first picture (libVLC has a video
// output), per kind of source, each served on 127.0.0.1: an MP4 file and an MPEG-TS stream
// over HTTP. Manual time: one start per iteration, measured on the wall clock while the
// event loop runs. The file server runs on the GUI thread, so sources that keep asking
// while libVLC stops (HLS) do not fit here; the demo server's HLS is measured end to end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "MediaServer.h"
#include "VlcPlayer.h"

namespace {

std::filesystem::path gFolder;
MediaServer *gServer = nullptr;

bool Make(const std::string &arguments) {
  const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=duration=10:size=640x360:rate=25 "
                              "-g 25 -pix_fmt yuv420p " + arguments;
  return std::system(command.c_str()) == 0;
}

void FirstPicture(benchmark::State &state, const std::string &name) {
  const std::string url = gServer->Url(name);
  for (auto _ : state) {
    TVlcPlayer player;
    player.CreateEngine();
    QElapsedTimer clock;
    clock.start();
    player.Play(url);
    bool shown = false;
    while (clock.elapsed() < 20000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      if (player.HasVideoOutput()) {
        shown = true;
        break;
      }
    }
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    if (!shown) state.SkipWithError("no picture within 20 s");
    player.StopAndWait();
  }
}

} // namespace

BENCHMARK_CAPTURE(FirstPicture, http_mp4, std::string("clip.mp4"))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstPicture, http_ts, std::string("clip.ts"))->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  char pattern[] = "/tmp/bench_players.XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  gFolder = pattern;
  const std::string dir = gFolder.string();
  if (!Make("'" + dir + "/clip.mp4'") || !Make("-f mpegts '" + dir + "/clip.ts'")) {
    std::fprintf(stderr, "ffmpeg could not make the media\n");
    return 1;
  }
  QApplication app(argc, argv);
  MediaServer server(gFolder);
  gServer = &server;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(gFolder);
  return 0;
}
