#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "CodePage.h"
#include "uLog.h"

// A real log in a private temporary folder, read back as UTF-8.
class TTempLog {
public:
  TTempLog() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestrov-link-XXXXXX").string();
    FDir = mkdtemp(tmpl.data());
    FLog = std::make_unique<TLog>(FDir / "Log", "test.log");
  }
  ~TTempLog() {
    FLog.reset();
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }
  TLog *Log() { return FLog.get(); }
  std::string Text() const {
    std::ifstream in(FDir / "Log" / "test.log", std::ios::binary);
    return GbkToUtf8(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }

private:
  std::filesystem::path FDir;
  std::unique_ptr<TLog> FLog;
};

// A server frame around a payload; the length field and the end mark can be forced.
inline std::string FrameWithLength(const std::string &payload, int32_t length, bool endMark = true) {
  const uint32_t len = static_cast<uint32_t>(length);
  std::string f;
  f += "\xFF\x04\x01\x02";
  for (int i = 0; i < 4; ++i) f += static_cast<char>((len >> (8 * i)) & 0xFF);
  f += std::string(6, '\0');
  f += endMark ? "\xFF\x05" : "\xFF\x06";
  return f + payload;
}

inline std::string Frame(const std::string &payload) {
  return FrameWithLength(payload, static_cast<int32_t>(payload.size()));
}
