// sign-package: the publisher's side of update packages, for the demo and the tests.
//   sign-package keygen <secret key file> <public key file>   (keeps an existing pair)
//   sign-package sign <secret key file> <file>                 (writes <file>.sig)
//   sign-package verify <trusted keys file> <file>             (checks <file>.sig)
//   sign-package pack <folder> <package>                       (the "zsf" archive format)
// Key files hold hexadecimal text; the public key file is a valid trusted-keys file.
#include "CodePage.h"
#include "Signature.h"
#include "UniqueHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Exit status 2 marks wrong arguments, distinct from 1 for failures caught in main.
int Usage() {
  std::cerr << "usage: sign-package keygen <secret key> <public key>\n"
               "       sign-package sign <secret key> <file>\n"
               "       sign-package verify <trusted keys> <file>\n"
               "       sign-package pack <folder> <package>\n";
  return 2;
}

std::string ReadAll(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The mode passed to open applies only when the file is created and is masked by umask, so fchmod
// sets it exactly, for example turning an existing 0644 secret key file into 0600. A short write
// or a failing close also throws.
void WriteAll(const fs::path &file, const std::string &bytes, mode_t mode) {
  TUniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!fd) throw std::runtime_error("cannot write " + file.string());
  ::fchmod(fd.Get(), mode);
  bool ok = ::write(fd.Get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = fd.Close() == 0 && ok;
  if (!ok) throw std::runtime_error("cannot write " + file.string());
}

int KeyGen(const fs::path &secretFile, const fs::path &publicFile) {
  // An existing pair is kept only when both files exist; if just one exists, both are regenerated
  // and overwritten.
  if (fs::exists(secretFile) && fs::exists(publicFile)) return 0;
  TPublicKey pk;
  TSecretKey sk;
  MakeKeyPair(pk, sk);
  if (!secretFile.parent_path().empty()) fs::create_directories(secretFile.parent_path());
  if (!publicFile.parent_path().empty()) fs::create_directories(publicFile.parent_path());
  WriteAll(secretFile, ToHex(sk) + "\n", 0600);
  WriteAll(publicFile, "# demo update publisher\n" + ToHex(pk) + "\n", 0644);
  return 0;
}

int Sign(const fs::path &secretFile, const fs::path &file) {
  TSecretKey sk;
  if (!FromHex(ReadAll(secretFile), sk)) throw std::runtime_error("bad secret key file");
  std::string data = ReadAll(file);
  TSignature sig = SignDetached({reinterpret_cast<const unsigned char *>(data.data()), data.size()}, sk);
  // The signature goes out as raw bytes beside the signed file, where Verify looks for it.
  WriteAll(file.string() + ".sig", std::string(sig.begin(), sig.end()), 0644);
  return 0;
}

int Verify(const fs::path &keysFile, const fs::path &file) {
  // A missing file or signature throws, which main turns into exit status 1, the same status as a
  // bad signature.
  std::string data = ReadAll(file), sig = ReadAll(file.string() + ".sig");
  bool ok = VerifyDetached({reinterpret_cast<const unsigned char *>(data.data()), data.size()},
                           {reinterpret_cast<const unsigned char *>(sig.data()), sig.size()},
                           ReadTrustedKeys(keysFile));
  std::cout << (ok ? "good signature\n" : "BAD signature\n");
  return ok ? 0 : 1;
}

// Deflates file into out as one zlib stream, streaming; returns the stored size.
uint64_t DeflateInto(const fs::path &file, std::ofstream &out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  z_stream zs{};
  if (deflateInit(&zs, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit failed");
  std::vector<unsigned char> inBuf(64 * 1024), outBuf(64 * 1024);
  uint64_t stored = 0;
  int flush;
  do {
    in.read(reinterpret_cast<char *>(inBuf.data()), static_cast<std::streamsize>(inBuf.size()));
    zs.next_in = inBuf.data();
    zs.avail_in = static_cast<uInt>(in.gcount());
    flush = in.eof() ? Z_FINISH : Z_NO_FLUSH;
    do {
      zs.next_out = outBuf.data();
      zs.avail_out = static_cast<uInt>(outBuf.size());
      deflate(&zs, flush);
      size_t n = outBuf.size() - zs.avail_out;
      out.write(reinterpret_cast<const char *>(outBuf.data()), static_cast<std::streamsize>(n));
      stored += n;
    } while (zs.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&zs);
  return stored;
}

int Pack(const fs::path &folder, const fs::path &package) {
  std::vector<fs::path> files;
  // Only regular files that are not symlinks are taken; sorting the relative paths gives a stable
  // entry order.
  for (const auto &e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && !e.is_symlink()) files.push_back(fs::relative(e.path(), folder));
  std::sort(files.begin(), files.end());
  // The index length must precede the data, so the compressed streams are staged in a side file
  // and appended once the index is complete.
  const fs::path dataFile = package.string() + ".data";
  std::string index;
  {
    std::ofstream data(dataFile, std::ios::binary | std::ios::trunc);
    for (const fs::path &rel : files) {
      std::string path = rel.generic_string();
      // Index entries look like "sub\file|storedSize" in GBK, with backslash separators and CRLF
      // between entries.
      std::replace(path.begin(), path.end(), '/', '\\');
      uint64_t stored = DeflateInto(folder / rel, data);
      if (!index.empty()) index += "\r\n";
      index += Utf8ToGbk(path) + "|" + std::to_string(stored);
    }
    if (!data) throw std::runtime_error("cannot write " + dataFile.string());
  }
  std::ofstream out(package, std::ios::binary | std::ios::trunc);
  uint32_t len = static_cast<uint32_t>(index.size());
  // A nine-byte header: five fixed bytes, then the index length as 32-bit little-endian. A
  // 300-byte index (0x12C) gives 0x2C, 0x01, 0, 0.
  const char head[9] = {3, 'z', 's', 'f', 1, char(len & 0xFF), char(len >> 8 & 0xFF),
                        char(len >> 16 & 0xFF), char(len >> 24 & 0xFF)};
  out.write(head, sizeof head);
  out << index;
  std::ifstream data(dataFile, std::ios::binary);
  out << data.rdbuf();
  data.close();
  fs::remove(dataFile);
  if (!out.flush()) throw std::runtime_error("cannot write " + package.string());
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  // Every command takes exactly two arguments.
  if (argc != 4) return Usage();
  const std::string cmd = argv[1];
  try {
    if (cmd == "keygen") return KeyGen(argv[2], argv[3]);
    if (cmd == "sign") return Sign(argv[2], argv[3]);
    if (cmd == "verify") return Verify(argv[2], argv[3]);
    if (cmd == "pack") return Pack(argv[2], argv[3]);
  } catch (const std::exception &e) {
    std::cerr << "sign-package: " << e.what() << "\n";
    return 1;
  }
  // An unknown command falls through to the usage text.
  return Usage();
}
