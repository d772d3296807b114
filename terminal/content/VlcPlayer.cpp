#include "VlcPlayer.h"

#include "RtspBridge.h"
#include "Trim.h"
#include "uLog.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QResizeEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

bool IsLocalFile(const std::string &url) {
  if (url.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(url), ec);
}

// Without an X server (offscreen tests) there is no window to draw into: libVLC would
// open one of its own or fail, so decoding goes to dummy outputs.
bool NativeWindowsAvailable() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

} // namespace

bool IsSoftwareGl(const std::string &renderer) {
  if (renderer.empty()) return true;
  std::string lower = renderer;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char *soft : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "lavapipe"}) {
    if (lower.find(soft) != std::string::npos) return true;
  }
  return false;
}

const TGlRenderer &GlRenderer() {
  static const TGlRenderer probed = [] {
    TGlRenderer r;
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.create() || !surface.isValid() || !context.makeCurrent(&surface)) return r;
    if (const auto *name = context.functions()->glGetString(GL_RENDERER))
      r.Name = reinterpret_cast<const char *>(name);
    context.doneCurrent();
    r.Software = IsSoftwareGl(r.Name);
    return r;
  }();
  return probed;
}

std::vector<std::string> VlcEngineOptions(bool dummyOutput, bool softwareGl) {
  // libVLC 3: the title overlay switch is for versions before 2.1; marq and logo apply.
  std::vector<std::string> options{"--ignore-config", "--no-one-instance", "--intf=dummy",   "--quiet",
                                   "--drop-late-frames", "--network-caching=2000", "--spu", "--osd",
                                   "--no-video-on-top", "--no-overlay", "--no-snapshot-preview",
                                   "--sub-source=marq", "--sub-filter=logo:marq"};
  if (dummyOutput) {
    options.emplace_back("--vout=dummy");
    options.emplace_back("--aout=dummy");
  } else if (softwareGl) {
    // Setting the X window resets --vout to automatic; switching the GL modules off is
    // what survives it, leaving libVLC the X11 output.
    options.emplace_back("--gl=none");
    options.emplace_back("--gles2=none");
  }
  return options;
}

std::string VlcScheme(const std::string &url) {
  const auto sep = url.find("://");
  std::string scheme = Trim(sep == std::string::npos ? url : url.substr(0, sep));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme;
}

bool PlayerAddressAllowed(const std::string &url) {
  if (url.find("://") == std::string::npos) return false;
  const std::string scheme = VlcScheme(url);
  for (const char *allowed : {"http", "https", "rtmp", "rtmps", "rtsp"}) {
    if (scheme == allowed) return true;
  }
  return false;
}

std::vector<std::string> VlcStartOptions(const std::string &url) {
  std::vector<std::string> options;
  const std::string scheme = VlcScheme(url);
  if (scheme == "http" || scheme == "https") {
    options.emplace_back(":http-caching=500");
  } else {
    options.emplace_back(":network-caching=2000");
    options.emplace_back(":rtsp-tcp");
  }
  options.emplace_back(":deinterlace=0");
  options.emplace_back(":deinterlace-mode=discard");
  return options;
}

std::vector<std::string> VlcListOptions() { return {":deinterlace=0", ":deinterlace-mode=discard"}; }

TVlcPlayer::TVlcPlayer(QWidget *parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  FVideo = new QWidget(this);
  FVideo->setAutoFillBackground(true);
  FVideo->setPalette(pal);
  // libVLC draws into an X window of its own: the child must be native.
  FVideo->setAttribute(Qt::WA_NativeWindow);
  FVideo->setGeometry(rect());
  FWatchdog = new QTimer(this);
  FWatchdog->setInterval(kWatchTickMs);
  connect(FWatchdog, &QTimer::timeout, this, [this] { WatchdogTick(); });
}

TVlcPlayer::~TVlcPlayer() {
  // Events first: after detaching, no callback runs any more, so none can post to a
  // half-destroyed object. Then stop (blocking) and release the handles, list first.
  DetachEvents();
  AbortSource();
  if (FListPlayer) libvlc_media_list_player_stop(FListPlayer.get());
  if (FPlayer) libvlc_media_player_stop(FPlayer.get());
  FListPlayer.reset();
  FList.reset();
  FPlayer.reset();
  FInstance.reset();
  FRtsp.reset();
}

