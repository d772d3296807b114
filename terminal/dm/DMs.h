#pragma once

#include <QAbstractSocket>
#include <QObject>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "Clock.h"
#include "LogRepeats.h"
#include "uMyRecords.h"

class QTcpSocket;
class QTimer;
class TDataProtect;
class TDecHead;
class TIniFile;
class TLog;
class TLogSink;
class TLoginView;
class TMainView;
class TSendSocketData;
class TSocketSeam;
class TTaskList;
class TViewFactory;
struct TIniParams;

// The data module: owns the long-lived objects of the terminal (log, settings, task list,
// login window, frame reassembler, sender) and the link controller: the socket to the
// server with its event handlers and the ping, task and update timers. One instance,
// created by the program's entry and reached from everywhere through DM().
//
// Thread: everything runs on the GUI thread. Times are read through Clock: stamps on the
// wall clock, the silence on the monotonic one.
class TDM : public QObject {
  Q_OBJECT
public:
  static constexpr int kPingIntervalMs = 15000;
  static constexpr int kTaskIntervalMs = 7000;
  static constexpr int kUpdateDelayMs = 1000;
  // More silence than this drops the link on the next ping tick.
  static constexpr std::chrono::seconds kSilenceLimit{40};

  // programFolder: the executable's folder (Setting.ini, Log/ beside it). Nothing is
  // opened until DataModuleCreate.
  explicit TDM(std::filesystem::path programFolder, QObject *parent = nullptr);
  // Runs DataModuleDestroy when DataModuleCreate ran.
  ~TDM() override;

  // Creates the objects and windows in their fixed order and starts the link: at once
  // with a stored server address, otherwise through the modal login window. Returns false
  // when the program is to end at once (first start left without a login). Throws
  // std::system_error when the log cannot be opened.
  bool DataModuleCreate(TViewFactory &views);
  // Saves the settings, writes the last log line, frees the log, the settings and the
  // login window.
  void DataModuleDestroy();

  bool LoadSettings();
  // Logs and swallows a failure to write the file: the caller carries on.
  void SaveSettings();

  // Link operations.
  void Reconnect(bool showLogin);
  void ResetSchedule();
  void Relogin();
  // Writes Update.ini beside the program and starts the updater (Throws std::system_error
  // when the file cannot be written; the updater is then not started).
  void StartUpdate(const TUpdateData &notice);
  // The log-in button: a fresh connection attempt to host:port as typed.
  void ConnectTo(const std::string &host, int port);

  // Event handlers; public so that tests can drive them.
  void ClientSocket1Connecting();
  void ClientSocket1Connect();
  void ClientSocket1Disconnect();
  void ClientSocket1Error(int &errorCode);
  void ClientSocket1Read();
  void tmrPingSvrTimer();
  void tmrTaskTimer();
  void tmrUpdateTimer();

  // The socket counts as active only while connected.
  bool SocketActive() const;

  // The objects the data module owns, for the other parts of the terminal.
  TLog *Log() const { return FLog.get(); }
  TIniParams &Params() const { return *FParams; }
  TTaskList &TaskList() const { return *FTaskList; }
  TLoginView *LoginView() const { return FLoginView.get(); }
  TMainView *MainView() const { return FMainView; }
  const std::filesystem::path &ProgramFolder() const { return FProgramFolder; }

  // Components and fields named by the design.
  QTcpSocket *ClientSocket1 = nullptr;
  QTimer *tmrPingSvr = nullptr;
  QTimer *tmrTask = nullptr;
  QTimer *tmrUpdate = nullptr;
  std::unique_ptr<TDecHead> Reassembler;
  std::unique_ptr<TSendSocketData> Sender;
  std::unique_ptr<TIniFile> IniFile;
  Clock::Instant LastReceive{}; // monotonic
  bool UpdateAllowed = true;
  TUpdateData PendingUpdate;
  std::string WorkText;
  // Where the password key lives; empty: the user's own folder. Set before DataModuleCreate.
  std::filesystem::path KeyFolder;

  // The summary the debug window's detail page gets for a received schedule.
  static std::string TaskSummary(const std::string &workText, const std::vector<TTask> &tasks);

  // Log entries that never throw: a failed write goes to stderr and the caller carries on.
  void WriteHint(const std::string &text);
  void WriteError(const std::string &text);
  // A hint of a kind whose steady repeats are folded (the status sent, the schedule
  // received): see TLogRepeats.
  void WriteFoldedHint(std::string_view kind, const std::string &text);

private:
  void OpenSocket(const std::string &host, int port);
  void OnSocketError(QAbstractSocket::SocketError error);

  std::filesystem::path FProgramFolder;
  std::unique_ptr<TLog> FLog;
  std::unique_ptr<TDataProtect> FProtect;
  std::unique_ptr<TIniParams> FParams;
  std::unique_ptr<TTaskList> FTaskList;
  std::unique_ptr<TLoginView> FLoginView;
  std::unique_ptr<TSocketSeam> FSeam;
  std::unique_ptr<TLogSink> FLinkLog;
  TLogRepeats FLogRepeats;
  TMainView *FMainView = nullptr;
  bool FCreated = false;
};

// The one data module, or null outside its lifetime.
TDM *DM();

// The platform's error number (errno) for a socket error that Qt reports by its enum and
// text, as shown in the login window and the log. 0 for "not an error".
int SocketErrorNumber(QAbstractSocket::SocketError error, const QString &errorString);
