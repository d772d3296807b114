// libFuzzer target: any bytes as Setting.ini. Reading never fails; a value written is read
// back after the file is put on disk, whatever else the file held.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "IniFile.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const fs::path folder = fs::temp_directory_path() / ("kestrov-fuzz-ini-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path file = folder / "Setting.ini";
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(data),
                                                                 static_cast<std::streamsize>(size));
  const std::string text(reinterpret_cast<const char *>(data), size);

  TIniFile ini(file);
  (void)ini.ReadString("Svr", "Host", "");
  (void)ini.ReadInteger("Svr", "Port", 9000);
  (void)ini.ReadBool("APP", "AutoHide", true);
  int32_t value = 0;
  (void)ParseInt32(text.substr(0, 64), value);

  ini.WriteString("Svr", "Host", "10.0.0.1");
  ini.WriteInteger("Svr", "Port", 9100);
  ini.UpdateFile();
  TIniFile back(file);
  if (back.ReadString("Svr", "Host", "") != "10.0.0.1" || back.ReadInteger("Svr", "Port", 0) != 9100) std::abort();
  if (back.Damaged()) std::abort(); // what it writes it can read whole
  fs::remove(folder / "Setting.ini.bad");
  return 0;
}