void TVlcPlayer::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  FVideo->setGeometry(rect());
}

bool TVlcPlayer::CreateEngine() {
  if (FPlayer) return true;
  if (FEngineFailed) return false;
  FDummyOutput = !NativeWindowsAvailable();
  bool softwareGl = false;
  if (!FDummyOutput) {
    const TGlRenderer &gl = GlRenderer();
    softwareGl = gl.Software;
    static bool told = false;
    if (!told && FLog) {
      told = true;
      const std::string renderer = gl.Name.empty() ? "无 OpenGL" : gl.Name;
      FLog->WriteHint(std::string("视频输出：") + (softwareGl ? "X11（OpenGL 为软件渲染：" : "OpenGL（") + renderer +
                      "）");
    }
  }
  const std::vector<std::string> options = VlcEngineOptions(FDummyOutput, softwareGl);
  std::vector<const char *> argv;
  for (const std::string &option : options) argv.push_back(option.c_str());
  FInstance.reset(libvlc_new(static_cast<int>(argv.size()), argv.data()));
  if (FInstance) FPlayer.reset(libvlc_media_player_new(FInstance.get()));
  if (!FPlayer) {
    FEngineFailed = true;
    FPlayer.reset();
    FInstance.reset();
    if (FLog) FLog->WriteError(FName + " 无法启动视频库 libVLC");
    return false;
  }
  // Clicks and keys belong to the window (the tool strip comes back on a click).
  libvlc_video_set_mouse_input(FPlayer.get(), 0);
  libvlc_video_set_key_input(FPlayer.get(), 0);
  AttachEvents();
  return true;
}

void TVlcPlayer::AttachEvents() {
  libvlc_event_manager_t *events = libvlc_media_player_event_manager(FPlayer.get());
  for (libvlc_event_type_t type :
       {libvlc_MediaPlayerEndReached, libvlc_MediaPlayerEncounteredError, libvlc_MediaPlayerPlaying}) {
    libvlc_event_attach(events, type, &TVlcPlayer::VlcEvent, this);
  }
  FEventsAttached = true;
}

void TVlcPlayer::DetachEvents() {
  if (!FEventsAttached || !FPlayer) return;
  libvlc_event_manager_t *events = libvlc_media_player_event_manager(FPlayer.get());
  for (libvlc_event_type_t type :
       {libvlc_MediaPlayerEndReached, libvlc_MediaPlayerEncounteredError, libvlc_MediaPlayerPlaying}) {
    libvlc_event_detach(events, type, &TVlcPlayer::VlcEvent, this);
  }
  FEventsAttached = false;
}

// Runs on a libVLC thread: only posts. A post to an object destroyed meanwhile is dropped
// by Qt, and the destructor detaches before the object goes.
void TVlcPlayer::VlcEvent(const libvlc_event_t *event, void *self) {
  auto *player = static_cast<TVlcPlayer *>(self);
  const int type = event->type;
  QMetaObject::invokeMethod(player, [player, type] { player->Deliver(type); }, Qt::QueuedConnection);
}

void TVlcPlayer::Deliver(int type) {
  if (type == libvlc_MediaPlayerEncounteredError || type == libvlc_MediaPlayerEndReached) LogSourceFailure();
  // After an error there is nothing left to watch; after an end a looping list starts
  // again, which the watchdog sees by itself.
  if (type == libvlc_MediaPlayerEncounteredError) {
    Unwatch();
    FWatchSuspended = false;
  }
  switch (type) {
  case libvlc_MediaPlayerEndReached: emit OnMediaPlayerEndReached(); break;
  case libvlc_MediaPlayerEncounteredError: emit OnMediaPlayerEncounteredError(); break;
  case libvlc_MediaPlayerPlaying: emit OnMediaPlayerPlaying(); break;
  default: break;
  }
}

void TVlcPlayer::BindWindow() {
  if (FDummyOutput) return;
  // Before play, or libVLC opens a window of its own.
  libvlc_media_player_set_xwindow(FPlayer.get(), static_cast<uint32_t>(FVideo->winId()));
}

