#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Builds update packages byte by byte for tests, so that every field can be damaged.
namespace ArchiveBuilder {

inline std::string Deflate(const std::string &content, int level = Z_DEFAULT_COMPRESSION) {
  uLongf size = compressBound(content.size());
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                reinterpret_cast<const Bytef *>(content.data()), content.size(), level) != Z_OK)
    throw std::runtime_error("compress2 failed");
  out.resize(size);
  return out;
}

inline std::string Le32(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  return {char(u & 0xFF), char(u >> 8 & 0xFF), char(u >> 16 & 0xFF), char(u >> 24 & 0xFF)};
}

inline std::string Header(unsigned char version = 1, std::string magic = "zsf") {
  return std::string(1, '\x03') + magic + std::string(1, char(version));
}

// Header + index length + index + data, the index given as raw (GBK) text.
inline std::string Make(const std::string &index, const std::string &data) {
  return Header() + Le32(static_cast<int32_t>(index.size())) + index + data;
}

struct Entry {
  std::string path; // GBK bytes, as in the index
  std::string stored;
};

// A sound package: one "path|size" line per entry, CR LF separated.
inline std::string Make(const std::vector<Entry> &entries) {
  std::string index, data;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) index += "\r\n";
    index += entries[i].path + "|" + std::to_string(entries[i].stored.size());
    data += entries[i].stored;
  }
  return Make(index, data);
}

} // namespace ArchiveBuilder
