#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// A sectioned INI file with the semantics of the classic private-profile functions:
// section and key names match without regard to letter case, the first occurrence wins,
// writing one value keeps every other line of the file as it was, a missing value or one
// that does not convert reads as the caller's default. The file is code page 936 (GBK)
// with CR LF line ends (LF alone is read too); names and values here are UTF-8.
//
// Writes change the copy in memory; UpdateFile puts it on disk atomically (a temporary
// file beside it, then rename), so a crash or full disk never leaves a half-written file.
class TIniFile {
public:
  // Longest line kept, and the part of a file read. Longer lines, lines holding a NUL byte
  // and whatever lies past kMaxFileBytes are damage: the rest of the file is read, and the
  // next UpdateFile keeps the damaged file as "<name>.bad" before replacing it.
  static constexpr size_t kMaxLineBytes = 4096;
  static constexpr uintmax_t kMaxFileBytes = 1 << 20;

  explicit TIniFile(std::filesystem::path fileName);

  const std::filesystem::path &FileName() const { return FFileName; }

  // Reads the file again, dropping writes not yet put on disk.
  void Reload();
  // True when the last read had to leave something out.
  bool Damaged() const { return FDamaged; }

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
  // "1"/"0" as written; any integer other than 0 reads true; a non-integer reads def.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);

  // Throws std::system_error naming the file when it cannot be written.
  void UpdateFile();

private:
  struct Location {
    ptrdiff_t sectionLine = -1; // index of the [section] line, -1 when absent
    ptrdiff_t keyLine = -1;     // index of the key line inside it, -1 when absent
    ptrdiff_t lastEntry = -1;   // last non-blank line of the section
  };
  Location Find(std::string_view section, std::string_view key) const;

  std::filesystem::path FFileName;
  std::vector<std::string> FLines; // raw GBK bytes, without line ends
  bool FDamaged = false;
};

// Parses a decimal (or 0x hexadecimal) 32-bit integer, surrounding blanks allowed.
bool ParseInt32(std::string_view text, int32_t &value);
