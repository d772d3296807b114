/*
 * Checks TDecHead, which pulls framed messages out of a byte stream. Append adds received bytes,
 * each Extract takes at most one whole frame and leaves its payload in Payload, and Buffer shows
 * what is kept for later calls. The cases cover chunking, garbage and resynchronisation, bad
 * headers, size limits, stray-byte counting and Clear. TNaiveReader restates the frame rules as a
 * plain search of the whole buffer. A seeded random test then checks that both readers give the
 * same result after every chunk.
 */
#include "uDecHeads.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "LinkFixtures.h"
#include "Utf8.h"

namespace {

using Result = std::optional<std::string>;

// One readable event: append the chunk, extract once.
std::vector<Result> Feed(TDecHead &head, const std::vector<std::string> &chunks) {
  // One result per chunk, so expected lines up with chunks index by index. A chunk that holds two
  // frames still yields only the first.
  std::vector<Result> out;
  for (const std::string &c : chunks) {
    head.Append(c);
    out.push_back(head.Extract() ? Result(head.Payload()) : std::nullopt);
  }
  return out;
}

// Splits s into one-byte chunks, so every byte is a separate read.
std::vector<std::string> Bytes(const std::string &s) {
  std::vector<std::string> v;
  for (char c : s) v.emplace_back(1, c);
  return v;
}

std::vector<Result> Nones(std::size_t n) { return std::vector<Result>(n, std::nullopt); }

// n counts all results including the last, so n must be at least 1.
std::vector<Result> NonesThen(std::size_t n, const std::string &last) {
  std::vector<Result> v = Nones(n - 1);
  v.emplace_back(last);
  return v;
}

const std::string kMsg = R"({"key":"002","data":{"tasks":[]}})";
// The length is given explicitly so every byte of the literal is kept. Its FF bytes are never
// followed by 04, so it holds no start mark.
const std::string kGarbage = std::string("\x01\x02garbage\xFF\x03\xFFxyz", 15);

TEST(DecHeadTest, ChunkingOneExtractPerEvent) {
  const std::string len1535(1535, 'a'); // length bytes FF 05 00 00, same as the end mark
  struct Case {
    const char *name;
    std::vector<std::string> chunks;
    std::vector<Result> expected;
    std::string leftOver;
  };
  // leftOver is what Buffer must still hold after the last chunk of a case.
  const Case cases[] = {
      {"whole frame", {Frame(kMsg)}, {kMsg}, ""},
      {"byte by byte: only the last byte completes it", Bytes(Frame(kMsg)),
       NonesThen(Frame(kMsg).size(), kMsg), ""},
      {"two frames in one chunk: second on the next event",
       {Frame("one") + Frame("two"), "", ""}, {"one", "two", std::nullopt}, ""},
      {"garbage before the start mark goes with the frame", {kGarbage + Frame(kMsg)}, {kMsg}, ""},
      {"garbage arriving apart from its frame", {kGarbage, Frame(kMsg)}, {std::nullopt, kMsg}, ""},
      {"length whose bytes are FF 05", {Frame(len1535)}, {len1535}, ""},
      {"length 0 gives an empty message", {Frame("")}, {""}, ""},
      {"start mark split between chunks", {"\xFF", Frame(kMsg).substr(1)}, {std::nullopt, kMsg}, ""},
      {"header split inside the length", {Frame(kMsg).substr(0, 6), Frame(kMsg).substr(6)},
       {std::nullopt, kMsg}, ""},
      {"payload split", {Frame(kMsg).substr(0, 20), Frame(kMsg).substr(20)}, {std::nullopt, kMsg}, ""},
      {"frame then the start of the next", {Frame("a") + Frame("b").substr(0, 5)}, {"a"},
       Frame("b").substr(0, 5)},
      {"negative length: mark skipped, next frame found",
       {FrameWithLength("", -5) + Frame("ok")}, {"ok"}, ""},
      {"header without end mark: mark skipped, next frame found",
       {FrameWithLength("", 3, false) + "abc" + Frame("ok")}, {"ok"}, ""},
      {"header without end mark alone: nothing", {FrameWithLength("abc", 3, false)}, {std::nullopt}, ""},
      {"lone 04 bytes are no start mark", {"\x04\x04\xFF\xFF\x04" + Frame("x").substr(2)}, {"x"}, ""},
      {"payload not UTF-8 is repaired", {Frame("a\xC3(b\xFF")}, {"a\xEF\xBF\xBD(b\xEF\xBF\xBD"}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh reader for each case, so no bytes carry over between cases.
    TDecHead head;
    EXPECT_EQ(Feed(head, c.chunks), c.expected);
    EXPECT_EQ(std::string(head.Buffer()), c.leftOver);
  }
}

// A failed Extract leaves Payload on the last good message, so callers must check the return value
// before reading Payload.
TEST(DecHeadTest, PayloadKeepsLastMessageOnFalse) {
  TDecHead head;
  head.Append(Frame("first"));
  ASSERT_TRUE(head.Extract());
  head.Append(Frame("second").substr(0, 10));
  EXPECT_FALSE(head.Extract());
  EXPECT_EQ(head.Payload(), "first");
}

// Bytes before a found mark stay in the buffer with the partial frame and are dropped only when
// that frame completes.
TEST(DecHeadTest, GarbageBeforeMarkStaysUntilFrameIsComplete) {
  TDecHead head;
  const std::string partial = Frame(kMsg).substr(0, 20);
  head.Append("zz" + partial);
  EXPECT_FALSE(head.Extract());
  EXPECT_EQ(std::string(head.Buffer()), "zz" + partial);
  head.Append(Frame(kMsg).substr(20));
  EXPECT_TRUE(head.Extract());
  EXPECT_TRUE(head.Buffer().empty());
}

// With no start mark, the buffer is emptied except for a final FF that could begin FF 04 in the
// next chunk. Fifty rounds show that plain input never piles up.
TEST(DecHeadTest, WithoutStartMarkOnlyATrailingFFIsKept) {
  struct Case {
    const char *name;
    std::string chunk;
    std::string kept;
  };
  const Case cases[] = {
      {"plain text", std::string(100000, 'x'), ""},
      {"ends in FF", std::string(1000, 'y') + "\xFF", "\xFF"},
      {"FF not followed by 04", "\xFF\x05\xFF\x01", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TDecHead head;
    for (int i = 0; i < 50; ++i) {
      head.Append(c.chunk);
      EXPECT_FALSE(head.Extract());
      EXPECT_EQ(std::string(head.Buffer()), c.kept);
    }
    // And the stream still resynchronises.
    head.Append(Frame("after").substr(c.kept.empty() ? 0 : 1));
    EXPECT_TRUE(head.Extract());
    EXPECT_EQ(head.Payload(), "after");
  }
}

// StrayBytes counts bytes dropped since the last frame. Bytes ahead of a mark whose frame is still
// incomplete are not counted yet. For example, 1000 + 24 bytes of text give 1024, and a trailing
// FF is not counted.
TEST(DecHeadTest, StrayBytesCountUntilTheNextFrame) {
  struct Case {
    const char *name;
    std::vector<std::string> chunks;
    std::size_t stray;
  };
  const Case cases[] = {
      {"nothing", {}, 0},
      {"text without a mark", {std::string(1000, 'x'), std::string(24, 'y')}, 1024},
      {"a trailing FF waits", {std::string(10, 'x') + "\xFF"}, 10},
      {"a frame resets the count", {std::string(10, 'x'), Frame("one")}, 0},
      {"garbage after a frame", {Frame("one") + "abc", "de"}, 5},
      {"a skipped mark counts once dropped", {FrameWithLength("", -1) + "zz"}, TDecHead::kHeaderBytes + 2},
      {"bytes before a mark wait for its frame", {std::string(7, 'x') + Frame("half").substr(0, 18)}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TDecHead head;
    for (const std::string &chunk : c.chunks) {
      head.Append(chunk);
      head.Extract();
    }
    EXPECT_EQ(head.StrayBytes(), c.stray);
    // Clear resets both the count and the buffer, as the checks below show.
    head.Clear();
    EXPECT_EQ(head.StrayBytes(), 0u);
    EXPECT_TRUE(head.Buffer().empty());
    head.Append(Frame("after"));
    EXPECT_TRUE(head.Extract()) << "a cleared reader starts afresh";
    EXPECT_EQ(head.Payload(), "after");
  }
}

TEST(DecHeadTest, PayloadLimit) {
  TMemoryLog log;
  TDecHead head(log.Log());
  // One byte over the limit: the header is dropped, logged, and the next frame is read.
  const std::string over = FrameWithLength("", TDecHead::kMaxPayloadBytes + 1) + std::string(64, 'p');
  head.Append(over + Frame("next"));
  EXPECT_TRUE(head.Extract());
  EXPECT_EQ(head.Payload(), "next");
  // The logged length, kMaxPayloadBytes + 1, reads 16777217, so the limit itself is 16777216.
  EXPECT_NE(log.Text().find("[错误]\r\n消息长度 16777217 超出上限"), std::string::npos) << log.Text();

  // Exactly at the limit is still a frame.
  const std::string big(TDecHead::kMaxPayloadBytes, 'b');
  head.Append(Frame(big));
  EXPECT_TRUE(head.Extract());
  EXPECT_EQ(head.Payload().size(), big.size());
}

TEST(DecHeadTest, HugeDeclaredLengthDoesNotHoldTheStreamForever) {
  // A start mark claiming the largest negative / positive lengths must not stall.
  for (int32_t len : {INT32_MIN, -1, INT32_MAX}) {
    SCOPED_TRACE(len);
    TDecHead head;
    head.Append(FrameWithLength("", len) + Frame("ok"));
    EXPECT_TRUE(head.Extract());
    EXPECT_EQ(head.Payload(), "ok");
  }
}

TEST(DecHeadTest, BufferIsBoundedWhenFramesPileUp) {
  TMemoryLog log;
  TDecHead head(log.Log());
  // A frame still arriving whose bytes keep coming far beyond any frame's size.
  head.Append(FrameWithLength("", TDecHead::kMaxPayloadBytes));
  const std::string chunk(1024 * 1024, 'q');
  for (int i = 0; i < 70; ++i) head.Append(chunk);
  EXPECT_LE(head.Buffer().size(), TDecHead::kMaxBufferedBytes);
  EXPECT_NE(log.Text().find("接收缓冲超出上限"), std::string::npos);
  // The result is ignored; the checks below only require that the stream recovers afterwards.
  head.Extract();
  head.Append(Frame("ok"));
  EXPECT_TRUE(head.Extract());
  EXPECT_EQ(head.Payload(), "ok");
}

TEST(DecHeadTest, ManyFramesCompactWithoutLosingAny) {
  TDecHead head;
  std::string all;
  // Junk before every frame, all in one Append. Extracting one frame at a time checks that bytes
  // taken from the front never disturb the frames behind them.
  for (int i = 0; i < 2000; ++i) all += "junk" + Frame("m" + std::to_string(i));
  head.Append(all);
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(head.Extract()) << i;
    ASSERT_EQ(head.Payload(), "m" + std::to_string(i));
  }
  EXPECT_FALSE(head.Extract());
  EXPECT_TRUE(head.Buffer().empty());
}

// The frame rules read plainly: search the whole buffer from its start on every call.
class TNaiveReader {
public:
  void Append(const std::string &chunk) { FBuf += chunk; }
  Result Extract() {
    std::size_t from = 0;
    for (;;) {
      // Searching from 'from' moves one byte past a rejected mark, so a mark that starts inside
      // the rejected header is still found.
      const std::size_t m = FBuf.find("\xFF\x04", from);
      // Fewer than 16 bytes from the mark means the header is incomplete, so the reader waits.
      if (m == std::string::npos || FBuf.size() - m < 16) return std::nullopt;
      const auto byte = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(FBuf[m + i])); };
      // The length is assembled unsigned and then cast, so a top byte of 0x80 or more reads as
      // negative and is rejected.
      const int32_t len = static_cast<int32_t>(byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24);
      if (byte(14) != 0xFF || byte(15) != 0x05 || len < 0 || len > TDecHead::kMaxPayloadBytes) {
        from = m + 1;
        continue;
      }
      // A valid header whose payload is not all here yet makes the reader wait, without rescanning
      // past it.
      if (FBuf.size() - m < 16 + static_cast<std::size_t>(len)) return std::nullopt;
      std::string payload = Utf8::Sanitize(FBuf.substr(m + 16, static_cast<std::size_t>(len)));
      // Erases everything up to the end of the payload, including any garbage before the mark.
      FBuf.erase(0, m + 16 + static_cast<std::size_t>(len));
      return payload;
    }
  }

private:
  std::string FBuf;
};

TEST(DecHeadTest, AgreesWithNaiveReadingOnMixedStreams) {
  std::mt19937 rng(20150503); // fixed: the same streams on every run
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int stream = 0; stream < 300; ++stream) {
    SCOPED_TRACE(stream);
    std::string bytes;
    for (int part = pick(8); part >= 0; --part) {
      const std::string text = "{\"n\":" + std::to_string(pick(100000)) + "}";
      switch (pick(6)) {
      // A run of one byte value picked from FF, 04, 'x' and 05, so lone and partial marks turn up
      // in the stream.
      case 0: bytes += std::string(static_cast<std::size_t>(pick(40)), "\xFF\x04x\x05"[pick(4)]); break;
      // Lengths -1 to -3 make the header invalid. The next case drops the end mark, and the
      // remaining three picks out of six give valid frames.
      case 1: bytes += FrameWithLength(text, -pick(3) - 1); break;
      case 2: bytes += FrameWithLength(text, static_cast<int32_t>(text.size()), false); break;
      default: bytes += Frame(text); break;
      }
    }
    TDecHead head;
    TNaiveReader naive;
    // Runs 40 positions past the end, feeding empty chunks there, so frames still held in both
    // buffers are drained one per call.
    for (std::size_t pos = 0; pos < bytes.size() + 40;) {
      const std::size_t n = static_cast<std::size_t>(pick(24));
      const std::string chunk = pos < bytes.size() ? bytes.substr(pos, n) : std::string();
      // A zero-size pick still moves pos on by one, so the loop always ends.
      pos += n ? n : 1;
      head.Append(chunk);
      naive.Append(chunk);
      const Result expected = naive.Extract();
      // Both readers are compared after every chunk, so a difference in timing fails as well as a
      // difference in content.
      ASSERT_EQ(head.Extract() ? Result(head.Payload()) : std::nullopt, expected);
    }
  }
}

} // namespace
