#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "JsonEncoders.h"
#include "uMyRecords.h"

class TLogSink;

// What the sender needs of the socket. The data module implements it over its socket;
// tests implement it in memory. Called on the user-interface thread only.
class TSocketSeam {
public:
  virtual ~TSocketSeam() = default;
  // True only while a connection is up (an attempt in progress does not count).
  virtual bool Connected() const = 0;
  // Hands all bytes to the socket in one send; returns the number accepted, or a
  // negative number on failure.
  virtual int64_t Send(const std::string &bytes) = 0;
};

// Logs and sends the terminal's messages: bare UTF-8 JSON text, no header.
// A send that the socket accepts only in part is not completed later; the caller sees
// the accepted count. The log may be null.
class TSendSocketData {
public:
  explicit TSendSocketData(TLogSink *log);

  // Writes the hint "发送消息-》 " with the text, then sends the text. Returns the bytes
  // accepted, or -1 when not connected (nothing sent).
  int32_t SendText(TSocketSeam &socket, const std::string &text);
  // Encodes LoginData and sends it; the logged copy has the password masked. The result
  // is not used.
  void SendLogin(TSocketSeam &socket);
  // Encodes LiveData, sends it and returns SendText's result.
  int32_t SendPing(TSocketSeam &socket);

  TEncoderJsonData Encoder;
  TLiveData LiveData;
  TLoginData LoginData;

private:
  // Logs `logged` and sends `text`.
  int32_t Send(TSocketSeam &socket, const std::string &text, const std::string &logged);

  TLogSink *FLog;
};
