#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class QLocalServer;
class QLocalSocket;
class QSocketNotifier;

// The terminal's window messages from other programs, on Linux: a local socket beside the
// instance lock taking one short line per connection from processes of the same user
// (checked by SO_PEERCRED; others are refused and reported), plus SIGTERM and SIGINT as
// the quit message. Lines: "quit" (WM_QUITTERMINAL), "stop-player 1" and "stop-player 2"
// (WM_STOPPLAYER with wParam 1 or 2), "show" (what a click on the tray icon does) and
// "settings" (the tray menu's "设置"): the last two keep a terminal without a system tray
// reachable. GUI thread only.
class TCommandChannel : public QObject {
  Q_OBJECT
public:
  static constexpr int kMaxLineBytes = 64;
  static constexpr int kTimeoutMs = 2000;

  struct TCommand {
    enum Kind { Quit, StopPlayer, Show, Settings } kind;
    int which = 0; // StopPlayer: 1 on-demand player, 2 live player

    bool operator==(const TCommand &) const = default;
  };
  // One received line, without its line end. Empty when it is no command.
  static std::optional<TCommand> ParseCommand(std::string_view line);
  // The line a command-line switch of a second start sends to the running terminal:
  // "--show", "--settings", "--quit"; empty for anything else.
  static std::optional<std::string> LineForSwitch(std::string_view argument);

  explicit TCommandChannel(QObject *parent = nullptr);
  ~TCommandChannel() override;

  // Binds the socket file; a file left by a dead instance is replaced (call only while
  // holding the instance lock). Owner-only permissions.
  bool Listen(const std::filesystem::path &socketPath);
  // Routes SIGTERM and SIGINT to QuitRequested (through a self-pipe). Once per process.
  bool InstallQuitSignals();

  // Sends one line to a running terminal; true when it was written. For local programs
  // and tests.
  static bool SendCommand(const std::filesystem::path &socketPath, const std::string &line);

signals:
  void QuitRequested();
  void StopPlayerRequested(int which);
  void ShowRequested();
  void SettingsRequested();
  // A connection or line refused, with the reason (for the log).
  void Refused(const QString &reason);

private:
  void OnNewConnection();
  void OnReadable(QLocalSocket *client);
  void OnSignalPipe();

  QLocalServer *FServer = nullptr;
  QSocketNotifier *FSignalNotifier = nullptr;
};
