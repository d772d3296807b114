/*
 * Unpacks the updater's archive format: a 9-byte head (4 signature bytes, a version byte, a
 * little-endian index length), a text index of "path|stored size" lines, then each file's zlib
 * stream back to back in index order. ExtractArchive reads the head and index, checks each path
 * with ToSafeRelativePath, reads that file's stored bytes, and hands them to WriteBeneath.
 * WriteBeneath opens the folders one component at a time with openat2 beneath the target, and
 * WriteFileIn inflates into a temporary file that is renamed over the name, hashing the output
 * with libsodium's generic hash on the way. Failures throw EZipError; files written before a
 * failure stay. DecompressToFile runs one stream through the same write path.
 */
#include "uZips.h"

#include "CodePage.h"
#include "UniqueHandle.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Output and input block sizes of the inflater; the odd output size is the format's own.
constexpr size_t kOutBlock = 16534;
// Input is handed to zlib in pieces of this size, which also keeps avail_in (a uInt) within range.
constexpr size_t kInBlock = 64 * 1024;
constexpr unsigned char kSignature[4] = {0x03, 0x7A, 0x73, 0x66};
constexpr unsigned char kVersion = 1;

[[noreturn]] void Fail(const std::string &what) { throw EZipError(what); }

[[noreturn]] void FailErrno(const std::string &what, int err) {
  throw EZipError(what + ": " + std::strerror(err));
}

