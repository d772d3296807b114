#include "uDecHeads.h"

#include <cstring>

#include "LogSink.h"
#include "Utf8.h"

namespace {

constexpr unsigned char kStart0 = 0xFF, kStart1 = 0x04;
constexpr unsigned char kEnd0 = 0xFF, kEnd1 = 0x05;
constexpr std::size_t kLengthOffset = 4;
constexpr std::size_t kEndOffset = 14;
// Consumed bytes are dropped from the front once they are at least this many and at
// least half the storage, so each byte is moved O(1) times overall.
constexpr std::size_t kCompactMin = 4096;

int32_t ReadLength(const std::string &buf, std::size_t at) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<unsigned char>(buf[at + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

} // namespace

TDecHead::TDecHead(TLogSink *log) : FLog(log) {}

void TDecHead::Append(std::string_view chunk) {
  FBuf.append(chunk.data(), chunk.size());
  const std::size_t buffered = FBuf.size() - FHead;
  if (buffered <= kMaxBufferedBytes) return;
  // Only a stream that never lets its frames be taken gets here. Keep what could still
  // be the newest whole frame and search for a start mark in it afresh.
  const std::size_t keep = kHeaderBytes + static_cast<std::size_t>(kMaxPayloadBytes);
  const std::size_t dropped = buffered - keep;
  DropFront(dropped);
  FStray += dropped;
  if (FLog) FLog->WriteError("接收缓冲超出上限，丢弃 " + std::to_string(dropped) + " 字节");
}

void TDecHead::DropFront(std::size_t count) {
  FHead += count;
  FMark = std::string::npos;
  FFrameEnd = 0;
  if (FScan < FHead) FScan = FHead;
  Compact();
}

void TDecHead::Compact() {
  if (FHead == FBuf.size()) {
    FBuf.clear();
  } else if (FHead >= kCompactMin && FHead >= FBuf.size() / 2) {
    FBuf.erase(0, FHead);
  } else {
    return;
  }
  const std::size_t shift = FHead;
  FHead = 0;
  FScan = FScan >= shift ? FScan - shift : 0;
  if (FMark != std::string::npos) {
    FMark -= shift;
    FFrameEnd = FFrameEnd ? FFrameEnd - shift : 0;
  }
}

bool TDecHead::Extract() {
  for (;;) {
    if (FMark == std::string::npos) {
      // Search on from where the last search stopped: every byte is looked at once.
      std::size_t pos = FScan < FHead ? FHead : FScan;
      const std::size_t end = FBuf.size();
      std::size_t found = std::string::npos;
      while (pos < end) {
        const void *ff = std::memchr(FBuf.data() + pos, kStart0, end - pos);
        if (!ff) {
          pos = end;
          break;
        }
        pos = static_cast<std::size_t>(static_cast<const char *>(ff) - FBuf.data());
        if (pos + 1 >= end) break; // a trailing 0xFF may yet begin a start mark
        if (static_cast<unsigned char>(FBuf[pos + 1]) == kStart1) {
          found = pos;
          break;
        }
        ++pos;
      }
      if (found == std::string::npos) {
        // Nothing before pos can begin a frame: keep at most the trailing 0xFF.
        FStray += pos - FHead;
        DropFront(pos - FHead);
        FScan = FHead;
        return false;
      }
      FMark = found;
      FFrameEnd = 0;
    }
    if (FFrameEnd == 0) {
      if (FBuf.size() - FMark < kHeaderBytes) return false; // header still arriving
      const bool endMark = static_cast<unsigned char>(FBuf[FMark + kEndOffset]) == kEnd0 &&
                           static_cast<unsigned char>(FBuf[FMark + kEndOffset + 1]) == kEnd1;
      const int32_t length = endMark ? ReadLength(FBuf, FMark + kLengthOffset) : -1;
      if (length < 0 || length > kMaxPayloadBytes) {
        // Not a frame: skip this start mark. A real payload holds no 0xFF, so the next
        // start mark found is the next frame. The state is settled before logging, so
        // a failing log cannot leave the mark half-skipped.
        FScan = FMark + 1;
        FMark = std::string::npos;
        if (length > kMaxPayloadBytes && FLog)
          FLog->WriteError("消息长度 " + std::to_string(length) + " 超出上限，丢弃该帧");
        continue;
      }
      FFrameEnd = FMark + kHeaderBytes + static_cast<std::size_t>(length);
    }
    if (FBuf.size() < FFrameEnd) return false; // payload still arriving
    const std::size_t payload = FMark + kHeaderBytes;
    FPayload = Utf8::Sanitize(std::string_view(FBuf).substr(payload, FFrameEnd - payload));
    const std::size_t consumed = FFrameEnd - FHead;
    DropFront(consumed);
    FScan = FHead;
    FStray = 0;
    return true;
  }
}

void TDecHead::Clear() {
  FBuf.clear();
  FHead = FScan = FFrameEnd = FStray = 0;
  FMark = std::string::npos;
}

std::string_view TDecHead::Buffer() const { return std::string_view(FBuf).substr(FHead); }