TVlcMedia TVlcPlayer::NewMedia(const std::string &url, const std::vector<std::string> &options) {
  TVlcMedia media(IsLocalFile(url) ? libvlc_media_new_path(FInstance.get(), url.c_str())
                                   : libvlc_media_new_location(FInstance.get(), url.c_str()));
  if (!media) {
    if (FLog) FLog->WriteError(FName + " 无法创建媒体 -》" + url);
    return media;
  }
  for (const std::string &option : options) libvlc_media_add_option(media.get(), option.c_str());
  return media;
}

void TVlcPlayer::AbortSource() {
  if (FRtsp) FRtsp->Abort();
}

void TVlcPlayer::LogSourceFailure() {
  if (!FRtsp) return;
  const std::string why = FRtsp->TakeFailure();
  if (!why.empty() && FLog) FLog->WriteError(FName + " RTSP " + why + " -》" + FRtsp->Url());
}

void TVlcPlayer::StopPlayers() {
  AbortSource();
  if (FListPlayer) libvlc_media_list_player_stop(FListPlayer.get());
  libvlc_media_player_stop(FPlayer.get());
}

// A nested event loop rather than a sleep: the GUI stays alive while libVLC winds down.
// The caller must check that the object still exists afterwards (see Play).
bool TVlcPlayer::WaitNotPlaying() {
  if (!libvlc_media_player_is_playing(FPlayer.get())) return true;
  QEventLoop loop;
  QTimer poll;
  QElapsedTimer waited;
  bool stopped = false;
  QPointer<TVlcPlayer> alive(this);
  waited.start();
  connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!alive) {
      loop.quit();
    } else if (!libvlc_media_player_is_playing(FPlayer.get())) {
      stopped = true;
      loop.quit();
    } else if (waited.elapsed() >= kStopWaitCapMs) {
      loop.quit();
    }
  });
  FWaitingForStop = true;
  poll.start(kStopPollMs);
  loop.exec();
  if (!alive) return false;
  FWaitingForStop = false;
  if (!stopped && FLog) FLog->WriteError(FName + " 停止播放超时 " + std::to_string(kStopWaitCapMs) + " ms");
  return stopped;
}

void TVlcPlayer::Play(const std::string &url) {
  if (!CreateEngine()) return;
  FStartUrl = url;
  FStartPending = true;
  // The call that is waiting starts it once the player has stopped.
  if (FWaitingForStop) return;
  if (libvlc_media_player_is_playing(FPlayer.get())) {
    StopPlayers();
    QPointer<TVlcPlayer> alive(this);
    WaitNotPlaying();
    if (!alive) return;
  }
  StartPending();
}

void TVlcPlayer::StartPending() {
  if (!FStartPending) return;
  FStartPending = false;
  const std::string url = FStartUrl;
  FListLoop = false;
  // A list player left bound would carry on with its list at the next end.
  if (FListPlayer) libvlc_media_list_player_stop(FListPlayer.get());
  // Replacing or stopping the media waits for its input thread: a camera still opening
  // must give up first.
  AbortSource();
  // libVLC 3 ignores play after an end or an error: stop first.
  const libvlc_state_t state = libvlc_media_player_get_state(FPlayer.get());
  if (state == libvlc_Ended || state == libvlc_Error) libvlc_media_player_stop(FPlayer.get());
  std::unique_ptr<TRtspBridge> bridge;
  TVlcMedia media;
  if (TRtspBridge::Handles(url)) {
    bridge = std::make_unique<TRtspBridge>(Trim(url));
    media.reset(bridge->NewMedia(FInstance.get()));
    if (media) {
      for (const std::string &option : VlcStartOptions(url)) libvlc_media_add_option(media.get(), option.c_str());
    } else if (FLog) {
      FLog->WriteError(FName + " 无法创建媒体 -》" + url);
    }
  } else {
    media = NewMedia(url, VlcStartOptions(url));
  }
  if (!media) return;
  libvlc_media_player_set_media(FPlayer.get(), media.get()); // the player keeps its own reference
  FRtsp = std::move(bridge); // the old media's input has ended: its bridge can go
  BindWindow();
  if (libvlc_media_player_play(FPlayer.get()) != 0) {
    if (FLog) FLog->WriteError(FName + " 无法播放 -》" + url);
    return;
  }
  Watch(url);
}

