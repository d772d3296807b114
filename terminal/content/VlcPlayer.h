#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include <vlc/vlc.h>

#include "Clock.h"

class QTimer;

class TLog;
class TRtspBridge;

// Owning handles of libVLC: released through the library's own release function.
template <typename T, void (*Release)(T *)>
struct TVlcDeleter {
  void operator()(T *handle) const {
    if (handle) Release(handle);
  }
};
template <typename T, void (*Release)(T *)>
using TVlcHandle = std::unique_ptr<T, TVlcDeleter<T, Release>>;

using TVlcInstance = TVlcHandle<libvlc_instance_t, libvlc_release>;
using TVlcMediaPlayer = TVlcHandle<libvlc_media_player_t, libvlc_media_player_release>;
using TVlcMedia = TVlcHandle<libvlc_media_t, libvlc_media_release>;
using TVlcMediaList = TVlcHandle<libvlc_media_list_t, libvlc_media_list_release>;
using TVlcListPlayer = TVlcHandle<libvlc_media_list_player_t, libvlc_media_list_player_release>;

// The start options of every engine (with --vout/--aout dummy added where there is no X
// window to draw into, such as the offscreen platform of tests). With softwareGl, libVLC's
// OpenGL outputs are switched off: on a software rasteriser they cost most of a core per
// full-screen video, where the plain X11 output costs a fraction of it.
std::vector<std::string> VlcEngineOptions(bool dummyOutput, bool softwareGl = false);

// What OpenGL renders with on this display: the renderer string, and whether it is a
// software rasteriser (Mesa's llvmpipe and kin) or there is no OpenGL at all. Probed once
// per process.
struct TGlRenderer {
  std::string Name;
  bool Software = true;
};
const TGlRenderer &GlRenderer();

// Whether a renderer string names a software rasteriser.
bool IsSoftwareGl(const std::string &renderer);

// Media options of a start on an address: http(s) gets a short HTTP cache, anything else
// the network cache and RTSP over TCP; all end with the deinterlace options. Written in
// libVLC's media-option form (":name=value").
std::vector<std::string> VlcStartOptions(const std::string &url);

// Media options of a play-list entry (no caching option: the engine's applies).
std::vector<std::string> VlcListOptions();

// The scheme of an address: the text before "://" (the whole address when there is none),
// trimmed and lower-cased.
std::string VlcScheme(const std::string &url);

// True when the players may hand the address to libVLC: http, https, rtmp, rtmps and rtsp
// only, as VlcScheme reads the scheme. Whatever a terminal browser refuses (local files and
// devices, bare paths, scripts) and libVLC's own access modules (fd://, screen://...) are
// refused: an address from the server must not make libVLC read the machine.
bool PlayerAddressAllowed(const std::string &url);

// The video component: one libVLC media player drawing into a native child window of
// this widget, and an optional single media list with its list player (the play list).
//
// Thread: every call on the GUI thread. libVLC raises its events on its own threads; the
// callbacks only post them to this object, so the OnMediaPlayer* signals are emitted on
// the GUI thread, in the order of the events. No event is delivered after destruction.
//
// A start or stop that has to wait for a playing player to stop lets the event loop run
// meanwhile (the tool strip, tips, task ticks and socket reads go on); see Play and
// StopAndWait for what a call arriving during that wait does.
//
// If libVLC cannot be started the component stays inert: it plays nothing and raises no
// events (the failure is logged once).
class TVlcPlayer : public QWidget {
  Q_OBJECT
public:
  // How long a stop may take before the wait gives up (and logs it), in ms; the state is
  // polled every kStopPollMs.
  static constexpr int kStopPollMs = 10;
  static constexpr int kStopWaitCapMs = 5000;
  // libVLC raises no event for a network stream that stays opening (an unpublished RTMP
  // stream) or plays on with a clock that no longer moves (a publisher that died): a
  // watchdog, ticking every kWatchTickMs, reports either as an error after these times.
  static constexpr int kWatchTickMs = 1000;
  static constexpr int kWatchOpeningMs = 20000;
  static constexpr int kWatchFrozenMs = 15000;

  explicit TVlcPlayer(QWidget *parent = nullptr);
  ~TVlcPlayer() override;

  // Where failures are logged; may be null. Not owned.
  void SetLog(TLog *log) { FLog = log; }
  // A name for log lines, e.g. "ShowPlayer".
  void SetName(const std::string &name) { FName = name; }

