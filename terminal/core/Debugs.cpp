/*
 * Formats trace lines as local time plus text and prints them to stderr; when tracing is off at
 * build time, DebugTrace does nothing.
 */
#include "Debugs.h"

#include <cstdio>

std::string FormatDebugTrace(Clock::TimePoint t, std::string_view text) {
  std::string line = Clock::FormatTime(t);
  line += ' ';
  line += text;
  return line;
}

void DebugTrace(std::string_view text) {
  if constexpr (TraceEnabled) {
    std::string line = FormatDebugTrace(Clock::Now(), text);
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}
