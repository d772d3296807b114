/*
 * Validates UTF-8 one sequence at a time. SequenceLength accepts only well-formed sequences and,
 * when a sequence is ill-formed, reports how many bytes to skip. Next uses it to step through code
 * points, putting U+FFFD in place of bad input. Sanitize uses it to copy a text with each
 * ill-formed run replaced, and AppendCodePoint encodes a code point back into bytes.
 */
#include "Utf8.h"

namespace Utf8 {

namespace {

// Length of the well-formed sequence starting at text[pos], 0 when ill-formed, and the
// number of bytes to skip then (the maximal ill-formed prefix, at least 1).
std::size_t SequenceLength(std::string_view text, std::size_t pos, char32_t &cp, std::size_t &skip) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const std::size_t left = text.size() - pos;
  const unsigned char b0 = at(0);
  skip = 1;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  // The second byte's range is narrowed for E0 and F0 to refuse overlong forms, for ED to refuse
  // surrogates, and for F4 to stop at U+10FFFF: E0 80 80 fails because 80 is below A0.
  unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
  // C0 and C1 could only start overlong forms, and continuation bytes or F5 and above cannot start
  // a sequence, so all of them fall to the ill-formed case.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F; // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < len; ++i) {
    // A sequence cut off by the end of the text is ill-formed, and skip covers the bytes accepted
    // so far.
    if (i >= left) return 0;
    const unsigned char b = at(i);
    const unsigned char l = i == 1 ? lo : 0x80;
    const unsigned char h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
    cp = (cp << 6) | (b & 0x3F);
    // skip grows with each accepted continuation byte: for E2 82 41, skip is 2, so 41 is read next
    // as 'A'.
    skip = i + 1;
  }
  return len;
}

} // namespace

char32_t Next(std::string_view text, std::size_t &pos) {
  char32_t cp = 0;
  std::size_t skip = 1;
  const std::size_t len = SequenceLength(text, pos, cp, skip);
  if (len == 0) {
    pos += skip;
    return kReplacement;
  }
  pos += len;
  return cp;
}

std::string Sanitize(std::string_view text) {
  std::size_t pos = 0;
  // Fast path: ASCII runs and well-formed sequences are taken as they are.
  while (pos < text.size()) {
    char32_t cp;
    std::size_t skip;
    const std::size_t len = SequenceLength(text, pos, cp, skip);
    if (len == 0) break;
    pos += len;
  }
  // A text that is already well-formed is returned as an unchanged copy.
  if (pos == text.size()) return std::string(text);
  std::string out(text.substr(0, pos));
  out.reserve(text.size() + 16);
  while (pos < text.size()) {
    char32_t cp;
    std::size_t skip;
    const std::size_t len = SequenceLength(text, pos, cp, skip);
    if (len == 0) {
      // Each maximal ill-formed prefix becomes one U+FFFD, the bytes EF BF BD.
      AppendCodePoint(out, kReplacement);
      pos += skip;
    } else {
      out.append(text.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

// Example: U+00E9 takes the two-byte branch and gives C3 A9.
void AppendCodePoint(std::string &out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

} // namespace Utf8
