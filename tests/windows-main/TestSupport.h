#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

// The program folder of this test process (browser profile data lives beneath it).
const std::filesystem::path &TestProgramFolder();
// Test videos made with ffmpeg at start: 1 s (320x240) and 8 s (160x120), 25 fps, served
// by a loopback HTTP server (the players refuse local files).
std::string TestShortVideoUrl();
std::string TestLongVideoUrl();

// Handles events until condition holds or the deadline passes; returns the condition.
// A deadline, not a measurement: the tests assert what happened, never how fast.
inline bool WaitFor(const std::function<bool()> &condition, int deadlineMs = 20000) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!condition()) {
    if (elapsed.elapsed() > deadlineMs) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}
