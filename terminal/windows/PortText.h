#pragma once

#include <optional>
#include <string_view>

// The port a person typed, read once for both the check and the store: the number IsPort
// accepts (surrounding blanks and a "0x" prefix read as it reads them), or none when IsPort
// refuses the text. Reading the store with another parser would let "0x50" pass the check
// and be stored as 0.
std::optional<int> PortNumber(std::string_view text);
