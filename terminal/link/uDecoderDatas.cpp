#include "uDecoderDatas.h"

#include "JsonDecoders.h"
#include "JsonReadRules.h"
#include "LogSink.h"

TDataDecoder::TDataDecoder(TLogSink *log) : FLog(log) {}

void TDataDecoder::Decode(std::string_view text, TServerMsg &msg) {
  msg = TServerMsg{};
  msg.Action = TAction::None;
  // One parse serves the key and the body.
  bool tooDeep = false;
  const JsonRead::Json root = JsonRead::Parse(text, &tooDeep);
  if (tooDeep && FLog)
    FLog->WriteError("消息嵌套超过 " + std::to_string(JsonRead::kMaxDepth) + " 层，丢弃该消息");
  const std::string key = JsonRead::Key(root);
  msg.Valid = true;
  if (key == "002") {
    TLiveReturn ret;
    JsonRead::LiveReturn(root, ret);
    if (!ret.success) return; // acted on by no one; the decoded tasks go with ret
    msg.Action = TAction::Show;
    msg.LockScreen = ret.data.lockscreen;
    msg.Tasks = std::move(ret.data.tasks);
    if (msg.Tasks.empty()) {
      msg.LockScreen = false;
    } else {
      // Server times are only compared with one another. Wrapping arithmetic keeps an
      // absurd pair of times from being undefined; such a list then reads as late or
      // early by the wrapped amount, as a signed 64-bit difference would.
      const TTask &first = msg.Tasks.front();
      const int64_t delay = static_cast<int64_t>(static_cast<uint64_t>(first.startTime) -
                                                 static_cast<uint64_t>(first.sendTime));
      msg.Valid = delay < kMaxStartDelayMs;
    }
  } else if (key == "001") {
    TLoginReturn ret;
    JsonRead::LoginReturn(root, ret);
    msg.Action = TAction::LoginReply;
    msg.PlayUrl = ret.data.playUrl;
    msg.TerminalId = ret.data.terminalId;
    msg.TerminalGroupId = ret.data.terminalGroupId;
    msg.VideoUrl = ret.data.videoUrl;
    msg.Success = ret.success;
    msg.ErrorCode = ret.errorCode;
    msg.Message = ret.message;
    if (FLog) FLog->WriteHint("收到平台播放页面 " + ret.data.playUrl);
  } else if (key == TDecoderJsonData::kNotJson) {
    msg.Valid = false;
  }
}

TServerMsg TDataDecoder::Decode(std::string_view text) {
  TServerMsg msg;
  Decode(text, msg);
  return msg;
}

void TDataDecoder::DecodeUpdate(std::string_view text, TUpdateData &update) {
  update = TUpdateData{};
  JsonRead::Update(JsonRead::Parse(text), update);
}

TUpdateData TDataDecoder::DecodeUpdate(std::string_view text) {
  TUpdateData update;
  DecodeUpdate(text, update);
  return update;
}
