#pragma once

#include <string>
#include <string_view>

#include "Clock.h"

// Developers' trace, fixed at build time: off in every shipped program.
#ifndef KESTROV_TRACE_ENABLED
#define KESTROV_TRACE_ENABLED 0
#endif
inline constexpr bool TraceEnabled = KESTROV_TRACE_ENABLED != 0;

// "hh:nn:ss.zzz " followed by the text.
std::string FormatDebugTrace(Clock::TimePoint t, std::string_view text);

// Hands the formatted line to stderr only when TraceEnabled.
void DebugTrace(std::string_view text);
