#include "RtspBridge.h"

#include "VlcPlayer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace {

using Steady = std::chrono::steady_clock;

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using TWrittenBytes = const uint8_t *;
#else
using TWrittenBytes = uint8_t *;
#endif

constexpr int kOutBufferBytes = 64 * 1024;
// Packets of a stream held back until its first timestamp; past this the stream has none
// and they go out numbered from zero.
constexpr size_t kMaxHeldPackets = 16;
// How much of the stream FFmpeg may look at to learn the codecs, in microseconds.
constexpr int64_t kAnalyzeUs = 1000000;

// The bridge working on this thread: FFmpeg logs on the thread that called it, so its
// lines reach the stream they are about.
thread_local TRtspBridge *tWorking = nullptr;

void LogToBridge(void *avcl, int level, const char *fmt, va_list args) {
  TRtspBridge *bridge = tWorking;
  // libVLC's own decoders log through the same global callback on their threads; it runs
  // quiet, so their lines are dropped as before.
  if (!bridge || level > AV_LOG_ERROR) return;
  char line[512];
  int prefix = 1;
  av_log_format_line2(avcl, level, fmt, args, line, sizeof line, &prefix);
  bridge->Note(line);
}

// libVLC's codec modules install their own log callback whenever a decoder opens, so the
// bridge installs its own again around each of its FFmpeg calls.
class TWorkingOn {
public:
  explicit TWorkingOn(TRtspBridge *bridge) {
    av_log_set_callback(LogToBridge);
    tWorking = bridge;
  }
  ~TWorkingOn() { tWorking = nullptr; }
  TWorkingOn(const TWorkingOn &) = delete;
  TWorkingOn &operator=(const TWorkingOn &) = delete;
};

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// What FFmpeg's MPEG-TS muxer carries among the codecs of cameras and encoders (it does
// not say so itself: asked, it answers only for its default codecs). G.711, the audio of
// many cameras, is not among them.
bool TsCarries(AVCodecID codec) {
  switch (codec) {
  case AV_CODEC_ID_H264:
  case AV_CODEC_ID_HEVC:
  case AV_CODEC_ID_MPEG1VIDEO:
  case AV_CODEC_ID_MPEG2VIDEO:
  case AV_CODEC_ID_MPEG4:
  case AV_CODEC_ID_AAC:
  case AV_CODEC_ID_AAC_LATM:
  case AV_CODEC_ID_MP2:
  case AV_CODEC_ID_MP3:
  case AV_CODEC_ID_AC3:
  case AV_CODEC_ID_EAC3:
  case AV_CODEC_ID_OPUS:
    return true;
  default:
    return false;
  }
}

bool RepeatsParameterSets(AVCodecID codec) { return codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC; }

int OpenCallback(void *opaque, void **data, uint64_t *size) {
  *data = opaque;
  *size = UINT64_MAX; // a live stream: no size, no seeking
  return static_cast<TRtspBridge *>(opaque)->Open() ? 0 : -1;
}

ssize_t ReadCallback(void *data, unsigned char *buffer, size_t size) {
  return static_cast<ssize_t>(static_cast<TRtspBridge *>(data)->Read(buffer, size));
}

void CloseCallback(void *data) { static_cast<TRtspBridge *>(data)->Close(); }

} // namespace

bool TRtspBridge::Handles(const std::string &url) { return VlcScheme(url) == "rtsp"; }

std::vector<std::string> TRtspBridge::MediaOptions() {
  return {":demux=ts", ":prefetch-read-size=65536", ":prefetch-buffer-size=2048"};
}

TRtspBridge::TRtspBridge(std::string url, int openTimeoutMs, int stallTimeoutMs)
    : FUrl(std::move(url)), FOpenTimeout(openTimeoutMs), FStallTimeout(stallTimeoutMs) {
  static std::once_flag network;
  std::call_once(network, [] { avformat_network_init(); });
}

TRtspBridge::~TRtspBridge() { Close(); }

