#include "JsonEncoders.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

TEST(EncoderTest, LoginMessageExactBytes) {
  TEncoderJsonData enc;
  // The password holds a quote, a slash and a backslash, and each comes out escaped.
  TLoginData d{"终端01", "p\"w/\\", "192.168.1.10"};
  EXPECT_EQ(enc.EncodeLoginData(d),
            "{\n"
            "  \"key\": \"001\",\n"
            "  \"username\": \"\\u7ec8\\u7aef01\",\n"
            "  \"password\": \"p\\\"w\\/\\\\\",\n"
            "  \"serverIp\": \"192.168.1.10\"\n"
            "}");
}

TEST(EncoderTest, StatusMessageExactBytes) {
  TEncoderJsonData enc;
  TLiveData d;
  d.data = {"10.0.0.2", 17, -3};
  // Member order is fixed and not alphabetical. errorCode is the text "001", success is the text
  // "success", and the tasks array is written empty.
  EXPECT_EQ(enc.EncodeLiveData(d),
            "{\n"
            "  \"message\": \"\",\n"
            "  \"query\": \"\",\n"
            "  \"errorCode\": \"001\",\n"
            "  \"data\": {\n"
            "    \"serverIp\": \"10.0.0.2\",\n"
            "    \"terminalId\": 17,\n"
            "    \"terminalGroupId\": -3,\n"
            "    \"tasks\": []\n"
            "  },\n"
            "  \"list\": \"\",\n"
            "  \"html\": \"\",\n"
            "  \"uri\": \"\",\n"
            "  \"success\": \"success\",\n"
            "  \"key\": \"002\"\n"
            "}");
}

TEST(EncoderTest, StatusMessageBeforeAnyLoginReply) {
  // A default TLiveData, as held before any login reply, still encodes an empty address, zero ids
  // and an empty tasks array.
  const auto j = nlohmann::json::parse(TEncoderJsonData().EncodeLiveData(TLiveData{}));
  EXPECT_EQ(j["data"]["serverIp"], "");
  EXPECT_EQ(j["data"]["terminalId"], 0);
  EXPECT_EQ(j["data"]["terminalGroupId"], 0);
  EXPECT_TRUE(j["data"]["tasks"].is_array() && j["data"]["tasks"].empty());
}

TEST(EncoderTest, Escapes) {
  struct Case {
    const char *name;
    std::string in;
    std::string out; // without the quotes
  };
  const Case cases[] = {
      {"quote", "\"", "\\\""},
      {"backslash", "\\", "\\\\"},
      {"slash", "a/b", "a\\/b"},
      {"backspace", "\b", "\\b"},
      {"tab", "\t", "\\t"},
      {"line feed", "\n", "\\n"},
      {"form feed", "\f", "\\f"},
      {"carriage return", "\r", "\\r"},
      {"other control", std::string("\x00\x01\x1f", 3), "\\u0000\\u0001\\u001f"},
      {"space and DEL stay", " ~\x7f", " ~\x7f"},
      {"latin", "\xC3\xA9", "\\u00e9"},
      {"first above 127", "\xC2\x80", "\\u0080"},
      {"chinese, lowercase hex", "校园", "\\u6821\\u56ed"},
      {"outside the BMP as a surrogate pair", "\xF0\x9F\x98\x80", "\\ud83d\\ude00"},
      {"highest code point", "\xF4\x8F\xBF\xBF", "\\udbff\\udfff"},
      {"bytes not UTF-8", "a\xFF\xC3", "a\\ufffd\\ufffd"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TEncoderJsonData::QuoteText(c.in), "\"" + c.out + "\"");
  }
}

TEST(EncoderTest, OutputIsAsciiAndReadsBackUnchanged) {
  // The texts mix Chinese, a code point outside the BMP, escaped characters, a control byte, DEL
  // and the empty text.
  const std::string texts[] = {"校园Vantri终端 \"x\" \\ / \t\r\n 😀", std::string("\x01\x7f", 2), ""};
  for (const std::string &t : texts) {
    const std::string json = TEncoderJsonData().EncodeLoginData({t, t, t});
    // Every byte of the encoded text must be below 128.
    for (unsigned char ch : json) ASSERT_LT(ch, 128);
    const auto j = nlohmann::json::parse(json);
    EXPECT_EQ(j["username"], t);
    EXPECT_EQ(j["password"], t);
    EXPECT_EQ(j["serverIp"], t);
    EXPECT_EQ(j["key"], "001");
  }
}

} // namespace
