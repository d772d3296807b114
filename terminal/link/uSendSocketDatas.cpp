#include "uSendSocketDatas.h"

#include <limits>

#include "LogSink.h"

namespace {

// What the log shows in place of the password of a login message.
constexpr const char *kMaskedPassword = "******";

} // namespace

TSendSocketData::TSendSocketData(TLogSink *log) : FLog(log) {}

int32_t TSendSocketData::SendText(TSocketSeam &socket, const std::string &text) { return Send(socket, text, text); }

int32_t TSendSocketData::Send(TSocketSeam &socket, const std::string &text, const std::string &logged) {
  if (FLog) FLog->WriteHint("发送消息-》 " + logged);
  if (!socket.Connected()) return -1;
  // Our texts are UTF-8 already; the encoder's output is even plain ASCII.
  const int64_t sent = socket.Send(text);
  if (sent > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (sent < 0) return -1;
  return static_cast<int32_t>(sent);
}

void TSendSocketData::SendLogin(TSocketSeam &socket) {
  // The log gets the same message encoded with the password masked.
  TLoginData masked = LoginData;
  masked.password = kMaskedPassword;
  Send(socket, Encoder.EncodeLoginData(LoginData), Encoder.EncodeLoginData(masked));
}

int32_t TSendSocketData::SendPing(TSocketSeam &socket) {
  return SendText(socket, Encoder.EncodeLiveData(LiveData));
}