void TVlcPlayer::Watch(const std::string &url) {
  FWatchSuspended = false;
  if (IsLocalFile(url)) {
    Unwatch();
    return;
  }
  FWatching = true;
  FWatchedUrl = url;
  FWatchedState = libvlc_NothingSpecial;
  FWatchedTimeMs = -1;
  FWatchedSince = Clock::Monotonic();
  FWatchdog->start();
}

void TVlcPlayer::Unwatch() {
  FWatching = false;
  FWatchdog->stop();
}

void TVlcPlayer::WatchdogTick() {
  if (!FWatching || !FPlayer) return;
  const Clock::Instant now = Clock::Monotonic();
  const libvlc_state_t state = State();
  const int64_t timeMs = TimeMs();
  const auto waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - FWatchedSince).count();
  // Right after play (and between the rounds of a looping list) the state may still
  // read stopped or nothing: that counts as opening.
  const auto opening = [](libvlc_state_t s) {
    return s == libvlc_Opening || s == libvlc_Buffering || s == libvlc_NothingSpecial || s == libvlc_Stopped;
  };
  std::string lost;
  if (opening(state)) {
    if (!opening(FWatchedState) && FWatchedState != libvlc_NothingSpecial) FWatchedSince = now;
    else if (waitedMs >= kWatchOpeningMs) lost = " 视频流打开超时 -》";
  } else if (state == libvlc_Playing) {
    if (FWatchedState != libvlc_Playing || timeMs != FWatchedTimeMs) {
      FWatchedSince = now;
      FWatchedTimeMs = timeMs;
    } else if (waitedMs >= kWatchFrozenMs) {
      lost = " 视频流停止不动 -》";
    }
  } else if (state == libvlc_Paused) {
    FWatchedSince = now; // a pause is the viewer's, not the stream's
    FWatchedState = state;
    return;
  } else if (state == libvlc_Ended && FListLoop) {
    FWatchedSince = now; // the list starts the entry again
    FWatchedState = libvlc_NothingSpecial;
    return;
  } else {
    // Ended or error: libVLC's own events tell.
    Unwatch();
    return;
  }
  FWatchedState = state;
  if (lost.empty()) return;
  Unwatch();
  if (FLog) FLog->WriteError(FName + lost + FWatchedUrl);
  // Reported like libVLC's own error, after whatever it has already posted. The player is
  // not stopped here: a stop waits for a stuck open to give up.
  QMetaObject::invokeMethod(this, [this] { Deliver(libvlc_MediaPlayerEncounteredError); }, Qt::QueuedConnection);
}

void TVlcPlayer::Pause() {
  if (!FPlayer) return;
  // A stream still opening is not paused by libVLC: without this its watchdog would fire
  // later, over the content that replaced it.
  if (FWatching) {
    Unwatch();
    FWatchSuspended = true;
  }
  if (libvlc_media_player_get_state(FPlayer.get()) == libvlc_Playing) libvlc_media_player_set_pause(FPlayer.get(), 1);
}

void TVlcPlayer::Resume() {
  if (!FPlayer) return;
  if (libvlc_media_player_get_state(FPlayer.get()) != libvlc_Paused) return;
  libvlc_media_player_set_pause(FPlayer.get(), 0);
  if (FWatchSuspended) Watch(FWatchedUrl);
}

bool TVlcPlayer::StopAndWait() {
  Unwatch();
  FWatchSuspended = false;
  if (!FPlayer) return true;
  FStartPending = false;
  StopPlayers();
  // The call that is waiting sees the stop through.
  if (FWaitingForStop) return true;
  QPointer<TVlcPlayer> alive(this);
  const bool stopped = WaitNotPlaying();
  if (!alive) return stopped;
  StartPending(); // a Play made during the wait: the latest wish is to play
  return stopped;
}

void TVlcPlayer::SetMute(bool mute) {
  if (!FPlayer) return;
  libvlc_audio_set_mute(FPlayer.get(), mute ? 1 : 0);
  FMuteSent = mute ? 1 : 0;
}