libvlc_media_t *TRtspBridge::NewMedia(libvlc_instance_t *instance) {
  libvlc_media_t *media = libvlc_media_new_callbacks(instance, OpenCallback, ReadCallback, nullptr, CloseCallback, this);
  if (!media) return nullptr;
  for (const std::string &option : MediaOptions()) libvlc_media_add_option(media, option.c_str());
  return media;
}

void TRtspBridge::Abort() { FAborted.store(true); }

int TRtspBridge::Interrupt(void *self) {
  auto *bridge = static_cast<TRtspBridge *>(self);
  if (bridge->FAborted.load() || bridge->FTimedOut) return 1;
  const auto limit = bridge->FOpening ? bridge->FOpenTimeout : bridge->FStallTimeout;
  if (Steady::now() - bridge->FWaitSince < limit) return 0;
  bridge->FTimedOut = true;
  return 1;
}

void TRtspBridge::Note(const char *line) {
  std::string text(line);
  // "[tcp @ 0x55d1c0a8] ...": the component's name tells, its address does not.
  const size_t at = text.find(" @ 0x");
  const size_t close = text.find("] ");
  if (!text.empty() && text[0] == '[' && at != std::string::npos && close != std::string::npos && at < close) {
    text.erase(at, close - at);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return;
  if (text.size() > kNoteChars) text.resize(kNoteChars);
  std::lock_guard<std::mutex> lock(FFailureLock);
  if (std::find(FNotes.begin(), FNotes.end(), text) != FNotes.end()) return;
  if (FNotes.size() == kMaxNotes) FNotes.erase(FNotes.begin());
  FNotes.push_back(std::move(text));
}

void TRtspBridge::Fail(const std::string &what, int code) {
  if (FAborted.load()) return;
  std::string reason = what;
  if (FTimedOut) {
    reason += FOpening ? "：打开超时 " + std::to_string(FOpenTimeout.count()) + " ms"
                       : "：无数据超时 " + std::to_string(FStallTimeout.count()) + " ms";
  } else if (code < 0) {
    reason += "：" + ErrorText(code);
  }
  std::lock_guard<std::mutex> lock(FFailureLock);
  for (const std::string &note : FNotes) reason += " | " + note;
  FNotes.clear();
  FFailure = std::move(reason);
}

std::string TRtspBridge::TakeFailure() {
  std::lock_guard<std::mutex> lock(FFailureLock);
  std::string failure;
  failure.swap(FFailure);
  return failure;
}

bool TRtspBridge::Open() {
  Close();
  {
    std::lock_guard<std::mutex> lock(FFailureLock);
    FNotes.clear();
  }
  FTimedOut = false;
  FEnded = false;
  FOpening = true;
  FWaitSince = Steady::now();
  if (FAborted.load()) return false;
  TWorkingOn working(this);

  FIn = avformat_alloc_context();
  FPacket = av_packet_alloc();
  if (!FIn || !FPacket) {
    Fail("打开失败", AVERROR(ENOMEM));
    Close();
    return false;
  }
  FIn->interrupt_callback.callback = &TRtspBridge::Interrupt;
  FIn->interrupt_callback.opaque = this;
  FIn->max_analyze_duration = kAnalyzeUs;
  AVDictionary *options = nullptr;
  av_dict_set(&options, "rtsp_transport", "tcp", 0);
  int rc = avformat_open_input(&FIn, FUrl.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) { // FFmpeg has freed the context
    FIn = nullptr;
    Fail("打开失败", rc);
    Close();
    return false;
  }
  // The session description names the codecs, which is all the remuxing needs; probing
  // the stream for more would hold the first picture back by up to a second. Only a
  // stream the description leaves unnamed is probed.
  bool named = true;
  for (unsigned i = 0; i < FIn->nb_streams; ++i) named = named && FIn->streams[i]->codecpar->codec_id != AV_CODEC_ID_NONE;
  if (!named && (rc = avformat_find_stream_info(FIn, nullptr)) < 0) {
    Fail("读不到流信息", rc);
    Close();
    return false;
  }
  if (!OpenOutput()) {
    Close();
    return false;
  }
  FOpening = false;
  return true;
}

bool TRtspBridge::OpenOutput() {
  int rc = avformat_alloc_output_context2(&FOut, nullptr, "mpegts", nullptr);
  if (rc < 0 || !FOut) {
    Fail("无法建立 MPEG-TS 输出", rc);
    return false;
  }
  const unsigned count = FIn->nb_streams;
  FMap.assign(count, -1);
  FBsf.assign(count, nullptr);
  FHeld.assign(count, {});
  int outputs = 0;
  for (unsigned i = 0; i < count; ++i) {
    const AVCodecParameters *par = FIn->streams[i]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    // What MPEG-TS cannot carry (G.711 audio of many cameras) is left out; the video
    // still plays.
    if (!TsCarries(par->codec_id)) continue;
    AVStream *out = avformat_new_stream(FOut, nullptr);
    if (!out || avcodec_parameters_copy(out->codecpar, par) < 0) {
      Fail("无法建立 MPEG-TS 输出", AVERROR(ENOMEM));
      return false;
    }
    out->codecpar->codec_tag = 0;
    FMap[i] = outputs++;
    // FFmpeg's TS muxer writes the parameter sets only where the camera put them; a camera
    // that sends them in the session description alone would stay black.
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && RepeatsParameterSets(par->codec_id) && par->extradata_size > 0) {
      const AVBitStreamFilter *filter = av_bsf_get_by_name("dump_extra");
      AVBSFContext *bsf = nullptr;
      if (filter && av_bsf_alloc(filter, &bsf) == 0) {
        avcodec_parameters_copy(bsf->par_in, par);
        bsf->time_base_in = FIn->streams[i]->time_base;
        av_opt_set(bsf->priv_data, "freq", "keyframe", 0);
        if (av_bsf_init(bsf) == 0) {
          FBsf[i] = bsf;
        } else {
          av_bsf_free(&bsf);
        }
      }
    }
  }
  if (outputs == 0) {
    Fail("没有可播放的流", 0);
    return false;
  }
  FLastDts.assign(outputs, AV_NOPTS_VALUE);
  auto *buffer = static_cast<uint8_t *>(av_malloc(kOutBufferBytes));
  if (!buffer) {
    Fail("无法建立 MPEG-TS 输出", AVERROR(ENOMEM));
    return false;
  }
  // FFmpeg 7 made the written bytes const; the callback takes either.
  FOut->pb = avio_alloc_context(buffer, kOutBufferBytes, 1, this, nullptr,
                                [](void *self, TWrittenBytes data, int size) { return WriteOut(self, data, size); },
                                nullptr);
  if (!FOut->pb) {
    av_free(buffer);
    Fail("无法建立 MPEG-TS 输出", AVERROR(ENOMEM));
    return false;
  }
  FOut->flags |= AVFMT_FLAG_CUSTOM_IO;
  rc = avformat_write_header(FOut, nullptr);
  if (rc < 0) {
    Fail("无法建立 MPEG-TS 输出", rc);
    return false;
  }
  return true;
}

