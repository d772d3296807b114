/*
 * Checks detached signatures made with MakeKeyPair's secret key and verified against a list of
 * trusted public keys, over both byte spans and open file descriptors. It also covers reading
 * trusted keys from a hex text file and the hex helpers.
 */
#include "Signature.h"

#include "TempFolder.h"
#include "UniqueHandle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Views the string's bytes without copying, so the string must outlive the span.
std::span<const unsigned char> Bytes(const std::string &s) {
  return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

TEST(Signature, VerifiesOnlyTheSignedBytesByATrustedKey) {
  TPublicKey pk, otherPk;
  TSecretKey sk, otherSk;
  MakeKeyPair(pk, sk);
  MakeKeyPair(otherPk, otherSk);
  const std::string msg = "package bytes";
  TSignature sig = SignDetached(Bytes(msg), sk);
  std::string good(sig.begin(), sig.end());
  std::string flipped = good;
  // Flipping a single bit of one byte must be enough to fail verification.
  flipped[10] ^= 1;
  struct Case {
    const char *name;
    std::string message, signature;
    std::vector<TPublicKey> keys;
    bool ok;
  };
  // Verification needs the exact signature length: the first 63 bytes, one extra byte or an empty
  // signature all fail.
  for (const Case &c : std::vector<Case>{
           {"good", msg, good, {pk}, true},
           {"second of two keys", msg, good, {otherPk, pk}, true},
           {"untrusted key", msg, good, {otherPk}, false},
           {"no keys", msg, good, {}, false},
           {"changed message", msg + "!", good, {pk}, false},
           {"changed signature", msg, flipped, {pk}, false},
           {"signature cut short", msg, good.substr(0, 63), {pk}, false},
           {"signature too long", msg, good + "x", {pk}, false},
           {"empty signature", msg, "", {pk}, false},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VerifyDetached(Bytes(c.message), Bytes(c.signature), c.keys), c.ok);
  }
}

TEST(Signature, VerifiesFileContent) {
  TempFolder tmp;
  TPublicKey pk;
  TSecretKey sk;
  MakeKeyPair(pk, sk);
  for (std::string content : {std::string(), std::string(300000, 'z')}) {
    SCOPED_TRACE(content.size());
    WriteBytes(tmp / "f", content);
    TSignature sig = SignDetached(Bytes(content), sk);
    EXPECT_TRUE(VerifyFileDetached(TUniqueFd(::open((tmp / "f").c_str(), O_RDONLY)).Get(), sig, {pk}));
    WriteBytes(tmp / "f", content + "x");
    EXPECT_FALSE(VerifyFileDetached(TUniqueFd(::open((tmp / "f").c_str(), O_RDONLY)).Get(), sig, {pk}));
  }
}

TEST(Signature, TrustedKeysFile) {
  TempFolder tmp;
  TPublicKey a, b;
  TSecretKey sk;
  MakeKeyPair(a, sk);
  // Reusing sk overwrites the first secret key; only the two public keys matter here.
  MakeKeyPair(b, sk);
  // Surrounding spaces and CR LF endings are tolerated. The comment, blank lines, the key missing
  // its first two hex digits, the plain text and the key with two extra digits are all dropped,
  // leaving a then b.
  WriteBytes(tmp / "keys", "# publisher\r\n" + ToHex(a) + "\r\n\r\n  " + ToHex(b) + "  \n" +
                               ToHex(a).substr(2) + "\nnot a key\n" + ToHex(b) + "00\n");
  EXPECT_EQ(ReadTrustedKeys(tmp / "keys"), (std::vector<TPublicKey>{a, b}));
  EXPECT_TRUE(ReadTrustedKeys(tmp / "missing").empty());
  // A file over kMaxKeysFileBytes yields no keys at all, even though its first line holds a valid
  // key.
  WriteBytes(tmp / "huge", ToHex(a) + "\n" + std::string(kMaxKeysFileBytes, '#'));
  EXPECT_TRUE(ReadTrustedKeys(tmp / "huge").empty());
}

TEST(Signature, HexRoundTrip) {
  std::array<unsigned char, 3> out;
  // Upper-case digits are accepted on input, while ToHex writes lower case; odd length and a
  // non-hex letter are rejected.
  EXPECT_TRUE(FromHex("0aFf10", out));
  EXPECT_EQ(ToHex(out), "0aff10");
  EXPECT_FALSE(FromHex("0aFf1", out));
  EXPECT_FALSE(FromHex("0aFg10", out));
}

} // namespace
