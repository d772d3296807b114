/*
 * Implements the clock seam with two replaceable source functions behind one mutex. Each falls
 * back to the system clock or the steady clock while it is empty. The file also formats wall-clock
 * points as local-time text. Readers and setters take the same lock, so a source may be swapped
 * while other threads read.
 */
#include "Clock.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace Clock {
namespace {

// One lock guards both sources and is held while a source function runs, so a source must not call
// Now or Monotonic itself or it deadlocks.
std::mutex gSourceLock;
std::function<TimePoint()> gSource;
std::function<Instant()> gMonotonicSource;

struct Parts {
  std::tm tm{};
  int ms = 0;
};

Parts Split(TimePoint t) {
  Parts p;
  auto since = t.time_since_epoch();
  // floor, not truncation, keeps the milliseconds in 0..999 for points before the epoch: -0.5 s
  // splits into -1 s and 500 ms.
  auto secs = std::chrono::floor<std::chrono::seconds>(since);
  p.ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(since - secs).count());
  std::time_t tt = static_cast<std::time_t>(secs.count());
  // Converts to local time with the thread-safe POSIX call, which writes into the caller's struct.
  localtime_r(&tt, &p.tm);
  return p;
}

} // namespace

TimePoint Now() {
  std::lock_guard lock(gSourceLock);
  return gSource ? gSource() : std::chrono::system_clock::now();
}

Instant Monotonic() {
  std::lock_guard lock(gSourceLock);
  return gMonotonicSource ? gMonotonicSource() : std::chrono::steady_clock::now();
}

void SetSource(std::function<TimePoint()> source) {
  std::lock_guard lock(gSourceLock);
  gSource = std::move(source);
}

void SetMonotonicSource(std::function<Instant()> source) {
  std::lock_guard lock(gSourceLock);
  gMonotonicSource = std::move(source);
}

std::string FormatStamp(TimePoint t) {
  Parts p = Split(t);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.tm.tm_year + 1900, p.tm.tm_mon + 1,
                p.tm.tm_mday, p.tm.tm_hour, p.tm.tm_min, p.tm.tm_sec, p.ms);
  return buf;
}

std::string FormatDate(TimePoint t) { return FormatStamp(t).substr(0, 10); }

std::string FormatTime(TimePoint t) { return FormatStamp(t).substr(11); }

} // namespace Clock
