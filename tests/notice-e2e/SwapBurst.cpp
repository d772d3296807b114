// Demonstrates the clean swap of a pre-loaded notice on a real X server: screenshots of
// the root window every ~20 ms across the swap must show the old page, then the new page,
// and never a frame of an older page or a blank frame in between.
//
// Pages: C (blue, the "older" page that was in the background browser), A (red, on screen
// before the swap), B (green, pre-loaded into the browser that showed C). Run under Xvfb
// with DISPLAY set; writes the frames as PNG files into the folder given as argument 1 and
// prints one letter per frame. Exit 0 when the sequence is A...A B...B.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include "FrameNotifyPages.h"
#include "PageServer.h"
#include "uAppStatus.h"
#include "Chromium.h"
#include "uLog.h"
#include "WebProfile.h"

// Xlib's macros (Bool, Status, None) clash with Qt's headers: it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int kWidth = 640, kHeight = 360;

struct Frame {
  double atMs;
  QImage image;
};

// Grabs the root window's top-left kWidth x kHeight from its own X connection.
class Grabber {
public:
  bool Open() {
    FDisplay = XOpenDisplay(nullptr);
    return FDisplay != nullptr;
  }
  ~Grabber() {
    if (FDisplay) XCloseDisplay(FDisplay);
  }
  QImage Grab() {
    XImage *x = XGetImage(FDisplay, DefaultRootWindow(FDisplay), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (!x) return {};
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y)
      for (int xx = 0; xx < kWidth; ++xx) image.setPixel(xx, y, static_cast<QRgb>(XGetPixel(x, xx, y)) | 0xff000000u);
    XDestroyImage(x);
    return image;
  }

private:
  Display *FDisplay = nullptr;
};

std::string Page(const char *colour, const char *name) {
  return std::string("<html><body style='margin:0;background:") + colour +
         ";color:#fff;font:bold 80px sans-serif;display:flex;align-items:center;justify-content:center;height:100vh'>" +
         name + "</body></html>";
}

// Letter of a frame from five sample points: A, B, C, W (white/blank), or ? (anything
// else, including a frame mixing pages).
char Classify(const QImage &image) {
  const QPoint points[] = {{40, 40}, {kWidth - 40, 40}, {40, kHeight - 40}, {kWidth - 40, kHeight - 40}, {20, kHeight / 2}};
  char letter = 0;
  for (const QPoint &p : points) {
    const QColor c = image.pixelColor(p);
    char l = '?';
    auto near = [&](int r, int g, int b) {
      return std::abs(c.red() - r) < 24 && std::abs(c.green() - g) < 24 && std::abs(c.blue() - b) < 24;
    };
    if (near(0xd0, 0x30, 0x30)) l = 'A';
    else if (near(0x30, 0xa0, 0x50)) l = 'B';
    else if (near(0x30, 0x50, 0xd0)) l = 'C';
    else if (near(255, 255, 255)) l = 'W';
    if (letter && letter != l) return '?';
    letter = l;
  }
  return letter;
}

