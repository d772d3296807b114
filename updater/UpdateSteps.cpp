#include "UpdateSteps.h"

#include "ExeNames.h"
#include "IniFile.h"
#include "Signature.h"
#include "UniqueHandle.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char **environ;

namespace fs = std::filesystem;

namespace {

bool IsRealFolder(const fs::path &p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

bool ExistsAsEntry(const fs::path &p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

bool DigestOfFd(int fd, TContentDigest &digest) {
  if (sodium_init() < 0) return false;
  crypto_generichash_state hash;
  crypto_generichash_init(&hash, nullptr, 0, digest.size());
  unsigned char buf[64 * 1024];
  off_t offset = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    crypto_generichash_update(&hash, buf, static_cast<size_t>(n));
    offset += n;
  }
  crypto_generichash_final(&hash, digest.data(), digest.size());
  return true;
}

// The same file, unchanged since it was looked at: any write or mode change moves ctime.
bool SameUnchangedFile(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Starts the program checked through fd by its own path, so that a script installer finds
// itself and its files ($0), with workDir as its working folder, in a grandchild of a new
// session (it outlives the updater and is nobody's zombie). Just before the start the path
// must still name the very file checked, unchanged since; otherwise nothing starts. True
// once the program is running (a close-on-exec pipe tells a failed start from a good one).
// Only async-signal-safe calls after fork.
bool SpawnCheckedDetached(int fd, const std::string &path, const std::string &workDir) {
  struct stat checked {};
  if (::fstat(fd, &checked) != 0) return false;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  TUniqueFd readEnd(ends[0]), writeEnd(ends[1]);
  char *argv[] = {const_cast<char *>(path.c_str()), nullptr};
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::setsid();
    if (::fork() == 0) {
      struct stat now {};
      int err = 0;
      if (::chdir(workDir.c_str()) != 0 || ::lstat(path.c_str(), &now) != 0) {
        err = errno;
      } else if (!SameUnchangedFile(now, checked)) {
        err = ESTALE;
      } else {
        ::execve(path.c_str(), argv, environ);
        err = errno;
      }
      [[maybe_unused]] ssize_t n = ::write(writeEnd.Get(), &err, sizeof err);
      ::_exit(127);
    }
    ::_exit(0);
  }
  writeEnd.Reset();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  int err = 0;
  ssize_t n;
  while ((n = ::read(readEnd.Get(), &err, sizeof err)) < 0 && errno == EINTR) {
  }
  return n == 0; // closed by the successful exec
}

} // namespace

std::string InstallerName() { return ExeName("PlovanUpdateCovert"); }

std::string ReadUpdateUrl(const fs::path &appPath) {
  TIniFile ini(appPath / kUpdateIniName);
  return ini.ReadString("Update", "Url", "");
}

bool DeleteFolderContents(const fs::path &folder) {
  std::error_code ec;
  bool ok = true;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code rmEc;
    fs::remove_all(it->path(), rmEc); // does not follow links
    ok = ok && !rmEc;
  }
  return ok && !ec;
}

std::optional<fs::path> ClearOldFiles(const fs::path &appPath) {
  const fs::path folder = appPath / kUpdateFolderName;
  std::error_code ec;
  if (IsRealFolder(folder)) {
    DeleteFolderContents(folder);
    if (!fs::remove(folder, ec) || ec) return folder;
  }
  for (const fs::path &file : {appPath / kPackageName, appPath / InstallerName()}) {
    if (ExistsAsEntry(file) && (!fs::remove(file, ec) || ec)) return file;
  }
  // A download cut off by a power cut or a kill leaves its temporary file
  // ("Updates.zip.XXXXXX") behind; nothing else would ever remove it.
  const std::string partial = std::string(kPackageName) + ".";
  for (const fs::directory_entry &e : fs::directory_iterator(appPath, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() == partial.size() + 6 && name.starts_with(partial) && !e.is_directory(ec))
      fs::remove(e.path(), ec);
  }
  return std::nullopt;
}

TFetchResult FetchVerifiedPackage(const std::string &url, const fs::path &packageFile,
                                  const fs::path &trustedKeysFile, const TDownloadLimits &limits,
                                  const TProgressFn &progress, const std::atomic<bool> *abort,
                                  std::string &detail) {
  bool refused = false;
  auto verify = [&](int fd) {
    refused = true;
    std::vector<TPublicKey> keys = ReadTrustedKeys(trustedKeysFile);
    if (keys.empty()) {
      detail = "no trusted key in " + trustedKeysFile.string();
      return false;
    }
    TDownloadLimits sigLimits = limits;
    sigLimits.maxBytes = kMaxSignatureFetchBytes;
    // A few hundred bytes: a minute is plenty on any line that can carry the package.
    sigLimits.totalTime_s = kSignatureTime_s;
    std::string sig;
    TDownloadResult r = DownloadToMemory(url + ".sig", sigLimits, sig, abort);
    if (!r.ok) {
      detail = "signature: " + r.error;
      return false;
    }
    if (!VerifyFileDetached(fd, {reinterpret_cast<const unsigned char *>(sig.data()), sig.size()}, keys)) {
      detail = "bad signature";
      return false;
    }
    refused = false;
    return true;
  };
  TDownloadResult r = DownloadToFile(url, packageFile, limits, progress, verify, abort);
  if (r.ok) return TFetchResult::Ok;
  if (refused) return TFetchResult::NotVerified;
  detail = r.error;
  return r.writeFailed ? TFetchResult::WriteFailed : TFetchResult::DownloadFailed;
}

bool ExtractPackageInto(const fs::path &appPath, const fs::path &packageFile,
                        std::optional<TContentDigest> &installerDigest, std::string &detail) {
  installerDigest.reset();
  const fs::path installer = InstallerName();
  try {
    int n = ExtractArchive(appPath.string(), packageFile.string(), [&](const TExtractedFile &f) {
      if (f.relativePath == installer) installerDigest = f.digest;
    });
    detail = "result " + std::to_string(n);
    return true;
  } catch (const std::exception &e) {
    detail = e.what();
    return false;
  }
}

TInstallerStart RunVerifiedInstaller(const fs::path &installer,
                                     const std::optional<TContentDigest> &expectedDigest) {
  const TUniqueFd file(::open(installer.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file) return errno == ENOENT ? TInstallerStart::NotPresent : TInstallerStart::Refused;
  const int fd = file.Get();
  struct stat st{};
  TContentDigest digest;
  if (!expectedDigest || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !DigestOfFd(fd, digest) ||
      sodium_memcmp(digest.data(), expectedDigest->data(), digest.size()) != 0)
    return TInstallerStart::Refused;
  // The package format carries no modes: the checked installer becomes executable for
  // whoever may read it.
  mode_t mode = st.st_mode & 0777;
  mode_t wanted = mode | ((mode & 0444) >> 2);
  if (wanted != mode && ::fchmod(fd, wanted) != 0) return TInstallerStart::Refused;
  return SpawnCheckedDetached(fd, installer.string(), installer.parent_path().string()) ? TInstallerStart::Started
                                                                                       : TInstallerStart::Refused;
}
