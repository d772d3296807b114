/*
 * Strips leading and trailing spaces, tabs, CRs and LFs; empty or all-blank text yields an empty
 * string.
 */
#include "Trim.h"

std::string Trim(const std::string &text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  // For " ab\n", first is 1 and last is 2, so length 2 gives "ab".
  return text.substr(first, last - first + 1);
}