int TRtspBridge::WriteOut(void *self, const uint8_t *data, int size) {
  auto *bridge = static_cast<TRtspBridge *>(self);
  bridge->FPending.insert(bridge->FPending.end(), data, data + size);
  return size;
}

int64_t TRtspBridge::Read(uint8_t *buffer, size_t size) {
  TWorkingOn working(this);
  while (FPendingPos >= FPending.size()) {
    FPending.clear();
    FPendingPos = 0;
    if (!FIn || !FOut || FEnded) return 0;
    if (FAborted.load()) {
      FEnded = true;
      return 0;
    }
    // The stall is counted from here: a player that paused reading has not stalled.
    FWaitSince = Steady::now();
    const int rc = av_read_frame(FIn, FPacket);
    if (rc < 0) {
      FEnded = true;
      Fail(rc == AVERROR_EOF ? "流结束" : "流中断", rc);
      return 0;
    }
    Remux(FPacket);
    av_packet_unref(FPacket);
    avio_flush(FOut->pb);
  }
  const size_t count = std::min(size, FPending.size() - FPendingPos);
  std::memcpy(buffer, FPending.data() + FPendingPos, count);
  FPendingPos += count;
  return static_cast<int64_t>(count);
}

void TRtspBridge::Remux(AVPacket *packet) {
  const int in = packet->stream_index;
  if (in < 0 || in >= static_cast<int>(FMap.size()) || FMap[in] < 0) return;
  AVBSFContext *bsf = FBsf[in];
  if (!bsf) {
    Mux(packet, in, FMap[in]);
    return;
  }
  if (av_bsf_send_packet(bsf, packet) < 0) return;
  AVPacket *filtered = av_packet_alloc();
  if (!filtered) return;
  while (av_bsf_receive_packet(bsf, filtered) == 0) {
    Mux(filtered, in, FMap[in]);
    av_packet_unref(filtered);
  }
  av_packet_free(&filtered);
}

