#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <vlc/vlc.h>

struct AVBSFContext;
struct AVFormatContext;
struct AVPacket;

// The RTSP client the video component lacks: Debian's libVLC is built without one, so
// libavformat opens the camera in-process over TCP and remuxes its streams, without
// re-encoding, to MPEG-TS that libVLC reads through media callbacks (demux "ts").
//
// One bridge serves one libVLC media (one start): the media's open, read and close
// callbacks run Open, Read and Close on libVLC's input thread. libVLC's events keep their
// meaning: an open that fails is libVLC's error, a read that gives nothing more is its
// end.
//
// Thread: Open, Read and Close on one thread at a time (libVLC's input thread); Abort and
// TakeFailure from any thread. The bridge must outlive every input of its media: the
// owner aborts it, lets libVLC stop or replace the media (which joins the input), and
// only then destroys it.
class TRtspBridge {
public:
  // A camera that does not answer within kOpenTimeoutMs, or that sends nothing for
  // kStallTimeoutMs while playing, counts as gone. Both stay below the video component's
  // own watchdog, so the bridge reports first and says why.
  static constexpr int kOpenTimeoutMs = 10000;
  static constexpr int kStallTimeoutMs = 5000;
  // A failure reason keeps at most this many of FFmpeg's error lines, each cut to
  // kNoteChars: one log line per failure, whatever FFmpeg says meanwhile.
  static constexpr size_t kMaxNotes = 3;
  static constexpr size_t kNoteChars = 160;

  // True for the addresses the bridge plays (scheme rtsp).
  static bool Handles(const std::string &url);
  // Media options of a bridged start, after the start options of every stream. The
  // read-ahead cap keeps libVLC from buffering 16 MiB per stream.
  static std::vector<std::string> MediaOptions();

  explicit TRtspBridge(std::string url, int openTimeoutMs = kOpenTimeoutMs, int stallTimeoutMs = kStallTimeoutMs);
  ~TRtspBridge();
  TRtspBridge(const TRtspBridge &) = delete;
  TRtspBridge &operator=(const TRtspBridge &) = delete;

  // A new libVLC media reading this bridge (owned by the caller), with MediaOptions added.
  libvlc_media_t *NewMedia(libvlc_instance_t *instance);

  // Makes a blocked open or read give up at once, and every later one fail: libVLC's stop
  // waits for the input thread, which may sit in a network read for up to a time-out.
  void Abort();
  bool Aborted() const { return FAborted.load(); }

  // Connects, reads the session description and prepares the MPEG-TS output. False on
  // failure (the reason is kept for TakeFailure); nothing stays open then.
  bool Open();
  // Up to `size` bytes of MPEG-TS; 0 once the stream has ended, stalled, failed or was
  // aborted (and for every read after that).
  int64_t Read(uint8_t *buffer, size_t size);
  void Close();

  // Why the last open or read failed, once (empty when nothing failed since the last
  // call, and after an abort: a stop is not a failure).
  std::string TakeFailure();

  const std::string &Url() const { return FUrl; }

  // FFmpeg's log lines of the calling thread go to the bridge working on it.
  void Note(const char *line);

private:
  static int Interrupt(void *self);
  static int WriteOut(void *self, const uint8_t *data, int size);
  bool OpenOutput();
  void Remux(AVPacket *packet);
  void Mux(AVPacket *packet, int in, int out);
  void Fail(const std::string &what, int code);

  const std::string FUrl;
  const std::chrono::milliseconds FOpenTimeout;
  const std::chrono::milliseconds FStallTimeout;
  std::atomic<bool> FAborted{false};
  // Once a time-out has fired it keeps firing: FFmpeg asks again while it unwinds, and a
  // callback that changed its mind would leave it blocked for another network wait.
  bool FTimedOut = false;
  bool FOpening = false;
  bool FEnded = false;
  std::chrono::steady_clock::time_point FWaitSince;

  AVFormatContext *FIn = nullptr;
  AVFormatContext *FOut = nullptr;
  AVPacket *FPacket = nullptr;
  std::vector<int> FMap;              // input stream -> output stream, -1 when dropped
  std::vector<AVBSFContext *> FBsf;   // per input stream: parameter sets before key frames
  std::vector<int64_t> FLastDts;      // per output stream, in its time base
  std::vector<std::vector<AVPacket *>> FHeld; // per input stream: packets awaiting a first timestamp
  std::vector<uint8_t> FPending;      // muxed bytes not yet read
  size_t FPendingPos = 0;

  std::mutex FFailureLock;
  std::string FFailure;
  std::vector<std::string> FNotes;
};
