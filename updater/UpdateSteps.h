#pragma once

#include "Download.h"
#include "uZips.h"

#include <filesystem>
#include <optional>
#include <string>

// The updater's work without its window: every step takes the program folder and
// returns what happened, so the window only shows texts and progress.

inline constexpr const char *kUpdateIniName = "Update.ini";
inline constexpr const char *kUpdateFolderName = "Update";
inline constexpr const char *kPackageName = "Updates.zip";
// Trusted publisher keys laid beside the updater by the install (see ReadTrustedKeys).
inline constexpr const char *kTrustedKeysName = "UpdateKeys.txt";
// At most this much of a package's ".sig" is read.
inline constexpr uint64_t kMaxSignatureFetchBytes = 512;
inline constexpr long kSignatureTime_s = 60;

// The installer program's file name in the program folder.
std::string InstallerName();

// Section Update, key Url of appPath/Update.ini (names matched without regard to case);
// empty when the file or the value is missing.
std::string ReadUpdateUrl(const std::filesystem::path &appPath);

// Deletes everything inside folder, subfolders included, never following links out of
// it; true when all is gone.
bool DeleteFolderContents(const std::filesystem::path &folder);

// Removes the Update folder, the old package and the old installer in this order, then the
// temporary files of downloads that were cut off; gives the first path of the first three
// that could not be removed, or nothing when all are gone.
std::optional<std::filesystem::path> ClearOldFiles(const std::filesystem::path &appPath);

enum class TFetchResult { Ok, DownloadFailed, NotVerified, WriteFailed };

// Downloads url into packageFile (nothing left there on failure) and checks its detached
// signature, fetched from url + ".sig", against the trusted keys before the package gets
// its name. No trusted key means nothing verifies. progress and abort as in DownloadToFile.
TFetchResult FetchVerifiedPackage(const std::string &url, const std::filesystem::path &packageFile,
                                  const std::filesystem::path &trustedKeysFile,
                                  const TDownloadLimits &limits, const TProgressFn &progress,
                                  const std::atomic<bool> *abort, std::string &detail);

// Unpacks packageFile into appPath. False when the extraction raised an error (detail
// tells it); true otherwise, whatever ExtractArchive returned. installerDigest receives
// the digest of the installer when the package brought one (the last one written).
bool ExtractPackageInto(const std::filesystem::path &appPath, const std::filesystem::path &packageFile,
                        std::optional<TContentDigest> &installerDigest, std::string &detail);

enum class TInstallerStart { NotPresent, Refused, Started };

// Starts installer, detached, without arguments or a shell, in its own folder (the program
// folder) and by its own path, only when its content has expectedDigest: the file is
// opened once and hashed through that handle, and it starts only if the path still names
// that very file, unchanged since, so what runs is what was checked.
TInstallerStart RunVerifiedInstaller(const std::filesystem::path &installer,
                                     const std::optional<TContentDigest> &expectedDigest);
