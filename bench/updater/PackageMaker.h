#pragma once

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// Writes a package of fileCount files of fileBytes each: text-like data that deflates to
// roughly a third, the kind an update carries. Returns the stored (deflated) streams too
// when wanted, so a plain inflate can run over exactly the same bytes.
inline void MakeBenchPackage(const std::string &path, int fileCount, size_t fileBytes,
                             std::vector<std::string> *streams = nullptr) {
  static const char *words[] = {"kestrov ", "update ", "package ", "stream ", "zlib ", "index ",
                                "terminal ", "0x7f3a ", "display ", "campus "};
  uint32_t seed = 12345;
  std::string index, data;
  for (int f = 0; f < fileCount; ++f) {
    std::string content;
    content.reserve(fileBytes);
    while (content.size() < fileBytes) {
      seed = seed * 1664525u + 1013904223u;
      content += words[(seed >> 24) % 10];
      if ((seed >> 8) % 7 == 0) content += std::to_string(seed % 100000);
    }
    content.resize(fileBytes);
    uLongf size = compressBound(content.size());
    std::string stream(size, '\0');
    compress2(reinterpret_cast<Bytef *>(stream.data()), &size, reinterpret_cast<const Bytef *>(content.data()),
              content.size(), 6);
    stream.resize(size);
    if (!index.empty()) index += "\r\n";
    index += "dir" + std::to_string(f % 4) + "\\file" + std::to_string(f) + ".bin|" + std::to_string(size);
    data += stream;
    if (streams) streams->push_back(std::move(stream));
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  uint32_t len = static_cast<uint32_t>(index.size());
  const char head[9] = {3, 'z', 's', 'f', 1, char(len & 0xFF), char(len >> 8 & 0xFF), char(len >> 16 & 0xFF),
                        char(len >> 24 & 0xFF)};
  out.write(head, 9);
  out << index << data;
}
