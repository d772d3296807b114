#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "JsonEncoders.h"
#include "uMyRecords.h"

class TLog;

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
  explicit TSendSocketData(TLog *log);

  // Writes the hint "发送消息-》 " with the text (any "password" member masked), then
  // sends the text. Returns the bytes accepted, or -1 when not connected (nothing sent).
  int32_t SendText(TSocketSeam &socket, const std::string &text);
  // Encodes LoginData and sends it; the result is not used.
  void SendLogin(TSocketSeam &socket);
  // Encodes LiveData, sends it and returns SendText's result.
  int32_t SendPing(TSocketSeam &socket);

  // The copy of a message that goes to the log: the value of every member named
  // "password" (any depth, any spacing, escaped names too) replaced by asterisks.
  static std::string MaskPassword(std::string_view text);

  TEncoderJsonData Encoder;
  TLiveData LiveData;
  TLoginData LoginData;

private:
  TLog *FLog;
};
