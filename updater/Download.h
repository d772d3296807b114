#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// HTTP(S) GET with libcurl for the updater: http and https only, no automatic redirects
// (a 3xx is a failure), no proxy, only status 200 accepted, a connect time-out, a stall
// time-out and a size cap enforced while receiving. The request carries the headers the
// updater always sent (Accept, User-Agent, Content-Type).
struct TDownloadLimits {
  long connectTimeout_s = 15;
  // The transfer ends when fewer than stallSpeed_Bps bytes per second arrive for stallTime_s.
  long stallTime_s = 20;
  long stallSpeed_Bps = 1;
  // A server that trickles just enough to pass the stall check would keep the updater for
  // days: past averageAfter_s the transfer must average minAverageSpeed_Bps, and it never
  // takes longer than totalTime_s in all (0: no limit).
  long averageAfter_s = 60;
  long minAverageSpeed_Bps = 1024;
  long totalTime_s = 2 * 3600;
  uint64_t maxBytes = 256ull << 20;
};

struct TDownloadResult {
  bool ok = false;
  bool writeFailed = false; // the transfer was fine, but the file could not be written
  std::string error;        // for the operator; empty when ok
};

// Called on the downloading thread, possibly often: received and expected bytes (expected
// is 0 while unknown). It must only hand the numbers on, never touch widgets.
using TProgressFn = std::function<void(uint64_t received, uint64_t expected)>;

// Decides on the complete download (an open regular file, positioned anywhere) before it
// gets its final name; false refuses it.
using TAcceptFn = std::function<bool(int fd)>;

// Fetches url into memory, at most limits.maxBytes. Blocks; any thread.
TDownloadResult DownloadToMemory(const std::string &url, const TDownloadLimits &limits, std::string &body,
                                 const std::atomic<bool> *abort = nullptr);

// Fetches url into a fresh temporary file beside finalPath; when the transfer is complete
// and accept (if given) agrees, renames it to finalPath, replacing what was there. On any
// failure the temporary file is removed and finalPath is left untouched. Blocks; any
// thread. abort, when set, ends the transfer early (as a failure).
TDownloadResult DownloadToFile(const std::string &url, const std::filesystem::path &finalPath,
                               const TDownloadLimits &limits, const TProgressFn &progress = {},
                               const TAcceptFn &accept = {}, const std::atomic<bool> *abort = nullptr);
