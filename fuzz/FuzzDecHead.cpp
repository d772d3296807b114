// libFuzzer target: the frame reassembler against a plain re-reading of the frame rules.
// The input is cut into chunks and Extract calls as the fuzzer chooses; the payloads must
// match a naive model that searches the whole buffer from its start on every call, and
// bytes that cannot begin a frame must not be held.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "uDecHeads.h"
#include "Utf8.h"

namespace {

class TModel {
public:
  void Append(const std::string &chunk) { FBuf += chunk; }
  bool Extract(std::string &payload) {
    std::size_t from = 0;
    for (;;) {
      const std::size_t m = FBuf.find("\xFF\x04", from);
      if (m == std::string::npos || FBuf.size() - m < 16) return false;
      const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(FBuf[m + i]); };
      const int32_t len = static_cast<int32_t>(byte(4) | byte(5) << 8 | byte(6) << 16 | uint32_t(byte(7)) << 24);
      if (byte(14) != 0xFF || byte(15) != 0x05 || len < 0 || len > TDecHead::kMaxPayloadBytes) {
        from = m + 1;
        continue;
      }
      if (FBuf.size() - m < 16 + static_cast<std::size_t>(len)) return false;
      payload = Utf8::Sanitize(std::string_view(FBuf).substr(m + 16, static_cast<std::size_t>(len)));
      FBuf.erase(0, m + 16 + static_cast<std::size_t>(len));
      return true;
    }
  }

private:
  std::string FBuf;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  TDecHead head;
  TModel model;
  while (in.remaining_bytes() > 0) {
    const std::string chunk = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, 64));
    head.Append(chunk);
    model.Append(chunk);
    const int extracts = in.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < extracts; ++i) {
      std::string expected;
      const bool want = model.Extract(expected);
      const bool got = head.Extract();
      if (got != want) std::abort();
      if (got && head.Payload() != expected) std::abort();
      if (got && Utf8::Sanitize(head.Payload()) != head.Payload()) std::abort();
      // Without a start mark nothing but a trailing 0xFF may stay.
      if (!got && head.Buffer().find("\xFF\x04") == std::string_view::npos && head.Buffer().size() > 1) std::abort();
    }
  }
  return 0;
}
