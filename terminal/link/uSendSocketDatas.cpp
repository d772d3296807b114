#include "uSendSocketDatas.h"

#include <cctype>
#include <limits>

#include "uLog.h"

namespace {

constexpr std::string_view kMask = "\"******\"";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One past the string literal starting at text[i] (a quote); the end of the text when
// the literal is not closed.
std::size_t SkipString(std::string_view text, std::size_t i) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The ASCII letters of a string literal with its escapes resolved, lower case; any
// other character becomes '?'. Enough to recognise a member name.
std::string NameOf(std::string_view literal) {
  std::string name;
  const std::size_t end = literal.size() >= 2 && literal.back() == '"' ? literal.size() - 1 : literal.size();
  for (std::size_t i = 1; i < end; ++i) {
    char c = literal[i];
    if (c == '\\' && i + 1 < end) {
      const char e = literal[++i];
      if (e == 'u' && i + 4 < end) {
        int v = 0;
        for (int k = 1; k <= 4 && v >= 0; ++k) {
          const int h = HexValue(literal[i + k]);
          v = h < 0 ? -1 : v * 16 + h;
        }
        i += 4;
        c = v > 0 && v < 128 ? static_cast<char>(v) : '?';
      } else {
        c = e;
      }
    }
    name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return name;
}

// One past the value starting at text[i]: a string, a balanced object or array, or a
// bare word up to the next delimiter.
std::size_t SkipValue(std::string_view text, std::size_t i) {
  if (i >= text.size()) return i;
  if (text[i] == '"') return SkipString(text, i);
  if (text[i] == '{' || text[i] == '[') {
    int depth = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '"') {
        i = SkipString(text, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++i;
      if (depth == 0) return i;
    }
    return i;
  }
  while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' && !IsSpace(text[i])) ++i;
  return i;
}

} // namespace

std::string TSendSocketData::MaskPassword(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      out.push_back(text[i++]);
      continue;
    }
    const std::size_t end = SkipString(text, i);
    const std::string_view literal = text.substr(i, end - i);
    out.append(literal);
    i = end;
    std::size_t k = i;
    while (k < text.size() && IsSpace(text[k])) ++k;
    if (k >= text.size() || text[k] != ':' || NameOf(literal) != "password") continue;
    ++k;
    while (k < text.size() && IsSpace(text[k])) ++k;
    out.append(text.substr(i, k - i)); // the colon and the spacing as they were
    const std::size_t valueEnd = SkipValue(text, k);
    if (valueEnd > k) out.append(kMask);
    i = valueEnd;
  }
  return out;
}

TSendSocketData::TSendSocketData(TLog *log) : FLog(log) {}

int32_t TSendSocketData::SendText(TSocketSeam &socket, const std::string &text) {
  if (FLog) FLog->WriteHint("发送消息-》 " + MaskPassword(text));
  if (!socket.Connected()) return -1;
  // Our texts are UTF-8 already; the encoder's output is even plain ASCII.
  const int64_t sent = socket.Send(text);
  if (sent > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (sent < 0) return -1;
  return static_cast<int32_t>(sent);
}

void TSendSocketData::SendLogin(TSocketSeam &socket) {
  SendText(socket, Encoder.EncodeLoginData(LoginData));
}

int32_t TSendSocketData::SendPing(TSocketSeam &socket) {
  return SendText(socket, Encoder.EncodeLiveData(LiveData));
}
