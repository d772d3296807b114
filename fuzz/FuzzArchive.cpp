// libFuzzer target: any bytes as an update package. Extraction either succeeds or raises
// EZipError; nothing is ever written outside the target folder; every index path accepted
// as safe is relative and climbs nowhere.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "uZips.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const fs::path folder = fs::temp_directory_path() / ("kestrov-fuzz-zip-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "out");
  const fs::path archive = folder / "Updates.zip";
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char *>(data),
                                                 static_cast<std::streamsize>(size));
  try {
    (void)ExtractArchive((folder / "out").string(), archive.string());
  } catch (const EZipError &) {
  }
  for (const auto &e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name != "out" && name != "Updates.zip") std::abort(); // written beside the target
  }

  const std::string text(reinterpret_cast<const char *>(data), size);
  fs::path relative;
  if (ToSafeRelativePath(text, relative)) {
    if (relative.empty() || relative.is_absolute()) std::abort();
    for (const auto &part : relative)
      if (part == ".." || part == ".") std::abort();
  }
  (void)SplitIndexLines(text);
  return 0;
}
