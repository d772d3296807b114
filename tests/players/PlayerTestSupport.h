#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "TempFolder.h"
#include "uLog.h"

// The temporary folder of the run and the short test video in it (1 s, 320x240, 25 fps).
const std::filesystem::path &TestFolder();
const std::filesystem::path &TestVideo();
// An 8 s video (160x120), for what must happen while a video still plays.
const std::filesystem::path &TestLongVideo();
// The same two videos from a loopback HTTP server, as the frames take them (they refuse
// local files).
std::string TestVideoUrl();
std::string TestLongVideoUrl();

// Runs the event loop until done() holds or timeoutMs passed; returns done(). A generous
// bound against a hang, not a speed check.
inline bool WaitFor(const std::function<bool()> &done, int timeoutMs = 15000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// A log in a folder of its own, with its text for checks.
class TestLog {
public:
  TestLog() : FLog(FFolder.Path(), "test.log") {}
  TLog &Log() { return FLog; }
  std::string Text() const { return ReadBytes(FFolder / "test.log"); }

private:
  TempFolder FFolder;
  TLog FLog;
};
