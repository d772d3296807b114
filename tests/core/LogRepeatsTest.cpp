/*
 * Checks TLogRepeats, which folds an entry whose kind and text repeat the previous entry of that
 * kind and later writes a count line before the next entry it lets through. The steps drive one
 * filter in time order. For example, the pings at 15 s and 30 s are folded, so the login at 45 s
 * is preceded by the count 2. The ping at 16 s has another kind and does not break that run.
 */
#include "LogRepeats.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using Entries = std::vector<std::string>;

// Each step: after `at` since the start, an entry of kind; what is written then.
TEST(LogRepeatsTest, SteadyRepeatsAreFoldedAndCounted) {
  // One step. It gives the time offset, the kind and the text passed to Filter, and the lines
  // Filter must return; an empty list means the entry was folded.
  struct Step {
    const char *name;
    seconds at;
    const char *kind;
    const char *text;
    Entries written;
  };
  const Step steps[] = {
      {"first status", seconds(0), "发送", "ping", {"ping"}},
      {"same status 15 s later: folded", seconds(15), "发送", "ping", {}},
      {"another kind is its own", seconds(16), "接收", "ping", {"ping"}},
      {"same again: folded", seconds(30), "发送", "ping", {}},
      {"a change: the count, then the new text", seconds(45), "发送", "login", {"上一条发送消息又重复 2 次", "login"}},
      {"back to the old text: written", seconds(60), "发送", "ping", {"ping"}},
      {"folded", seconds(75), "发送", "ping", {}},
      {"ten minutes after the last copy: written with the count", seconds(60) + minutes(10), "发送", "ping",
       {"上一条发送消息又重复 1 次", "ping"}},
  };
  TLogRepeats repeats;
  // A value-initialised instant. Each step only adds its offset to it, so only the gaps between
  // steps reach the filter.
  const Clock::Instant start{};
  for (const Step &s : steps) {
    SCOPED_TRACE(s.name);
    // The last step comes 10 min after the ping written at 60 s, and the copy folded at 75 s is
    // reported as the count 1 before the ping.
    EXPECT_EQ(repeats.Filter(s.kind, s.text, start + s.at), s.written);
  }
}

} // namespace
