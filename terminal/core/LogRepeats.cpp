/*
 * Keeps, for each kind, the last text written, when it was written, and how many copies have been
 * dropped since.
 */
#include "LogRepeats.h"

std::vector<std::string> TLogRepeats::Filter(std::string_view kind, std::string_view text, Clock::Instant now) {
  auto it = FKinds.find(kind);
  if (it == FKinds.end()) it = FKinds.emplace(std::string(kind), TKindState{}).first;
  TKindState &state = it->second;
  // A repeat folds only within kRewriteAfter of the last write; the same text 10 minutes later or
  // more is written again, preceded by its fold count.
  if (!state.last.empty() && text == state.last && now - state.written < kRewriteAfter) {
    ++state.folded;
    return {};
  }
  std::vector<std::string> out;
  if (state.folded > 0) out.push_back("上一条" + std::string(kind) + "消息又重复 " + std::to_string(state.folded) + " 次");
  out.emplace_back(text);
  state.last = std::string(text);
  state.written = now;
  state.folded = 0;
  return out;
}
