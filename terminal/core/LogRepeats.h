#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Clock.h"

// Folds the steady state out of the log: the status message sent every 15 s and the
// schedule the server answers with are the same text hour after hour. An entry of a kind
// that repeats the last one written of that kind is not written again for kRewriteAfter;
// the next entry that is written is preceded by how many were folded, so the operator
// still sees the link alive and nothing that changed is lost. Pure logic: the caller
// passes the monotonic time.
class TLogRepeats {
public:
  static constexpr std::chrono::minutes kRewriteAfter{10};

  // The entries to write now for text of kind, in order; empty: this one is folded.
  std::vector<std::string> Filter(std::string_view kind, std::string_view text, Clock::Instant now);

private:
  struct TKindState {
    std::string last;
    Clock::Instant written{};
    int folded = 0;
  };
  std::map<std::string, TKindState, std::less<>> FKinds;
};