bool WaitFor(const std::function<bool()> &condition, int deadlineMs) {
  QElapsedTimer t;
  t.start();
  while (!condition()) {
    if (t.elapsed() > deadlineMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  return true;
}

// The notice page with a way to really hide the pre-loading panel, for the control run.
class TNoticePageProbe : public TFrameNotifyPage {
public:
  using TFrameNotifyPage::TFrameNotifyPage;
  void HidePrePanel() { FPnlPre->hide(); }
};

} // namespace

int main(int argc, char **argv) {
  const std::filesystem::path out = argc > 1 ? argv[1] : "swap-burst";
  std::filesystem::create_directories(out);
  qputenv("QT_WIDGETS_RHI", "1"); // as the terminal itself runs
  QApplication app(argc, argv);
  KestrovWebProfile(out / "program");

  TLog log(out / "Log", "swap.log");
  PageServer server;
  server.Page("/A", Page("#d03030", "A"));
  server.Page("/B", Page("#30a050", "B"));
  server.Page("/C", Page("#3050d0", "C"));

  QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
  window.setGeometry(0, 0, kWidth, kHeight);
  TNoticePageProbe frame(log, &window);
  frame.setGeometry(window.rect());
  frame.InitLayout();
  frame.SetPageSize(kWidth, kHeight);
  window.show();

  Grabber watcher;
  if (!watcher.Open()) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  auto screenShows = [&](char letter) { return Classify(watcher.Grab()) == letter; };
  auto msg = [&](const char *path) {
    TServerMsg m;
    m.Action = TAction::Show;
    m.Kind = TKind::Notice;
    m.Url = server.Base() + path;
    return m;
  };

  // C on screen, loaded without a pre-load; then A pre-loaded and swapped in: C now waits
  // in the background browser, A is in front.
  frame.ShowNotice(msg("/C"));
  if (!WaitFor([&] { return screenShows('C'); }, 30000)) return std::fprintf(stderr, "C never shown\n"), 3;
  frame.PreLoad(msg("/A"));
  if (!WaitFor([&] { return !frame.wbNotifyPre()->IsLoading(); }, 30000)) return 3;
  QThread::msleep(300);
  frame.ShowNotice(msg("/A"));
  if (!WaitFor([&] { return screenShows('A'); }, 30000)) return std::fprintf(stderr, "A never shown\n"), 3;

  // Control run ("--hidden"): the pre-loading panel is really hidden, as a naive swap
  // would do; the burst then shows what such a swap puts on screen.
  const bool hidden = argc > 2 && std::string(argv[2]) == "--hidden";
  if (hidden) frame.HidePrePanel();

  // B pre-loaded into the browser that showed C, as the task timer does a tick ahead.
  frame.PreLoad(msg("/B"));
  if (!WaitFor([&] { return !frame.wbNotifyPre()->IsLoading(); }, 30000)) return 3;
  WaitFor([] { return false; }, 1500);

  std::vector<Frame> frames;
  std::atomic<bool> stop{false};
  std::mutex lock;
  const auto start = std::chrono::steady_clock::now();
  std::thread grabber([&] {
    Grabber g;
    if (!g.Open()) return;
    while (!stop) {
      const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
      QImage image = g.Grab();
      const double at = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      {
        std::lock_guard<std::mutex> guard(lock);
        frames.push_back({at, std::move(image)});
      }
      std::this_thread::sleep_until(due);
    }
  });
  WaitFor([] { return false; }, 300);
  const double swapAt = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  frame.ShowNotice(msg("/B"));
  WaitFor([] { return false; }, 1000);
  stop = true;
  grabber.join();

  std::string letters;
  for (size_t i = 0; i < frames.size(); ++i) {
    letters += Classify(frames[i].image);
    char name[64];
    std::snprintf(name, sizeof name, "frame-%03zu-%06.1fms.png", i, frames[i].atMs);
    frames[i].image.save(QString::fromStdString((out / name).string()));
  }
  double gap = 0;
  for (size_t i = 1; i < frames.size(); ++i) gap = std::max(gap, frames[i].atMs - frames[i - 1].atMs);
  std::printf("swap at %.1f ms; %zu frames, largest gap %.1f ms\nframes: %s\n", swapAt, frames.size(), gap,
              letters.c_str());

  // Clean: at least 3 frames of A, then only B (at least 3), nothing else.
  const size_t firstB = letters.find('B');
  const bool clean = firstB != std::string::npos && firstB >= 3 && letters.find_first_not_of('A') == firstB &&
                     letters.find_first_not_of('B', firstB) == std::string::npos && letters.size() - firstB >= 3;
  std::printf("%s\n", clean ? "clean swap" : "NOT CLEAN");
  return clean ? 0 : 1;
}
