#pragma once

#include <string>
#include <string_view>

#include "uMyRecords.h"

// Reader of received messages, one object per call. Reading rules: a missing member (or
// one of the wrong kind of container) reads as empty text, 0, false or an empty list;
// integers accept numbers (fractions rounded to nearest, halves away from zero), true/
// false as 1/0 and texts holding a decimal integer; anything else, and a value outside
// the field's range, reads as 0; booleans accept true/false, a non-zero number or a
// non-empty text as true; texts accept strings, and numbers/booleans as their JSON
// spelling. Member names match exactly. Never throws on any input text.
class TDecoderJsonData {
public:
  static constexpr const char *kNotJson = "Is Not O";

  // The member "key" of the message; "Is Not O" when the text is not JSON.
  std::string DecodeKey(std::string_view text) const;
  void DecodeLoginReturn(std::string_view text, TLoginReturn &ret) const;
  // The tasks are appended in the order of the array, duplicates kept.
  void DecodeLiveReturn(std::string_view text, TLiveReturn &ret) const;
  void DecodeUpdate(std::string_view text, TUpdateData &update) const;
};
