// One QApplication for all tests of the executable, on the offscreen platform with two
// virtual monitors (1920x1080 and 1366x768 side by side), and the browser profile in a
// temporary program folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>

#include <unistd.h>

#include "TempFolder.h"
#include "WebProfile.h"

namespace {
TempFolder *gProgramFolder = nullptr;
}

const std::filesystem::path &TestProgramFolder() { return gProgramFolder->Path(); }

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Test discovery runs without the test environment (no display): list only.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  TempFolder folder;
  gProgramFolder = &folder;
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
  const int rc = RUN_ALL_TESTS();
  return rc;
}
