/*
 * Gives each test a fresh folder made by mkdtemp under the system temp path, removed with all its
 * contents when the TempFolder is destroyed. It also has helpers that read and write whole files
 * as raw bytes.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// A private temporary folder removed with the fixture.
class TempFolder {
public:
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestrov-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so it needs tmpl's writable buffer.
    FPath = mkdtemp(tmpl.data());
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(FPath, ec);
  }
  const std::filesystem::path &Path() const { return FPath; }
  std::filesystem::path operator/(const std::string &name) const { return FPath / name; }

private:
  std::filesystem::path FPath;
};

inline std::string ReadBytes(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path &file, const std::string &bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}