// Timestamps into the output's time base, strictly increasing per stream, as the muxer
// demands. The first packet of an RTSP session often has none, and it is the key frame
// the picture starts from: it waits for the stream's first timestamp instead of being
// dropped.
void TRtspBridge::Mux(AVPacket *packet, int in, int out) {
  AVStream *source = FIn->streams[in];
  AVStream *target = FOut->streams[out];
  int64_t &last = FLastDts[out];
  std::vector<AVPacket *> &held = FHeld[in];
  if (packet->pts == AV_NOPTS_VALUE && packet->dts == AV_NOPTS_VALUE && last == AV_NOPTS_VALUE &&
      held.size() < kMaxHeldPackets) {
    if (AVPacket *copy = av_packet_clone(packet)) held.push_back(copy);
    return;
  }
  av_packet_rescale_ts(packet, source->time_base, target->time_base);
  if (packet->dts == AV_NOPTS_VALUE) packet->dts = packet->pts;
  if (!held.empty()) {
    // Just before the first timestamp (or from zero for a stream that has none).
    int64_t dts = packet->dts == AV_NOPTS_VALUE ? 0 : packet->dts - static_cast<int64_t>(held.size());
    for (AVPacket *early : held) {
      av_packet_rescale_ts(early, source->time_base, target->time_base);
      early->stream_index = out;
      early->pts = early->dts = dts++;
      last = early->dts;
      av_write_frame(FOut, early);
      av_packet_free(&early);
    }
    held.clear();
  }
  if (packet->dts == AV_NOPTS_VALUE) packet->dts = last == AV_NOPTS_VALUE ? 0 : last + 1;
  if (last != AV_NOPTS_VALUE && packet->dts <= last) packet->dts = last + 1;
  if (packet->pts == AV_NOPTS_VALUE || packet->pts < packet->dts) packet->pts = packet->dts;
  last = packet->dts;
  packet->stream_index = out;
  packet->pos = -1;
  av_write_frame(FOut, packet);
}

void TRtspBridge::Close() {
  if (FOut) {
    if (FOut->pb) {
      av_freep(&FOut->pb->buffer);
      avio_context_free(&FOut->pb);
    }
    avformat_free_context(FOut);
    FOut = nullptr;
  }
  for (AVBSFContext *&bsf : FBsf) av_bsf_free(&bsf);
  FBsf.clear();
  for (std::vector<AVPacket *> &held : FHeld) {
    for (AVPacket *&packet : held) av_packet_free(&packet);
  }
  FHeld.clear();
  if (FIn) {
    TWorkingOn working(this);
    avformat_close_input(&FIn);
  }
  av_packet_free(&FPacket);
  FMap.clear();
  FLastDts.clear();
  FPending.clear();
  FPendingPos = 0;
}
