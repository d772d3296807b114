// One QApplication for all tests of the executable, on the offscreen platform with two
// virtual monitors (1920x1080 and 1366x768 side by side), and the browser profile in a
// temporary program folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "MediaServer.h"
#include "TempFolder.h"
#include "WebProfile.h"

namespace {
TempFolder *gProgramFolder = nullptr;
std::filesystem::path gShortVideo;
std::filesystem::path gLongVideo;
MediaServer *gMedia = nullptr;

bool MakeVideo(const std::filesystem::path &file, int seconds, const char *size) {
  const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=duration=" +
                           std::to_string(seconds) + ":size=" + size + ":rate=25 -g 25 -pix_fmt yuv420p '" +
                           file.string() + "'";
  return std::system(make.c_str()) == 0 && std::filesystem::exists(file);
}
} // namespace

const std::filesystem::path &TestProgramFolder() { return gProgramFolder->Path(); }
std::string TestShortVideoUrl() { return gMedia->Url(gShortVideo.filename().string()); }
std::string TestLongVideoUrl() { return gMedia->Url(gLongVideo.filename().string()); }

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Test discovery runs without the test environment (no display): list only.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  TempFolder folder;
  gProgramFolder = &folder;
  gShortVideo = folder / "clip.mp4";
  gLongVideo = folder / "long.mp4";
  if (!MakeVideo(gShortVideo, 1, "320x240") || !MakeVideo(gLongVideo, 8, "160x120")) {
    std::fprintf(stderr, "ffmpeg could not make the test videos\n");
    return 1;
  }
  const std::filesystem::path screens = folder / "screens.json";
  WriteBytes(screens, R"({"screens": [
    {"name": "A", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "B", "x": 1920, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
  ]})");
  if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen")) {
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(QString::fromStdString(screens.string())));
  }
  // gtest_discover_tests splits a list of ENVIRONMENT entries, so the sandbox switch of
  // the CTest property is lost: the test process sets it itself (never the terminal).
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QApplication app(argc, argv);
  KestrovWebProfile(folder.Path());
  MediaServer media(folder.Path());
  gMedia = &media;
  const int rc = RUN_ALL_TESTS();
  return rc;
}