bool TVlcPlayer::HasVideoOutput() const { return FPlayer && libvlc_media_player_has_vout(FPlayer.get()) > 0; }

bool TVlcPlayer::IsPlaying() const { return FPlayer && State() == libvlc_Playing; }

libvlc_state_t TVlcPlayer::State() const {
  return FPlayer ? libvlc_media_player_get_state(FPlayer.get()) : libvlc_NothingSpecial;
}

QSize TVlcPlayer::VideoSize() const {
  unsigned width = 0;
  unsigned height = 0;
  if (!FPlayer || libvlc_video_get_size(FPlayer.get(), 0, &width, &height) != 0) return {};
  return QSize(static_cast<int>(width), static_cast<int>(height));
}

int64_t TVlcPlayer::TimeMs() const { return FPlayer ? libvlc_media_player_get_time(FPlayer.get()) : -1; }

void TVlcPlayer::PlayListClear() {
  if (!CreateEngine()) return;
  if (!FList) FList.reset(libvlc_media_list_new(FInstance.get()));
  if (!FList) return;
  libvlc_media_list_lock(FList.get());
  while (libvlc_media_list_count(FList.get()) > 0) libvlc_media_list_remove_index(FList.get(), 0);
  libvlc_media_list_unlock(FList.get());
}

void TVlcPlayer::PlayListAdd(const std::string &url) {
  if (!CreateEngine()) return;
  if (!FList) FList.reset(libvlc_media_list_new(FInstance.get()));
  if (!FList) return;
  TVlcMedia media = NewMedia(url, VlcListOptions());
  if (!media) return;
  libvlc_media_list_lock(FList.get());
  libvlc_media_list_add_media(FList.get(), media.get()); // the list keeps its own reference
  libvlc_media_list_unlock(FList.get());
}

void TVlcPlayer::PlayListSetLoop(bool loop) {
  if (!CreateEngine()) return;
  if (!FListPlayer) FListPlayer.reset(libvlc_media_list_player_new(FInstance.get()));
  if (!FListPlayer) return;
  FListLoop = loop;
  libvlc_media_list_player_set_playback_mode(FListPlayer.get(),
                                             loop ? libvlc_playback_mode_loop : libvlc_playback_mode_default);
}

void TVlcPlayer::PlayListPlay(int index) {
  if (!CreateEngine()) return;
  if (!FList) FList.reset(libvlc_media_list_new(FInstance.get()));
  if (!FListPlayer) FListPlayer.reset(libvlc_media_list_player_new(FInstance.get()));
  if (!FList || !FListPlayer) return;
  FStartPending = false; // the list replaces a start still waiting for a stop
  // After an end or an error libVLC 3 ignores play: stop first (the list player's stop
  // stops the media player and waits for it).
  AbortSource();
  libvlc_media_list_player_stop(FListPlayer.get());
  libvlc_media_player_stop(FPlayer.get());
  FRtsp.reset();
  libvlc_media_list_player_set_media_player(FListPlayer.get(), FPlayer.get());
  libvlc_media_list_player_set_media_list(FListPlayer.get(), FList.get());
  BindWindow();
  if (index < 0 || index >= PlayListCount()) {
    if (FLog) FLog->WriteError(FName + " 播放列表无此项 " + std::to_string(index));
    return;
  }
  // Its result is not a success flag in libVLC 3: the first play of a new list answers -1
  // and plays all the same.
  libvlc_media_list_player_play_item_at_index(FListPlayer.get(), index);
  TVlcMedia media(libvlc_media_list_item_at_index(FList.get(), index));
  char *mrl = media ? libvlc_media_get_mrl(media.get()) : nullptr;
  const std::string url = mrl ? mrl : "";
  libvlc_free(mrl);
  // A local file's address is a file:// location here, which Watch sees as a network one.
  if (url.rfind("file://", 0) == 0) {
    Unwatch();
  } else {
    Watch(url);
  }
}

int TVlcPlayer::PlayListCount() const {
  if (!FList) return 0;
  libvlc_media_list_lock(FList.get());
  const int count = libvlc_media_list_count(FList.get());
  libvlc_media_list_unlock(FList.get());
  return count;
}
