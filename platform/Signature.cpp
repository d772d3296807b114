/*
 * Implements Ed25519 signing and verification on libsodium, plus the hexadecimal text used for
 * keys. ReadTrustedKeys parses a keys file line by line with FromHex, and VerifyDetached tries
 * each key in turn. VerifyFileDetached maps a file read-only and hands its bytes to
 * VerifyDetached. Each entry point that needs libsodium calls sodium_init first, which is allowed
 * more than once. The static_asserts tie the array sizes in the header to libsodium's.
 */
#include "Signature.h"

#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

static_assert(crypto_sign_PUBLICKEYBYTES == std::tuple_size_v<TPublicKey>);
static_assert(crypto_sign_SECRETKEYBYTES == std::tuple_size_v<TSecretKey>);
static_assert(crypto_sign_BYTES == kSignatureBytes);

namespace {

bool SodiumReady() { return sodium_init() >= 0; }

std::string_view Trim(std::string_view s) {
  const char *blanks = " \t\r\n";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

} // namespace

std::string ToHex(std::span<const unsigned char> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // The high nibble comes first: 0xA7 becomes "a7".
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

bool FromHex(std::string_view text, std::span<unsigned char> out) {
  text = Trim(text);
  // Two digits per byte: a 32-byte key needs exactly 64 digits after trimming.
  if (text.size() != out.size() * 2) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return true;
}

std::vector<TPublicKey> ReadTrustedKeys(const std::filesystem::path &file) {
  std::vector<TPublicKey> keys;
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  // A size error, such as a missing file, or a file over the limit returns no keys before any line
  // is read.
  if (ec || size > kMaxKeysFileBytes) return keys;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == '#') continue;
    TPublicKey key;
    // A key is kept only when the whole trimmed line is hexadecimal of the right length; a
    // trailing comment makes the line malformed.
    if (FromHex(t, key)) keys.push_back(key);
  }
  return keys;
}

bool VerifyDetached(std::span<const unsigned char> message, std::span<const unsigned char> signature,
                    const std::vector<TPublicKey> &keys) {
  if (signature.size() != kSignatureBytes || !SodiumReady()) return false;
  // Any one key verifying is enough; an empty key list verifies nothing.
  for (const TPublicKey &key : keys)
    if (crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0)
      return true;
  return false;
}

bool VerifyFileDetached(int fd, std::span<const unsigned char> signature,
                        const std::vector<TPublicKey> &keys) {
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // mmap rejects a length of 0, so an empty file is verified as an empty message instead.
  if (st.st_size == 0) return VerifyDetached({}, signature, keys);
  void *map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return false;
  bool ok = VerifyDetached({static_cast<const unsigned char *>(map), static_cast<size_t>(st.st_size)},
                           signature, keys);
  ::munmap(map, static_cast<size_t>(st.st_size));
  return ok;
}

void MakeKeyPair(TPublicKey &publicKey, TSecretKey &secretKey) {
  if (!SodiumReady()) throw std::runtime_error("libsodium cannot start");
  crypto_sign_keypair(publicKey.data(), secretKey.data());
}

TSignature SignDetached(std::span<const unsigned char> message, const TSecretKey &secretKey) {
  if (!SodiumReady()) throw std::runtime_error("libsodium cannot start");
  TSignature sig;
  // nullptr: a detached signature always has crypto_sign_BYTES bytes, so its length is not needed.
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), secretKey.data());
  return sig;
}
