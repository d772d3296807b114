/*
 * Fetches an http or https URL with libcurl, either into a string or into a file, within size,
 * time and speed limits. Each entry point fills a TSink with a put function and calls Perform,
 * which configures one easy handle, runs it, and turns the flags set by WriteCallback and
 * ProgressCallback into a result. The result's second field is true only for failures on the local
 * side, such as a failed write. DownloadToFile writes to a temporary file beside the target, syncs
 * it, offers it to accept, and renames it into place only on success.
 */
#include "Download.h"

#include "UniqueHandle.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>

namespace {

struct TCurlDeleter {
  void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct TSlistDeleter {
  void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};
using TCurl = std::unique_ptr<CURL, TCurlDeleter>;
using TSlist = std::unique_ptr<curl_slist, TSlistDeleter>;

// curl_global_init runs at most once per process, even if several threads start downloads.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where received bytes go: a sink function and the running count against the cap.
struct TSink {
  // received never exceeds maxBytes, so the subtraction in WriteCallback cannot wrap.
  uint64_t maxBytes = 0;
  uint64_t received = 0;
  bool tooLarge = false;
  bool writeFailed = false;
  std::function<bool(const char *, size_t)> put;
  const TProgressFn *progress = nullptr;
  const std::atomic<bool> *abort = nullptr;
  // The average-speed rule (libcurl has none of its own).
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  long averageAfter_s = 0;
  long minAverageSpeed_Bps = 0;
  bool tooSlow = false;
};

// With maxBytes 100 and received 90, a 20-byte chunk exceeds the remaining 10, so the transfer
// ends flagged tooLarge. A maxBytes of 0 rejects any non-empty chunk.
size_t WriteCallback(char *data, size_t size, size_t count, void *user) {
  auto *sink = static_cast<TSink *>(user);
  size_t n = size * count;
  if (n > sink->maxBytes - sink->received) {
    sink->tooLarge = true;
    return 0; // ends the transfer with CURLE_WRITE_ERROR
  }
  if (!sink->put(data, n)) {
    sink->writeFailed = true;
    return 0;
  }
  sink->received += n;
  return n;
}

int ProgressCallback(void *user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t) {
  auto *sink = static_cast<TSink *>(user);
  // The abort flag is checked first; a nonzero return ends the transfer.
  if (sink->abort && sink->abort->load()) return 1;
  if (sink->minAverageSpeed_Bps > 0) {
    const double elapsed_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sink->started).count();
    // A zero averageAfter_s still waits for elapsed time to exceed zero. With averageAfter_s 10
    // and 1000 B/s, 8000 bytes received at 12 s is under 12000, so the transfer is aborted as too
    // slow.
    if (elapsed_s > static_cast<double>(sink->averageAfter_s) &&
        static_cast<double>(dlNow) < elapsed_s * static_cast<double>(sink->minAverageSpeed_Bps)) {
      sink->tooSlow = true;
      return 1;
    }
  }
  if (sink->progress && *sink->progress)
    (*sink->progress)(static_cast<uint64_t>(dlNow), static_cast<uint64_t>(dlTotal));
  return 0;
}

TDownloadResult Perform(const std::string &url, const TDownloadLimits &limits, TSink &sink) {
  GlobalInit();
  TCurl curl(curl_easy_init());
  if (!curl) return {false, false, "libcurl cannot start"};
  TSlist headers;
  for (const char *h : {"Accept: text/html, */*", "Content-Type: text/html"})
    headers.reset(curl_slist_append(headers.release(), h));
  char errorText[CURL_ERROR_SIZE] = "";
  CURL *c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROXY, ""); // no proxy, whatever the environment says
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // An empty cookie file turns on the cookie engine without reading any file.
  curl_easy_setopt(c, CURLOPT_COOKIEFILE, ""); // cookies allowed within the transfer
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connectTimeout_s);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.stallSpeed_Bps);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.stallTime_s);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, limits.totalTime_s);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteCallback);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
  sink.maxBytes = limits.maxBytes;
  sink.averageAfter_s = limits.averageAfter_s;
  sink.minAverageSpeed_Bps = limits.minAverageSpeed_Bps;
  sink.started = std::chrono::steady_clock::now();

  CURLcode rc = curl_easy_perform(c);
  // The flags are tested before rc because the callbacks' refusals surface only as generic write
  // or abort errors. An abort via the flag falls through to libcurl's own text.
  if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
    return {false, false, "larger than " + std::to_string(limits.maxBytes) + " bytes"};
  if (sink.writeFailed) return {false, true, "write failed"};
  if (sink.tooSlow)
    return {false, false, "slower than " + std::to_string(limits.minAverageSpeed_Bps) + " bytes/s on average"};
  if (rc != CURLE_OK) return {false, false, errorText[0] ? errorText : curl_easy_strerror(rc)};
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // FAILONERROR already fails statuses of 400 and above, and redirects are not followed, so this
  // rejects any other status that is not 200, such as 3xx.
  if (status != 200) return {false, false, "HTTP status " + std::to_string(status)};
  return {true, false, {}};
}

} // namespace

TDownloadResult DownloadToMemory(const std::string &url, const TDownloadLimits &limits, std::string &body,
                                 const std::atomic<bool> *abort) {
  body.clear();
  TSink sink;
  sink.abort = abort;
  sink.put = [&](const char *p, size_t n) {
    body.append(p, n);
    return true;
  };
  TDownloadResult r = Perform(url, limits, sink);
  // On any failure the caller gets an empty body, never a partial one.
  if (!r.ok) body.clear();
  return r;
}

TDownloadResult DownloadToFile(const std::string &url, const std::filesystem::path &finalPath,
                               const TDownloadLimits &limits, const TProgressFn &progress,
                               const TAcceptFn &accept, const std::atomic<bool> *abort) {
  // The temporary file sits in the same folder so the final rename stays on one filesystem. For
  // example, "/d/pkg" becomes "/d/pkg." plus six characters chosen by mkostemp.
  std::string tmpl = finalPath.string() + ".XXXXXX";
  TUniqueFd file(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (!file) return {false, true, "cannot create a file beside " + finalPath.string()};
  const std::filesystem::path tmp = tmpl;
  TSink sink;
  sink.abort = abort;
  sink.progress = &progress;
  const int fd = file.Get();
  sink.put = [fd](const char *p, size_t n) {
    while (n > 0) {
      ssize_t w = ::write(fd, p, n);
      // Interrupted writes are retried, and short writes continue from where they stopped; a
      // zero-byte write counts as failure.
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  };
  TDownloadResult r = Perform(url, limits, sink);
  // The data is synced before accept inspects the descriptor, so nothing unsynced is accepted.
  if (r.ok && ::fsync(fd) != 0) r = {false, true, "cannot write " + tmp.string()};
  if (r.ok && accept && !accept(fd)) r = {false, false, "refused"};
  if (file.Close() != 0 && r.ok) r = {false, true, "cannot write " + tmp.string()};
  std::error_code ec;
  if (r.ok) {
    std::filesystem::rename(tmp, finalPath, ec);
    if (ec) r = {false, true, "cannot rename to " + finalPath.string() + ": " + ec.message()};
  }
  // On every failure path the temporary file is removed, and a removal error is ignored.
  if (!r.ok) std::filesystem::remove(tmp, ec);
  return r;
}
