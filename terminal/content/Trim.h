#pragma once

#include <string>

// The text without its leading and trailing blanks (space, tab, CR, LF); the players trim
// stream addresses and schemes this one way.
std::string Trim(const std::string &text);
