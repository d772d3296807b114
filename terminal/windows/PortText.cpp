#include "PortText.h"

#include "IniFile.h"
#include "uUtils.h"

#include <cstdint>

std::optional<int> PortNumber(std::string_view text) {
  if (!IsPort(text)) return std::nullopt;
  int32_t value = 0;
  // IsPort reads the text with this very routine, so it cannot fail here.
  if (!ParseInt32(text, value)) return std::nullopt;
  return value;
}
