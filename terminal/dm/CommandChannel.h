#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <string>

#include "CommandLine.h"

class QLocalServer;
class QLocalSocket;
class QSocketNotifier;

// The terminal's window messages from other programs, on Linux: a local socket beside the
// instance lock taking one short line per connection from processes of the same user
// (checked by SO_PEERCRED; others are refused and reported), plus SIGTERM and SIGINT as
// the quit message. The lines are read by CommandLine; "show" and "settings" keep a
// terminal without a system tray reachable. GUI thread only.
class TCommandChannel : public QObject {
  Q_OBJECT
public:
  static constexpr int kTimeoutMs = 2000;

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
