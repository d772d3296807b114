#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Protects a stored secret (the server password) for the account the program runs under:
// XChaCha20-Poly1305 under a random key kept in a 0600 file inside a 0700 folder of the
// user's. The section and key names are bound in as associated data, so a value moved to
// another key does not open. It guards a copied or leaked settings file and other local
// users, not code that runs as the same user.
//
// Stored form: "enc:v1:" followed by base64 of nonce and ciphertext.
class TDataProtect {
public:
  static constexpr std::string_view kPrefix = "enc:v1:";

  // keyFolder: where the key file lives; created 0700 when missing. A folder owned by
  // another user or open to others is refused (Protect/Unprotect then fail).
  explicit TDataProtect(std::filesystem::path keyFolder);

  // The user's own folder: ~/.local/share/KestrovShow of the account (from the password
  // database, not the environment).
  static std::filesystem::path DefaultKeyFolder();

  static bool IsProtected(std::string_view stored) { return stored.substr(0, kPrefix.size()) == kPrefix; }

  // Empty optional when no key could be had; the caller must not fall back to clear text.
  std::optional<std::string> Protect(std::string_view plain, std::string_view section, std::string_view key);
  // Empty optional when the value is damaged, was made under another key or for another
  // section/key, or no key could be had.
  std::optional<std::string> Unprotect(std::string_view stored, std::string_view section, std::string_view key);

  // Why the last call failed, for the log (never holds the secret).
  const std::string &LastError() const { return FLastError; }

private:
  bool LoadKey(bool create);

  std::filesystem::path FKeyFolder;
  std::string FKey;
  std::string FLastError;
};