// Opens name beneath dirFd; the kernel refuses "..", absolute paths and every link.
int OpenBeneath(int dirFd, const std::string &name, uint64_t flags, uint64_t mode) {
  // Zero-initialised so that no field of open_how that is not set here carries stray bits into
  // openat2.
  open_how how{};
  how.flags = flags | O_CLOEXEC;
  how.mode = mode;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd;
  // Returns -1 with errno set on failure; callers check it.
  do {
    fd = ::syscall(SYS_openat2, dirFd, name.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  return static_cast<int>(fd);
}

// Opens, creating when missing, each folder of components beneath rootFd in turn.
TUniqueFd OpenFolders(int rootFd, const std::vector<std::string> &components) {
  // A duplicate, so the caller keeps its own rootFd while cur is replaced at each component.
  TUniqueFd cur(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
  if (cur.Get() < 0) FailErrno("cannot use the target folder", errno);
  for (const std::string &comp : components) {
    // An existing entry is accepted here; if it is a link or not a folder, the open below refuses
    // it.
    if (::mkdirat(cur.Get(), comp.c_str(), 0755) != 0 && errno != EEXIST)
      FailErrno("cannot create folder \"" + comp + "\"", errno);
    TUniqueFd next(OpenBeneath(cur.Get(), comp, O_RDONLY | O_DIRECTORY, 0));
    if (next.Get() < 0) FailErrno("cannot open folder \"" + comp + "\"", errno);
    cur = std::move(next);
  }
  return cur;
}

void WriteAll(int fd, const unsigned char *p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      FailErrno("write failed", errno);
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void ReadAllAt(int fd, unsigned char *p, size_t n, off_t offset) {
  while (n > 0) {
    ssize_t r = ::pread(fd, p, n, offset);
    if (r < 0) {
      if (errno == EINTR) continue;
      FailErrno("archive read failed", errno);
    }
    // A short read at the end fails instead of leaving part of the buffer unfilled.
    if (r == 0) Fail("archive read failed: unexpected end of file");
    p += r;
    n -= static_cast<size_t>(r);
    offset += r;
  }
}

struct TInflater {
  z_stream zs{};
  TInflater() {
    if (inflateInit(&zs) != Z_OK) Fail("inflater cannot start");
  }
  ~TInflater() { inflateEnd(&zs); }
  TInflater(const TInflater &) = delete;
  TInflater &operator=(const TInflater &) = delete;
};

// Inflates one whole zlib stream into fd; returns the number of bytes written. The stream
// must end exactly at the end of the data.
int64_t InflateInto(int fd, const unsigned char *data, size_t size, TContentDigest &digest) {
  TInflater inf;
  crypto_generichash_state hash;
  crypto_generichash_init(&hash, nullptr, 0, digest.size());
  unsigned char out[kOutBlock];
  size_t pos = 0;
  int64_t total = 0;
  for (;;) {
    // Refills only once zlib has consumed the last piece; 150 KiB of data goes in as 64, 64 and 22
    // KiB.
    if (inf.zs.avail_in == 0 && pos < size) {
      size_t chunk = std::min(kInBlock, size - pos);
      inf.zs.next_in = const_cast<unsigned char *>(data + pos);
      inf.zs.avail_in = static_cast<uInt>(chunk);
      pos += chunk;
    }
    inf.zs.next_out = out;
    inf.zs.avail_out = sizeof out;
    int rc = inflate(&inf.zs, Z_NO_FLUSH);
    size_t produced = sizeof out - inf.zs.avail_out;
    if (produced > 0) {
      WriteAll(fd, out, produced);
      crypto_generichash_update(&hash, out, produced);
      total += static_cast<int64_t>(produced);
    }
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    // No progress was possible: with input still left the loop goes on and refills; with none the
    // stream was cut short.
    if (rc == Z_BUF_ERROR && (inf.zs.avail_in > 0 || pos < size)) continue;
    if (rc == Z_BUF_ERROR) Fail("data error: stream truncated");
    Fail(std::string("data error: ") + (inf.zs.msg ? inf.zs.msg : "invalid stream"));
  }
  // Data left after the stream's end is refused as well, so the stored size must match the stream
  // exactly.
  if (inf.zs.avail_in > 0 || pos < size) Fail("data error: bytes after the end of the stream");
  crypto_generichash_final(&hash, digest.data(), digest.size());
  return total;
}

// Writes one file named name inside the folder dirFd: decoded into a fresh temporary file
// there, then renamed over the name, so an existing link or a running executable of that
// name is replaced rather than written through. A replaced regular file's mode is kept.
int64_t WriteFileIn(int dirFd, const std::string &name, const unsigned char *data, size_t size,
                    TContentDigest &digest) {
  static std::atomic<unsigned> counter{0};
  // The process id and a counter shared by all threads keep names apart within and across
  // processes; O_EXCL refuses any name already there.
  std::string tmp = ".zsf-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  TUniqueFd fd(OpenBeneath(dirFd, tmp, O_WRONLY | O_CREAT | O_EXCL, 0644));
  if (fd.Get() < 0) FailErrno("cannot create \"" + name + "\"", errno);
  try {
    struct stat old{};
    // AT_SYMLINK_NOFOLLOW: a link's target is never looked at, so only a regular file's own mode
    // is copied; the fchmod result is not checked.
    if (::fstatat(dirFd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
      ::fchmod(fd.Get(), old.st_mode & 0777);
    int64_t written = InflateInto(fd.Get(), data, size, digest);
    // Closing is checked because a write error can first show up at close.
    if (fd.Close() != 0) FailErrno("write failed for \"" + name + "\"", errno);
    if (::renameat(dirFd, tmp.c_str(), dirFd, name.c_str()) != 0)
      FailErrno("cannot replace \"" + name + "\"", errno);
    return written;
  } catch (...) {
    // Closed first, then the temporary name removed, so a failed write leaves no partial file and
    // the old file under name untouched.
    fd.Reset();
    ::unlinkat(dirFd, tmp.c_str(), 0);
    throw;
  }
}

// "a/b/c.txt" gives {"a", "b", "c.txt"}.
std::vector<std::string> Components(const fs::path &relative) {
  std::vector<std::string> out;
  for (const fs::path &p : relative) out.push_back(p.string());
  return out;
}

// Writes relative (checked already) beneath rootFd.
int64_t WriteBeneath(int rootFd, const fs::path &relative, const unsigned char *data, size_t size,
                     TContentDigest &digest) {
  std::vector<std::string> comps = Components(relative);
  // relative must have at least one component, the file name; ToSafeRelativePath ensures that for
  // archive paths.
  std::string name = comps.back();
  comps.pop_back();
  TUniqueFd folder = OpenFolders(rootFd, comps);
  return WriteFileIn(folder.Get(), name, data, size, digest);
}

// A decimal 32-bit number with an optional sign; anything else reads as 0.
int64_t ParseStoredSize(std::string_view text) {
  // "+123" gives 123, "-5" gives -5 (refused later as not positive), "12a" and "2147483648" give
  // 0. At most 10 digits keeps v well inside int64.
  if (text.empty()) return 0;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 10) return 0;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  if (v > std::numeric_limits<int32_t>::max()) return 0;
  return negative ? -v : v;
}

std::string StripTrailingSeparator(std::string folder) {
  // "dir/" and "dir\" lose the separator; a lone "/" stays as it is.
  if (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

void EnsureSodium() {
  if (sodium_init() < 0) Fail("libsodium cannot start");
}

} // namespace

// Only the first separator counts; without one both helpers give an empty string. "a|b|c" gives
// "a" before and "b|c" after, which then parses as size 0.
std::string TextBefore(std::string_view line, std::string_view sep) {
  size_t at = line.find(sep);
  if (at == std::string_view::npos) return {};
  return std::string(line.substr(0, at));
}

std::string TextAfter(std::string_view line, std::string_view sep) {
  size_t at = line.find(sep);
  if (at == std::string_view::npos) return {};
  return std::string(line.substr(at + sep.size()));
}

std::vector<std::string> SplitIndexLines(std::string_view index) {
  // Everything from the first NUL on is ignored.
  size_t nul = index.find('\0');
  if (nul != std::string_view::npos) index = index.substr(0, nul);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < index.size()) {
    // LF, CR and CRLF each end a line. Empty lines stay as entries ("a\n\nb" gives three), while a
    // final line break adds none ("a\n" gives one).
    size_t end = index.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(index.substr(start));
      break;
    }
    lines.emplace_back(index.substr(start, end - start));
    start = end + 1;
    if (index[end] == '\r' && start < index.size() && index[start] == '\n') ++start;
  }
  return lines;
}

bool ToSafeRelativePath(std::string_view archivePath, fs::path &relative) {
  if (archivePath.empty() || archivePath.size() > kMaxArchivePathBytes) return false;
  // Also refuses UNC paths, which begin with two separators.
  if (archivePath.front() == '\\' || archivePath.front() == '/') return false; // absolute, UNC
  if (archivePath.size() >= 2 && archivePath[1] == ':') return false;          // drive
  fs::path out;
  size_t start = 0;
  for (;;) {
    size_t end = archivePath.find_first_of("\\/", start);
    // npos takes the rest of the text. An empty component refuses doubled or trailing separators
    // such as "a//b" or "a/".
    std::string_view comp = archivePath.substr(start, end == std::string_view::npos ? end : end - start);
    if (comp.empty() || comp == "..") return false;
    out /= std::string(comp);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Normalising drops "." components: "./a" becomes "a", while "./." becomes "." and is refused
  // below.
  relative = out.lexically_normal();
  // A path of "." components only names the folder itself, not a file.
  if (relative.empty() || relative == "." || !relative.has_filename()) return false;
  return true;
}

int64_t DecompressToFile(const std::string &fileName, const std::vector<unsigned char> *data) {
  // A null data pointer gives -1 without touching the disk.
  if (data == nullptr) return -1;
  EnsureSodium();
  fs::path path(fileName);
  fs::path folder = path.parent_path();
  // A bare file name is written into the current folder.
  if (folder.empty()) folder = ".";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) Fail("cannot create folder \"" + folder.string() + "\": " + ec.message());
  TUniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) FailErrno("cannot open folder \"" + folder.string() + "\"", errno);
  TContentDigest digest;
  return WriteFileIn(dir.Get(), path.filename().string(), data->data(), data->size(), digest);
}

int ExtractArchive(const std::string &targetFolder, const std::string &archiveFile,
                   const TExtractObserver &onFile) {
  EnsureSodium();
  TUniqueFd archive(::open(archiveFile.c_str(), O_RDONLY | O_CLOEXEC));
  if (archive.Get() < 0) {
    // A missing archive reads as zero files, as do a non-regular file and one shorter than the 5
    // head bytes.
    if (errno == ENOENT || errno == ENOTDIR) return 0;
    FailErrno("cannot open the archive \"" + archiveFile + "\"", errno);
  }
  struct stat st{};
  if (::fstat(archive.Get(), &st) != 0) FailErrno("cannot read the archive", errno);
  if (!S_ISREG(st.st_mode)) return 0;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size < 5) return 0;

  unsigned char head[9];
  ReadAllAt(archive.Get(), head, 5, 0);
  int result = 0;
  if (std::memcmp(head, kSignature, sizeof kSignature) != 0) result = -1;
  // Checked after the signature, so a file wrong in both ways gives -2, not -1.
  if (head[4] != kVersion) result = -2;
  if (result != 0) return result;

  if (size < 9) Fail("archive read failed: index length past the end");
  ReadAllAt(archive.Get(), head + 5, 4, 5);
  // Little-endian: bytes 10 00 00 00 give 16. Read as int32, values from 2^31 up turn negative and
  // are refused below.
  int32_t indexLength = static_cast<int32_t>(uint32_t(head[5]) | uint32_t(head[6]) << 8 |
                                             uint32_t(head[7]) << 16 | uint32_t(head[8]) << 24);
  if (indexLength <= 0) Fail("bad index length " + std::to_string(indexLength));
  // size is at least 9 here, so size - 9 cannot wrap.
  if (static_cast<uint64_t>(indexLength) > size - 9) Fail("archive read failed: index past the end");
  std::string index(static_cast<size_t>(indexLength), '\0');
  ReadAllAt(archive.Get(), reinterpret_cast<unsigned char *>(index.data()), index.size(), 9);
  std::vector<std::string> lines = SplitIndexLines(index);
  index.clear();
  index.shrink_to_fit();

  std::string target = StripTrailingSeparator(targetFolder);
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) Fail("cannot create folder \"" + target + "\": " + ec.message());
  TUniqueFd root(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.Get() < 0) FailErrno("cannot open folder \"" + target + "\"", errno);

  // File data starts right after the index. Every stored size is checked against the bytes left,
  // so offset never passes size and size - offset cannot wrap.
  uint64_t offset = 9 + static_cast<uint64_t>(indexLength);
  std::vector<unsigned char> buffer; // the stored data of one file at a time
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string where = "index line " + std::to_string(i + 1);
    int64_t stored = ParseStoredSize(TextAfter(lines[i], "|"));
    if (stored <= 0) Fail(where + ": bad stored size");
    if (static_cast<uint64_t>(stored) > size - offset) Fail(where + ": stored size past the end");
    // One buffer is reused and holds only the current file, never more than the archive's size.
    buffer.assign(static_cast<size_t>(stored), 0);
    ReadAllAt(archive.Get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
    offset += static_cast<uint64_t>(stored);

    fs::path relative;
    // The data is read before the path is checked; a refused path stops the whole extraction,
    // keeping the files already written.
    if (!ToSafeRelativePath(GbkToUtf8(TextBefore(lines[i], "|")), relative))
      Fail(where + ": path refused");
    TExtractedFile file{relative, {}};
    try {
      WriteBeneath(root.Get(), relative, buffer.data(), buffer.size(), file.digest);
    } catch (const EZipError &e) {
      // Adds the index line and path to the error and throws it again.
      Fail(where + " (" + relative.string() + "): " + e.what());
    }
    // The observer hears of a file only once it has been renamed into place.
    if (onFile) onFile(file);
  }
  // Every index line became one written file, so this is the file count.
  return static_cast<int>(lines.size());
}
