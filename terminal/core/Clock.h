#pragma once

#include <chrono>
#include <functional>
#include <string>

// The one clock seam of the terminal, so tests can move time. Two clocks: the wall clock
// for what a person reads (log stamps, the log file's date), and a monotonic one for
// intervals (the link's silence, the video watchdog), which an NTP step of the wall clock
// must not stretch or shrink.
namespace Clock {

using TimePoint = std::chrono::system_clock::time_point;
using Instant = std::chrono::steady_clock::time_point;

TimePoint Now();
// Never steps; only differences of two readings mean anything.
Instant Monotonic();

// Replace a time source; an empty function restores the system's clock.
void SetSource(std::function<TimePoint()> source);
void SetMonotonicSource(std::function<Instant()> source);

// Local-time texts: "yyyy-mm-dd hh:mm:ss.zzz", "yyyy-mm-dd", "hh:mm:ss.zzz".
std::string FormatStamp(TimePoint t);
std::string FormatDate(TimePoint t);
std::string FormatTime(TimePoint t);

} // namespace Clock
