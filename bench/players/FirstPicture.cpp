// Time to the first decoded picture of the video component, from its start on an address:
//   bench_first_picture <url> <runs>
// prints one line per run, "<ms>" or "fail <error|end|none>", each run a fresh start of
// the same component (the engine already up, as in the terminal after its first stream).
// Offscreen: libVLC decodes into its dummy output, so the figure is the stream's and the
// decoder's, not the screen's. first_picture.py starts the local servers and tabulates the runs.
#include "VlcPlayer.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <url> <runs>\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::string url = argv[1];
  const int runs = std::atoi(argv[2]);
  TVlcPlayer player;
  if (!player.CreateEngine()) return 1;
  for (int run = 0; run < runs; ++run) {
    bool failed = false;
    const char *why = "none";
    QObject::connect(&player, &TVlcPlayer::OnMediaPlayerEncounteredError, &player, [&] {
      failed = true;
      why = "error";
    });
    QObject::connect(&player, &TVlcPlayer::OnMediaPlayerEndReached, &player, [&] {
      failed = true;
      why = "end";
    });
    QElapsedTimer clock;
    clock.start();
    player.Play(url);
    while (!failed && player.VideoSize().isEmpty() && clock.elapsed() < 30000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    const qint64 ms = clock.elapsed();
    if (!failed && !player.VideoSize().isEmpty()) {
      std::printf("%lld\n", static_cast<long long>(ms));
    } else {
      std::printf("fail %s\n", why);
    }
    std::fflush(stdout);
    player.StopAndWait();
    // What the stop itself raised (libVLC has posted it by now) is no failure of the next run.
    QCoreApplication::processEvents();
    QObject::disconnect(&player, nullptr, &player, nullptr);
  }
  return 0;
}
