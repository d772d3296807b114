// One QApplication for all player tests (offscreen: libVLC decodes into dummy outputs),
// the browser profile in a temporary program folder, and a short test video made with
// ffmpeg into it.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include <unistd.h>

#include "MediaServer.h"
#include "PlayerTestSupport.h"
#include "WebProfile.h"

namespace {
TempFolder *gFolder = nullptr;
std::filesystem::path gVideo;
std::filesystem::path gLongVideo;
MediaServer *gMedia = nullptr;
} // namespace

const std::filesystem::path &TestFolder() { return gFolder->Path(); }
const std::filesystem::path &TestVideo() { return gVideo; }
const std::filesystem::path &TestLongVideo() { return gLongVideo; }
std::string TestVideoUrl() { return gMedia->Url(gVideo.filename().string()); }
std::string TestLongVideoUrl() { return gMedia->Url(gLongVideo.filename().string()); }

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  TempFolder folder;
  gFolder = &folder;
  // 1 s of moving test pattern, a key frame every second.
  gVideo = folder / "clip.mp4";
  const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=duration=1:size=320x240:rate=25 "
                           "-g 25 -pix_fmt yuv420p '" + gVideo.string() + "'";
  gLongVideo = folder / "long.mp4";
  const std::string makeLong = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=duration=8:size=160x120:rate=25 "
                               "-g 25 -pix_fmt yuv420p '" + gLongVideo.string() + "'";
  if (std::system(make.c_str()) != 0 || !std::filesystem::exists(gVideo) || std::system(makeLong.c_str()) != 0) {
    std::fprintf(stderr, "ffmpeg could not make the test video\n");
    return 1;
  }
  // gtest_discover_tests splits a list of ENVIRONMENT entries, so the sandbox switch of
  // the CTest property is lost: the test process sets it itself (never the terminal).
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QApplication app(argc, argv);
  KestrovWebProfile(folder.Path());
  MediaServer media(folder.Path());
  gMedia = &media;
  return RUN_ALL_TESTS();
}
