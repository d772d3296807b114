/*
 * Keeps the INI file as a list of raw GBK lines and answers every lookup by scanning that list.
 * Find locates the first matching section and the first matching key in it, ReadString decodes the
 * value to UTF-8, and the integer and bool readers parse that text. WriteString replaces or
 * inserts one line, and UpdateFile writes the whole list to a temporary file and renames it over
 * the original. Before replacing a file that Reload marked damaged, UpdateFile keeps a .bad copy
 * of it.
 */
#include "IniFile.h"

#include "CodePage.h"
#include "UniqueHandle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <system_error>

namespace {

std::string_view Trim(std::string_view s) {
  const char *blanks = " \t\r\n";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// Compares after converting the file's bytes to UTF-8; only ASCII letters ignore case, so "HOST"
// matches "Host", but non-ASCII letters must match byte for byte.
bool SameName(std::string_view rawGbk, std::string_view utf8) {
  std::string name = GbkToUtf8(Trim(rawGbk));
  if (name.size() != utf8.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char a = name[i], b = utf8[i];
    if (a < 128 && b < 128) {
      if (std::tolower(a) != std::tolower(b)) return false;
    } else if (a != b) {
      return false;
    }
  }
  return true;
}

// "[name]" → name; anything else → not a section header.
bool SectionName(std::string_view line, std::string_view &name) {
  std::string_view t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  // The name ends at the first ']' and the rest of the line is ignored: "[Svr] ; note" gives Svr.
  size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  name = t.substr(1, close - 1);
  return true;
}

bool KeyOf(std::string_view line, std::string_view &key, std::string_view &value) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '[') return false;
  // Splits at the first '=', so a value may hold '=': "a=b=c" gives key a and value b=c.
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  return true;
}

} // namespace

bool ParseInt32(std::string_view text, int32_t &value) {
  std::string_view t = Trim(text);
  if (t.empty()) return false;
  bool negative = false;
  if (t.front() == '+' || t.front() == '-') {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  int base = 10;
  // "0x" alone stays decimal and fails, because the 'x' is left over after from_chars.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  if (t.empty()) return false;
  // Parsing into 64 bits lets the sign be applied before the range check: "-0x80000000" parses as
  // 2147483648, is negated to -2147483648, and fits.
  int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
  if (ec != std::errc() || end != t.data() + t.size()) return false;
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

TIniFile::TIniFile(std::filesystem::path fileName) : FFileName(std::move(fileName)) { Reload(); }

void TIniFile::Reload() {
  FLines.clear();
  FDamaged = false;
  std::ifstream in(FFileName, std::ios::binary);
  if (!in) return;
  // One byte more than is read tells an oversized file.
  std::string data(kMaxFileBytes + 1, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  data.resize(static_cast<size_t>(in.gcount()));
  // For a file of 1 MiB + 10 bytes, 1 MiB + 1 bytes are read, the flag is set, and the text is cut
  // back to the last line end within the first 1 MiB.
  if (data.size() > kMaxFileBytes) {
    FDamaged = true;
    data.resize(kMaxFileBytes);
    // The cut line is not whole.
    data.resize(data.rfind('\n') == std::string::npos ? 0 : data.rfind('\n') + 1);
  }
  size_t pos = 0;
  while (pos < data.size()) {
    size_t nl = data.find('\n', pos);
    size_t end = nl == std::string::npos ? data.size() : nl;
    std::string line = data.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A dropped line leaves no placeholder, so UpdateFile writes the file without it; the .bad
    // copy keeps the original.
    if (line.size() <= kMaxLineBytes && line.find('\0') == std::string::npos) {
      FLines.push_back(std::move(line));
    } else {
      FDamaged = true;
    }
    pos = end + 1;
  }
}

// Works in one pass. lastEntry starts at the header and moves to each later non-blank line of the
// section, so a new key lands after the last entry and before the blank lines that lead into the
// next section.
TIniFile::Location TIniFile::Find(std::string_view section, std::string_view key) const {
  Location loc;
  bool inSection = false;
  for (size_t i = 0; i < FLines.size(); ++i) {
    std::string_view name;
    if (SectionName(FLines[i], name)) {
      if (inSection) break; // the first section of that name is the one read and written
      if (SameName(name, section)) {
        inSection = true;
        loc.sectionLine = loc.lastEntry = static_cast<ptrdiff_t>(i);
      }
      continue;
    }
    if (!inSection) continue;
    if (!Trim(FLines[i]).empty()) loc.lastEntry = static_cast<ptrdiff_t>(i);
    std::string_view k, v;
    if (loc.keyLine < 0 && KeyOf(FLines[i], k, v) && SameName(k, key)) loc.keyLine = static_cast<ptrdiff_t>(i);
  }
  return loc;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return Find(section, key).keyLine >= 0;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  Location loc = Find(section, key);
  if (loc.keyLine < 0) return std::string(def);
  std::string_view k, v;
  KeyOf(FLines[loc.keyLine], k, v);
  // Like the private-profile reader: one pair of matching quotes around a value is dropped.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return GbkToUtf8(v);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  int32_t value = 0;
  // A missing value or one that does not parse, such as "abc" or "99999999999", gives def.
  return ParseInt32(ReadString(section, key, ""), value) ? value : def;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // def is passed on as 1 or 0, so a missing value reads back as def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // A line break inside a value would split it into lines of its own on the next read.
  std::string clean(value);
  for (char &c : clean)
    if (c == '\r' || c == '\n') c = ' ';
  std::string line = Utf8ToGbk(key) + "=" + Utf8ToGbk(clean);
  Location loc = Find(section, key);
  if (loc.keyLine >= 0) {
    FLines[loc.keyLine] = std::move(line);
  } else if (loc.sectionLine >= 0) {
    // Inserts after the section's last non-blank line, keeping the blank lines before the next
    // section in place.
    FLines.insert(FLines.begin() + loc.lastEntry + 1, std::move(line));
  } else {
    FLines.push_back("[" + Utf8ToGbk(section) + "]");
    FLines.push_back(std::move(line));
  }
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::UpdateFile() {
  std::string data;
  for (const std::string &line : FLines) {
    data += line;
    data += "\r\n";
  }
  std::filesystem::path tmp = FFileName;
  tmp += ".tmp";
  auto fail = [&](const char *what) {
    int err = errno;
    throw std::system_error(err, std::generic_category(), std::string(what) + " " + FFileName.string());
  };
  if (FDamaged) {
    // What could not be read is not thrown away unseen: a person may still recover it.
    std::filesystem::path bad = FFileName;
    bad += ".bad";
    std::error_code ec;
    std::filesystem::copy_file(FFileName, bad, std::filesystem::copy_options::overwrite_existing, ec);
  }
  // O_TRUNC empties a temporary file left behind by an earlier failed run; 0644 applies only when
  // the file is new.
  TUniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) fail("cannot write");
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd.Get(), data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      fd.Reset();
      ::unlink(tmp.c_str());
      // Restores errno after unlink so the exception reports the write error.
      errno = err;
      fail("cannot write");
    }
    done += static_cast<size_t>(n);
  }
  // fsync comes before rename, so the data is on disk before the name points at it.
  if (::fsync(fd.Get()) != 0 || fd.Close() != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    errno = err;
    fail("cannot write");
  }
  if (::rename(tmp.c_str(), FFileName.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    errno = err;
    fail("cannot replace");
  }
  // The file on disk now holds only the kept lines, so a later UpdateFile makes no new .bad copy.
  FDamaged = false;
}
