#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TLogSink;

// Receive-side reassembler: cuts server frames out of the received byte stream.
//
// A frame is a 16-byte header (FF 04, two ignored bytes, the payload length as a signed
// little-endian 32-bit number, six ignored bytes, FF 05) followed by that many bytes of
// UTF-8 JSON. Bytes before a start mark are dropped together with the frame that follows
// them. A header that is negative in length, longer than kMaxPayloadBytes, or without its end
// mark is not a frame: that start mark is skipped and the search goes on after it.
//
// Cost is linear in the bytes appended: every byte is searched once, and consumed bytes
// are dropped from the front in amortised batches, never copied per frame.
// Memory is bounded: an Extract that finds no start mark keeps only a trailing 0xFF (the
// one byte that could still begin a mark), and the buffer never exceeds kMaxBufferedBytes
// (beyond it the oldest bytes go, with an error entry, and the search starts afresh).
// Bytes dropped without a frame are counted until the next frame: a run longer than the
// largest frame cannot be a frame's lost start, so the stream is out of step with its
// sender and the owner drops the link (StrayBytes, kMaxStrayBytes, Clear).
//
// Thread: one thread (the user-interface thread). The log may be null.
class TDecHead {
public:
  static constexpr std::size_t kHeaderBytes = 16;
  static constexpr int32_t kMaxPayloadBytes = 16 * 1024 * 1024; // inclusive
  static constexpr std::size_t kMaxBufferedBytes = 64 * 1024 * 1024; // bytes
  static constexpr std::size_t kMaxStrayBytes = kHeaderBytes + kMaxPayloadBytes;

  explicit TDecHead(TLogSink *log = nullptr);

  // Appends one received chunk (raw bytes) to Buffer.
  void Append(std::string_view chunk);

  // Takes at most one complete frame out of Buffer. On true the frame's message is in
  // Payload; on false Payload keeps the previous message.
  bool Extract();

  // Received bytes not yet consumed. Valid until the next Append or Extract.
  std::string_view Buffer() const;

  // Bytes dropped as no part of any frame since the last frame taken (or Clear).
  std::size_t StrayBytes() const { return FStray; }
  // Forgets every byte received and the stray count: the next byte starts a new stream.
  void Clear();

  // The message of the most recently extracted frame as UTF-8 text; byte sequences that
  // are not UTF-8 are replaced by U+FFFD, so the text is always well-formed.
  const std::string &Payload() const { return FPayload; }

private:
  void DropFront(std::size_t count);
  void Compact();

  TLogSink *FLog;
  std::string FBuf;         // FBuf[FHead..] is Buffer
  std::size_t FHead = 0;    // first unconsumed byte
  std::size_t FScan = 0;    // the next search for a start mark begins here
  std::size_t FMark = std::string::npos; // accepted start mark awaiting its payload
  std::size_t FFrameEnd = 0; // with FMark: one past the frame's last byte
  std::size_t FStray = 0;   // see StrayBytes
  std::string FPayload;
};
