#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Ed25519 detached signatures over whole files (libsodium, one-shot). A signature file is
// the raw 64 signature bytes; keys are written as hexadecimal text, one per line.
using TPublicKey = std::array<unsigned char, 32>;
using TSecretKey = std::array<unsigned char, 64>;
using TSignature = std::array<unsigned char, 64>;

// Longest keys file and signature read; anything longer is refused.
inline constexpr size_t kMaxKeysFileBytes = 64 * 1024;
inline constexpr size_t kSignatureBytes = 64;

// The trusted publisher keys of a keys file: one key of 64 hexadecimal digits per line;
// blank lines and lines beginning with '#' are skipped, and so is every malformed line.
// A missing, unreadable or oversized file gives no keys, so nothing verifies.
std::vector<TPublicKey> ReadTrustedKeys(const std::filesystem::path &file);

// True when signature (exactly 64 bytes) is a valid signature of message by any key.
bool VerifyDetached(std::span<const unsigned char> message, std::span<const unsigned char> signature,
                    const std::vector<TPublicKey> &keys);

// VerifyDetached over the content of the open regular file fd (mapped, not copied).
bool VerifyFileDetached(int fd, std::span<const unsigned char> signature,
                        const std::vector<TPublicKey> &keys);

// A fresh random key pair. Throws std::runtime_error when libsodium cannot start.
void MakeKeyPair(TPublicKey &publicKey, TSecretKey &secretKey);

TSignature SignDetached(std::span<const unsigned char> message, const TSecretKey &secretKey);

std::string ToHex(std::span<const unsigned char> bytes);
// Exactly out.size() bytes of hexadecimal digits (surrounding blanks allowed), or false.
bool FromHex(std::string_view text, std::span<unsigned char> out);
