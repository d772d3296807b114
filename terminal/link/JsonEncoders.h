#pragma once

#include <string>
#include <string_view>

#include "uMyRecords.h"

// Writer of the terminal's own messages. Each member on its own line, indented by two
// spaces per level; texts escaped so that the result is plain ASCII: \" \\ \/ \b \t \n
// \f \r, every other character below 32 or above 127 as \u with four lowercase hex digits
// (outside the Basic Multilingual Plane as a surrogate pair). Input texts are UTF-8;
// bytes that are not UTF-8 are written as \ufffd.
class TEncoderJsonData {
public:
  // The login message, key "001".
  std::string EncodeLoginData(const TLoginData &data) const;
  // The status message, key "002".
  std::string EncodeLiveData(const TLiveData &data) const;

  // A JSON string literal, quotes included, escaped as above.
  static std::string QuoteText(std::string_view utf8);
};
