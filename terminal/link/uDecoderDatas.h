#pragma once

#include <string>
#include <string_view>

#include "uMyRecords.h"

struct TIniParams;
class TLog;

// Turns one received message into a TServerMsg. A login reply stores its playUrl in the
// settings (PlayUrl) and logs the hint "收到平台播放页面 " with it. The log may be null.
// Never throws on any input text.
class TDataDecoder {
public:
  // A task list is acted on only when its first task starts less than this many
  // milliseconds after the list was sent.
  static constexpr int64_t kMaxStartDelay = 10000;

  TDataDecoder(TIniParams &params, TLog *log);

  // Overwrites msg with the decoded message. Valid false: the text is not JSON.
  void Decode(std::string_view text, TServerMsg &msg);
  TServerMsg Decode(std::string_view text);

  // Overwrites update; present true when the text carries "data"."update".
  void DecodeUpdate(std::string_view text, TUpdateData &update);
  TUpdateData DecodeUpdate(std::string_view text);

private:
  TIniParams &FParams;
  TLog *FLog;
};
