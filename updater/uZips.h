#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Reader of the update package format ("zsf" version 1): a 5-byte signature, a 32-bit
// little-endian index length, a GBK index of "path|stored size" lines, then one zlib
// stream per line, back to back.

// Raised for every read, format, data or write failure of an extraction. Files written
// for earlier lines stay in place.
class EZipError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// BLAKE2b-256 of a file's decompressed bytes, taken while they were written.
using TContentDigest = std::array<unsigned char, 32>;

struct TExtractedFile {
  std::filesystem::path relativePath; // native, lexically normal, beneath the target folder
  TContentDigest digest{};
};

// Told about each file once it is in place; a path written twice is reported twice.
using TExtractObserver = std::function<void(const TExtractedFile &)>;

// Writes every file of the archive beneath targetFolder (created when missing; one
// trailing '\' or '/' is ignored). Returns the number of index lines processed; 0 when
// the archive does not exist or holds fewer than 5 bytes, -1 for a wrong signature, -2
// for a version other than 1 (also when both are wrong): these write nothing. Throws
// EZipError otherwise. Files are created beneath the target folder without following
// any link, and each is put in place only when its stream decoded completely, so a
// failing line leaves the previous content of its file (or no file).
int ExtractArchive(const std::string &targetFolder, const std::string &archiveFile,
                   const TExtractObserver &onFile = {});

// Decodes one zlib stream into fileName, creating the missing folders of its path.
// Returns the size of the written file, or -1 when data is null. Throws EZipError for a
// damaged, truncated or overlong stream (bytes after its end) or a write failure.
int64_t DecompressToFile(const std::string &fileName, const std::vector<unsigned char> *data);

// The text before, and after, the first sep in line; both empty when sep does not occur.
std::string TextBefore(std::string_view line, std::string_view sep);
std::string TextAfter(std::string_view line, std::string_view sep);

// The index text cut into lines: CR LF, CR or LF end a line, a break after the last line
// adds none, and a NUL ends the text.
std::vector<std::string> SplitIndexLines(std::string_view index);

// Checks an index path (UTF-8, '\' or '/' separated) and gives its native relative form.
// Refuses empty, absolute, drive and UNC paths, empty and ".." components, and paths
// longer than kMaxArchivePathBytes.
inline constexpr size_t kMaxArchivePathBytes = 4096;
bool ToSafeRelativePath(std::string_view archivePath, std::filesystem::path &relative);
