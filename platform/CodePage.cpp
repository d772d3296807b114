#include "CodePage.h"

#include "UniqueHandle.h"

#include <cerrno>

namespace {

// CP936 is GBK plus the euro sign at 0x80, which is what a Chinese Windows machine writes.
constexpr const char *kAnsiCodePage = "CP936";

std::string Convert(std::string_view in, const char *to, const char *from) {
  std::string out;
  if (in.empty()) return out;
  const TUniqueIconv cd(iconv_open(to, from));
  if (!cd) return std::string(in);
  out.reserve(in.size() * 3 / 2 + 4);
  char *src = const_cast<char *>(in.data());
  size_t srcLeft = in.size();
  char buf[4096];
  while (srcLeft > 0) {
    char *dst = buf;
    size_t dstLeft = sizeof buf;
    size_t rc = iconv(cd.Get(), &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, dst - buf);
    if (rc != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ (no counterpart) or EINVAL (cut sequence at the end): skip one byte of the
    // input, or one whole UTF-8 character, and mark the gap.
    size_t skip = 1;
    if (std::string_view(from) == "UTF-8") {
      unsigned char lead = static_cast<unsigned char>(*src);
      skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (skip > srcLeft) skip = srcLeft;
    }
    src += skip;
    srcLeft -= skip;
    out.push_back('?');
    iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

} // namespace

std::string GbkToUtf8(std::string_view gbk) { return Convert(gbk, "UTF-8", kAnsiCodePage); }

std::string Utf8ToGbk(std::string_view utf8) { return Convert(utf8, kAnsiCodePage, "UTF-8"); }
