/*
 * Seals and opens stored secrets with XChaCha20-Poly1305 under a single per-user key held in FKey.
 * Protect and Unprotect both go through LoadKey, which reads the key file once per object and
 * caches it. Only Protect may create the key, so opening a value never makes a new one. Each
 * sealed value carries its own nonce in front of the ciphertext, and every failure sets
 * FLastError.
 */
#include "DataProtect.h"

#include "UniqueHandle.h"

#include <sodium.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr const char *kKeyFileName = "password.key";
constexpr size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;

// The NUL between the names keeps "ab"+"c" apart from "a"+"bc", so a value opens only under the
// exact section and key it was sealed for.
std::string AssociatedData(std::string_view section, std::string_view key) {
  std::string ad(section);
  ad += '\0';
  ad += key;
  return ad;
}

} // namespace

TDataProtect::TDataProtect(std::filesystem::path keyFolder) : FKeyFolder(std::move(keyFolder)) {}

std::filesystem::path TDataProtect::DefaultKeyFolder() {
  std::string home;
  if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
  if (home.empty()) home = "/tmp";
  return std::filesystem::path(home) / ".local" / "share" / "KestrovShow";
}

// Accepts the folder only when it belongs to this user and has no group or other bits. Accepts the
// key file only when it is opened without following a symlink, is owned by this user, is private,
// and a read gives exactly kKeyBytes bytes.
bool TDataProtect::LoadKey(bool create) {
  if (FKey.size() == kKeyBytes) return true;
  if (sodium_init() < 0) {
    FLastError = "libsodium could not start";
    return false;
  }
  std::error_code ec;
  // An error here is left in ec, because the stat below reports a folder that still does not
  // exist.
  if (create) std::filesystem::create_directories(FKeyFolder, ec);
  struct stat st {};
  if (::stat(FKeyFolder.c_str(), &st) != 0) {
    FLastError = "key folder " + FKeyFolder.string() + " missing";
    return false;
  }
  if (st.st_uid != getuid() || (st.st_mode & 077) != 0) {
    // A folder made by mkdir may carry group/other bits from the umask: tighten our own.
    if (st.st_uid == getuid() && ::chmod(FKeyFolder.c_str(), 0700) == 0) {
      st.st_mode &= ~077;
    } else {
      FLastError = "key folder " + FKeyFolder.string() + " is not private to this user";
      return false;
    }
  }
  std::filesystem::path file = FKeyFolder / kKeyFileName;
  if (TUniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)); fd) {
    struct stat fst {};
    char buf[kKeyBytes];
    // The read happens only when fstat shows the file is this user's and private; otherwise n is
    // -1 and the file is refused.
    ssize_t n = (::fstat(fd.Get(), &fst) == 0 && fst.st_uid == getuid() && (fst.st_mode & 077) == 0)
                    ? ::read(fd.Get(), buf, sizeof buf)
                    : -1;
    fd.Reset();
    if (n != static_cast<ssize_t>(kKeyBytes)) {
      FLastError = "key file " + file.string() + " is damaged or not private";
      return false;
    }
    FKey.assign(buf, kKeyBytes);
    sodium_memzero(buf, sizeof buf);
    return true;
  }
  if (!create) {
    FLastError = "key file " + file.string() + " missing";
    return false;
  }
  unsigned char key[kKeyBytes];
  crypto_aead_xchacha20poly1305_ietf_keygen(key);
  // O_EXCL fails if another process created the key file since the open above, rather than
  // overwriting a key that may already seal values; the file starts out 0600.
  TUniqueFd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  bool ok = out && ::write(out.Get(), key, kKeyBytes) == static_cast<ssize_t>(kKeyBytes) && ::fsync(out.Get()) == 0;
  // Close runs even after a failed write, and its result counts, since a delayed write error can
  // show up only at close.
  ok = out.Close() == 0 && ok;
  if (!ok) {
    FLastError = "cannot write key file " + file.string() + ": " + std::strerror(errno);
    ::unlink(file.c_str());
    sodium_memzero(key, sizeof key);
    return false;
  }
  FKey.assign(reinterpret_cast<char *>(key), kKeyBytes);
  sodium_memzero(key, sizeof key);
  return true;
}

std::optional<std::string> TDataProtect::Protect(std::string_view plain, std::string_view section,
                                                 std::string_view key) {
  if (!LoadKey(true)) return std::nullopt;
  std::string ad = AssociatedData(section, key);
  // Holds nonce, ciphertext and 16-byte tag: a 5-byte secret takes 24 + 5 + 16 = 45 bytes, which
  // become 60 base64 characters after the prefix.
  std::string box(kNonceBytes + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  auto *nonce = reinterpret_cast<unsigned char *>(box.data());
  // A fresh nonce on each call, so sealing the same secret twice gives different text.
  randombytes_buf(nonce, kNonceBytes);
  unsigned long long cipherLen = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      nonce + kNonceBytes, &cipherLen, reinterpret_cast<const unsigned char *>(plain.data()), plain.size(),
      reinterpret_cast<const unsigned char *>(ad.data()), ad.size(), nullptr, nonce,
      reinterpret_cast<const unsigned char *>(FKey.data()));
  box.resize(kNonceBytes + cipherLen);
  std::string b64(sodium_base64_encoded_len(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char *>(box.data()), box.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // sodium_bin2base64 writes a terminating NUL inside the counted length; cutting at strlen drops
  // it.
  b64.resize(std::strlen(b64.c_str()));
  return std::string(kPrefix) + b64;
}

std::optional<std::string> TDataProtect::Unprotect(std::string_view stored, std::string_view section,
                                                   std::string_view key) {
  if (!IsProtected(stored)) {
    FLastError = "value is not in the protected form";
    return std::nullopt;
  }
  if (!LoadKey(false)) return std::nullopt;
  std::string_view b64 = stored.substr(kPrefix.size());
  std::string box(b64.size(), '\0');
  size_t boxLen = 0;
  // Fewer than 40 decoded bytes (nonce plus tag) cannot be a sealed value.
  if (sodium_base642bin(reinterpret_cast<unsigned char *>(box.data()), box.size(), b64.data(), b64.size(),
                        nullptr, &boxLen, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      boxLen < kNonceBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES) {
    FLastError = "protected value is damaged";
    return std::nullopt;
  }
  std::string ad = AssociatedData(section, key);
  auto *nonce = reinterpret_cast<const unsigned char *>(box.data());
  std::string plain(boxLen - kNonceBytes, '\0');
  unsigned long long plainLen = 0;
  // The tag check fails alike for a wrong key, changed bytes, or section/key names other than
  // those used to seal.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char *>(plain.data()), &plainLen, nullptr, nonce + kNonceBytes,
          boxLen - kNonceBytes, reinterpret_cast<const unsigned char *>(ad.data()), ad.size(), nonce,
          reinterpret_cast<const unsigned char *>(FKey.data())) != 0) {
    FLastError = "protected value does not open with this user's key";
    return std::nullopt;
  }
  plain.resize(plainLen);
  return plain;
}