  // Creates the libVLC instance and the media player if missing. False when libVLC is not
  // available (the component stays inert).
  bool CreateEngine();
  bool EngineCreated() const { return FPlayer != nullptr; }

  // Start on an address: a playing player is stopped first (and waited for); an existing
  // local file is opened as a path, anything else as a location, with VlcStartOptions.
  // A Play arriving during that wait replaces the address the waiting start will open (the
  // latest wins); a StopAndWait or PlayListPlay arriving during it cancels the start.
  void Play(const std::string &url);
  // Only if playing. Either way the watchdog stops looking: a paused or put-aside stream is
  // no longer the viewer's, and a report of it would land on whatever came next.
  void Pause();
  // Only if paused; the watchdog looks again at the stream it watched before the pause.
  void Resume();
  // Stops (list player too) and waits until the player no longer reports playing, at most
  // kStopWaitCapMs, while events run. True when it stopped within the cap. Called during
  // another call's wait, it stops, cancels that call's pending start and returns at once;
  // a Play made during its own wait starts after it.
  bool StopAndWait();
  // libVLC's audio mute; nothing before the player exists.
  void SetMute(bool mute);
  // The last mute handed to libVLC: 1 muted, 0 not, -1 none yet. libVLC's own state cannot
  // be read back without an audio output that supports muting (none on a test machine).
  int MuteSent() const { return FMuteSent; }
  bool IsPlaying() const;
  // libVLC has a video output for the current media: the first picture is on its way out.
  bool HasVideoOutput() const;
  libvlc_state_t State() const;
  // Playback position in ms (-1 without media).
  int64_t TimeMs() const;
  // The size of the decoded picture; empty until the first picture has been decoded.
  QSize VideoSize() const;

  // The play list: one media list and list player, created on first use, playing through
  // this component's media player.
  void PlayListClear();
  void PlayListAdd(const std::string &url);
  void PlayListSetLoop(bool loop);
  void PlayListPlay(int index);
  int PlayListCount() const;

  // The window libVLC draws into (a native child filling this widget).
  QWidget *VideoWindow() const { return FVideo; }

  // One look of the watchdog (run by its timer; public so that tests drive it with the
  // clock seam). Local files are not watched.
  void WatchdogTick();
  bool Watching() const { return FWatching; }

signals:
  // libVLC's end-reached, error and playing events of the media player (the watchdog
  // reports a stuck stream as an error too).
  void OnMediaPlayerEndReached();
  void OnMediaPlayerEncounteredError();
  void OnMediaPlayerPlaying();

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  static void VlcEvent(const libvlc_event_t *event, void *self);
  void Deliver(int type);
  void AttachEvents();
  void DetachEvents();
  void BindWindow();
  TVlcMedia NewMedia(const std::string &url, const std::vector<std::string> &options);
  bool WaitNotPlaying();
  void StopPlayers();
  void StartPending();
  void Watch(const std::string &url);
  void Unwatch();
  // An RTSP start reads through a bridge that may sit in a network read: it gives up
  // before anything that waits for libVLC's input thread (stop, a new media).
  void AbortSource();
  void LogSourceFailure();

  TLog *FLog = nullptr;
  std::string FName = "player";
  QWidget *FVideo = nullptr;
  bool FEngineFailed = false;
  bool FDummyOutput = false;
  TVlcInstance FInstance;
  TVlcMediaPlayer FPlayer;
  TVlcMediaList FList;
  TVlcListPlayer FListPlayer;
  bool FEventsAttached = false;
  QTimer *FWatchdog = nullptr;
  bool FWatching = false;
  // Pause put the watch aside; Resume takes it up again.
  bool FWatchSuspended = false;
  int FMuteSent = -1;
  bool FListLoop = false;
  // Set while a start or stop waits for the player to stop (events run meanwhile).
  bool FWaitingForStop = false;
  // The start still to be made once the player has stopped, and its address.
  bool FStartPending = false;
  std::string FStartUrl;
  std::string FWatchedUrl;
  libvlc_state_t FWatchedState = libvlc_NothingSpecial;
  int64_t FWatchedTimeMs = -1;
  Clock::Instant FWatchedSince; // monotonic: a stepped wall clock neither fires nor blinds it
  // The bridge of the current RTSP media; outlives the media's input (see TRtspBridge).
  std::unique_ptr<TRtspBridge> FRtsp;
};
