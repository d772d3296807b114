#pragma once

#include <cstdint>
#include <string>

#include "LogSink.h"

// A log sink that keeps its entries in memory, laid out as the log file lays out an entry
// (kind mark, CR LF, text, CR LF), without the time stamp.
class TMemoryLog final : public TLogSink {
public:
  void WriteHint(const std::string &text) override { FText += "[提示]\r\n" + text + "\r\n"; }
  void WriteError(const std::string &text) override { FText += "[错误]\r\n" + text + "\r\n"; }
  TLogSink *Log() { return this; }
  const std::string &Text() const { return FText; }

private:
  std::string FText;
};

// A server frame around a payload; the length field and the end mark can be forced.
inline std::string FrameWithLength(const std::string &payload, int32_t length, bool endMark = true) {
  const uint32_t len = static_cast<uint32_t>(length);
  std::string f;
  f += "\xFF\x04\x01\x02";
  for (int i = 0; i < 4; ++i) f += static_cast<char>((len >> (8 * i)) & 0xFF);
  f += std::string(6, '\0');
  f += endMark ? "\xFF\x05" : "\xFF\x06";
  return f + payload;
}

inline std::string Frame(const std::string &payload) {
  return FrameWithLength(payload, static_cast<int32_t>(payload.size()));
}
