/*
 * Drives TSendSocketData against TFakeSocket, an in-memory TSocketSeam that records each send and
 * reports how many bytes it accepted. The log goes into a TMemoryLog. The cases fix what SendText
 * returns: the accepted count, no resend after a partial send, and -1 on failure or disconnection.
 * They also check that every call logs its hint, that login goes out whole with the password
 * masked in the log, and that SendPing sends the encoded status message.
 */
#include "uSendSocketDatas.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "LinkFixtures.h"

namespace {

// An in-memory socket: records each send and accepts up to a set number of bytes.
class TFakeSocket : public TSocketSeam {
public:
  bool Connected() const override { return FConnected; }
  int64_t Send(const std::string &bytes) override {
    Sent.push_back(bytes);
    // With FAccept set, reports the smaller of it and the text's length, so a negative FAccept
    // acts as a failing socket. Unset, it reports the full length.
    return FAccept ? std::min<int64_t>(*FAccept, bytes.size()) : static_cast<int64_t>(bytes.size());
  }
  bool FConnected = true;
  std::optional<int64_t> FAccept; // none: everything
  std::vector<std::string> Sent;
};

class SenderTest : public ::testing::Test {
protected:
  TMemoryLog FLog;
  TSendSocketData FSender{FLog.Log()};
  TFakeSocket FSocket;
};

TEST_F(SenderTest, SendTextReturnsAcceptedBytesAndLogs) {
  struct Case {
    const char *name;
    bool connected;
    std::optional<int64_t> accept;
    int32_t expected;
    std::size_t sends;
  };
  const Case cases[] = {
      {"connected, all accepted", true, std::nullopt, 8, 1},
      {"connected, part accepted: no resend", true, 3, 3, 1},
      {"socket fails", true, -7, -1, 1},
      {"disconnected: -1 and nothing sent", false, std::nullopt, -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The fake is replaced for each case, but FLog is not, so the hints of all four calls pile up
    // for the count below.
    FSocket = TFakeSocket();
    FSocket.FConnected = c.connected;
    FSocket.FAccept = c.accept;
    // The text is 8 bytes long, which is what the fully accepted case expects back.
    EXPECT_EQ(FSender.SendText(FSocket, "{\"a\":1}\n"), c.expected);
    EXPECT_EQ(FSocket.Sent.size(), c.sends);
  }
  // Every call logged the hint, sent or not.
  std::size_t hints = 0;
  // Searches again from one past each hit, so every occurrence is counted once.
  for (std::size_t p = FLog.Text().find("[提示]\r\n发送消息-》 {\"a\":1}"); p != std::string::npos;
       p = FLog.Text().find("[提示]\r\n发送消息-》 {\"a\":1}", p + 1))
    ++hints;
  // Four cases, four hints, including the disconnected call that sent nothing.
  EXPECT_EQ(hints, 4u);
}

TEST_F(SenderTest, LoginIsSentWholeAndLoggedMasked) {
  FSender.LoginData = {"t01", "S3cr3t/pw", "127.0.0.1"};
  FSender.SendLogin(FSocket);
  ASSERT_EQ(FSocket.Sent.size(), 1u);
  EXPECT_EQ(FSocket.Sent[0], TEncoderJsonData().EncodeLoginData(FSender.LoginData));
  const std::string log = FLog.Text();
  // The raw password must appear nowhere in the log, not even in part.
  EXPECT_EQ(log.find("S3cr3t"), std::string::npos);
  EXPECT_NE(log.find("\"password\": \"******\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"username\": \"t01\""), std::string::npos);
}

TEST_F(SenderTest, PingReturnsSendResult) {
  FSender.LiveData.data = {"1.2.3.4", 5, 6};
  const std::string expected = TEncoderJsonData().EncodeLiveData(FSender.LiveData);
  EXPECT_EQ(FSender.SendPing(FSocket), static_cast<int32_t>(expected.size()));
  FSocket.FConnected = false;
  EXPECT_EQ(FSender.SendPing(FSocket), -1);
  // The ping made while disconnected recorded no send, so only the first encoded message is there.
  EXPECT_EQ(FSocket.Sent, std::vector<std::string>{expected});
}

} // namespace
