#pragma once

#include <string>
#include <string_view>

#include "uMyRecords.h"

class TLogSink;

// Turns one received message into a TServerMsg. A login reply carries its playUrl in
// PlayUrl (the data module stores it in the settings) and logs the hint "收到平台播放页面 "
// with it. The log may be null.
// Never throws on any input text.
class TDataDecoder {
public:
  // A task list is acted on only when its first task starts less than this many
  // milliseconds after the list was sent.
  static constexpr int64_t kMaxStartDelayMs = 10000;

  explicit TDataDecoder(TLogSink *log);

  // Overwrites msg with the decoded message. Valid false: the text is not JSON.
  void Decode(std::string_view text, TServerMsg &msg);
  TServerMsg Decode(std::string_view text);

  // Overwrites update; present true when the text carries "data"."update".
  void DecodeUpdate(std::string_view text, TUpdateData &update);
  TUpdateData DecodeUpdate(std::string_view text);

private:
  TLogSink *FLog;
};
