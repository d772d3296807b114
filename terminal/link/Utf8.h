#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Small UTF-8 routines of the link (internal to terminal_link).
namespace Utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at text[pos] and advances pos past it. A byte sequence that
// is not well-formed UTF-8 (overlong, surrogate, beyond U+10FFFF, truncated) yields
// U+FFFD and advances by the longest ill-formed prefix, at least one byte.
char32_t Next(std::string_view text, std::size_t &pos);

// The text itself when it is well-formed UTF-8, else a copy with every ill-formed
// sequence replaced by U+FFFD.
std::string Sanitize(std::string_view text);

void AppendCodePoint(std::string &out, char32_t cp);

} // namespace Utf8
