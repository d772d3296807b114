#pragma once

#include <chrono>
#include <functional>
#include <string>

// The one clock seam of the terminal: everything that reads the wall clock (log stamps,
// LastReceive, the log file's date) asks here, so tests can move time.
namespace Clock {

using TimePoint = std::chrono::system_clock::time_point;

TimePoint Now();

// Replaces the time source; an empty function restores the system clock.
void SetSource(std::function<TimePoint()> source);

// Local-time texts: "yyyy-mm-dd hh:mm:ss.zzz", "yyyy-mm-dd", "hh:mm:ss.zzz".
std::string FormatStamp(TimePoint t);
std::string FormatDate(TimePoint t);
std::string FormatTime(TimePoint t);

} // namespace Clock
