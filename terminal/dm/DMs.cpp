#include "DMs.h"

#include "DataProtect.h"
#include "Debugs.h"
#include "IniFile.h"
#include "LogSink.h"
#include "uAppStatus.h"
#include "uDecHeads.h"
#include "uDecoderDatas.h"
#include "uIniParams.h"
#include "uLog.h"
#include "LoginView.h"
#include "MainView.h"
#include "uSendSocketDatas.h"
#include "uTaskList.h"
#include "UpdateHandoff.h"
#include "ViewFactory.h"

#include <QNetworkProxy>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <exception>

namespace {

TDM *GDataModule = nullptr;

// The sender's view of ClientSocket1.
class TQtSocketSeam final : public TSocketSeam {
public:
  explicit TQtSocketSeam(QTcpSocket *socket) : FSocket(socket) {}
  bool Connected() const override { return FSocket->state() == QAbstractSocket::ConnectedState; }
  int64_t Send(const std::string &bytes) override {
    return FSocket->write(bytes.data(), static_cast<qint64>(bytes.size()));
  }

private:
  QTcpSocket *FSocket;
};

// How the sender's entries begin.
constexpr std::string_view kSentMark = "发送消息-》";

// The link's entries go to the data module's log; a failing log never stops the link.
class TDMLogSink final : public TLogSink {
public:
  explicit TDMLogSink(TDM &dm) : FDM(dm) {}
  void WriteHint(const std::string &text) override {
    if (text.starts_with(kSentMark)) {
      FDM.WriteFoldedHint("发送", text);
    } else {
      FDM.WriteHint(text);
    }
  }
  void WriteError(const std::string &text) override { FDM.WriteError(text); }

private:
  TDM &FDM;
};

// A timer that is already running keeps its phase when enabled again.
void Enable(QTimer *timer) {
  if (!timer->isActive()) timer->start();
}

} // namespace

TDM *DM() { return GDataModule; }

int SocketErrorNumber(QAbstractSocket::SocketError error, const QString &errorString) {
  switch (error) {
  case QAbstractSocket::ConnectionRefusedError: return ECONNREFUSED;
  case QAbstractSocket::RemoteHostClosedError: return ECONNRESET;
  // The name could not be resolved: there is no errno for it; the host is unreachable.
  case QAbstractSocket::HostNotFoundError: return EHOSTUNREACH;
  case QAbstractSocket::SocketAccessError: return EACCES;
  case QAbstractSocket::SocketResourceError: return EMFILE;
  case QAbstractSocket::SocketTimeoutError: return ETIMEDOUT;
  case QAbstractSocket::DatagramTooLargeError: return EMSGSIZE;
  case QAbstractSocket::AddressInUseError: return EADDRINUSE;
  case QAbstractSocket::SocketAddressNotAvailableError: return EADDRNOTAVAIL;
  case QAbstractSocket::UnsupportedSocketOperationError: return EAFNOSUPPORT;
  case QAbstractSocket::NetworkError:
    // Qt folds several errno values into NetworkError; its text tells them apart.
    if (errorString.contains(QLatin1String("Host unreachable"), Qt::CaseInsensitive)) return EHOSTUNREACH;
    if (errorString.contains(QLatin1String("Network unreachable"), Qt::CaseInsensitive)) return ENETUNREACH;
    if (errorString.contains(QLatin1String("timed out"), Qt::CaseInsensitive)) return ETIMEDOUT;
    if (errorString.contains(QLatin1String("reset"), Qt::CaseInsensitive)) return ECONNRESET;
    return ENETDOWN;
  default: return EIO;
  }
}

TDM::TDM(std::filesystem::path programFolder, QObject *parent)
    : QObject(parent), FProgramFolder(std::move(programFolder)) {
  ClientSocket1 = new QTcpSocket(this);
  // The program reads no environment: no proxy, whatever the session says.
  ClientSocket1->setProxy(QNetworkProxy::NoProxy);
  tmrPingSvr = new QTimer(this);
  tmrPingSvr->setInterval(kPingIntervalMs);
  tmrTask = new QTimer(this);
  tmrTask->setInterval(kTaskIntervalMs);
  tmrUpdate = new QTimer(this);
  tmrUpdate->setInterval(kUpdateDelayMs);
  tmrUpdate->setSingleShot(true);
  FSeam = std::make_unique<TQtSocketSeam>(ClientSocket1);
  FLinkLog = std::make_unique<TDMLogSink>(*this);

  connect(ClientSocket1, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
    // The attempt is reported from the event loop, after the caller that started it.
    if (state == QAbstractSocket::ConnectingState)
      QMetaObject::invokeMethod(this, [this] { ClientSocket1Connecting(); }, Qt::QueuedConnection);
  });
  connect(ClientSocket1, &QAbstractSocket::connected, this, &TDM::ClientSocket1Connect);
  connect(ClientSocket1, &QAbstractSocket::disconnected, this, &TDM::ClientSocket1Disconnect);
  connect(ClientSocket1, &QAbstractSocket::errorOccurred, this, &TDM::OnSocketError);
  connect(ClientSocket1, &QIODevice::readyRead, this, &TDM::ClientSocket1Read);
  connect(tmrPingSvr, &QTimer::timeout, this, &TDM::tmrPingSvrTimer);
  connect(tmrTask, &QTimer::timeout, this, &TDM::tmrTaskTimer);
  connect(tmrUpdate, &QTimer::timeout, this, &TDM::tmrUpdateTimer);
  GDataModule = this;
}

TDM::~TDM() {
  if (FCreated) DataModuleDestroy();
  if (GDataModule == this) GDataModule = nullptr;
}

bool TDM::DataModuleCreate(TViewFactory &views) {
  FCreated = true;
  UpdateAllowed = true;
  const std::filesystem::path logFolder = FProgramFolder / "Log";
  // The name is fixed at start: a run past midnight keeps writing the first day's file.
  FLog = std::make_unique<TLog>(logFolder, TLog::FileNameFor(Clock::Now()));
  // The reassembler reports dropped bytes to the log, so it follows it; creating it has
  // no other effect.
  Reassembler = std::make_unique<TDecHead>(FLinkLog.get());
  IniFile = std::make_unique<TIniFile>(FProgramFolder / "Setting.ini");
  FParams = std::make_unique<TIniParams>();
  FProtect = std::make_unique<TDataProtect>(KeyFolder.empty() ? TDataProtect::DefaultKeyFolder() : KeyFolder);
  // A password in clear (an installer's, a hand edit) would sit in the file for as long
  // as the terminal runs, which on a wall is months: it is protected at once.
  if (LoadSettings()) SaveSettings();
  // Years on a wall: only the newest day files stay.
  TLog::PruneDayFiles(logFolder, FParams->LogKeepDays);
  ClientSocket1->abort();
  Sender = std::make_unique<TSendSocketData>(FLinkLog.get());
  FTaskList = std::make_unique<TTaskList>();
  WorkText.clear();
  FParams->IsFirstUse = true;
  FLoginView = views.CreateLoginView();

  if (!FParams->Host.empty()) {
    Reconnect(false);
    Enable(tmrPingSvr);
    LastReceive = Clock::Monotonic();
    FMainView = views.CreateMainWindows();
    return true;
  }
  FMainView = views.CreateMainWindows();
  if (FLoginView->Execute()) {
    if (FParams->AutoHide) views.SetShowMainForm(false);
    return true;
  }
  return false;
}

void TDM::DataModuleDestroy() {
  if (!FCreated) return;
  FCreated = false;
  // Nothing of the link may run, or log, after the last line.
  ClientSocket1->disconnect(this);
  tmrPingSvr->stop();
  tmrTask->stop();
  tmrUpdate->stop();
  ClientSocket1->abort();
  FMainView = nullptr;

  SaveSettings();
  IniFile.reset();
  WriteHint("退出程序！！");
  Sender.reset();
  Reassembler.reset();
  FLog.reset();
  FParams.reset();
  FLoginView.reset();
}

bool TDM::LoadSettings() { return ::LoadSettings(*IniFile, *FParams, *FProtect, FLog.get()); }

void TDM::SaveSettings() {
  // A creation that failed half-way (the log could not be opened) has nothing to save.
  if (!IniFile || !FParams || !FProtect) return;
  try {
    ::SaveSettings(*IniFile, *FParams, *FProtect, FLog.get());
  } catch (const std::exception &e) {
    WriteError(std::string("SaveSettings -> ") + e.what());
  }
}

void TDM::WriteHint(const std::string &text) {
  if (!FLog) return;
  try {
    FLog->WriteHint(text);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "TDM: %s\n", e.what());
  }
}

void TDM::WriteFoldedHint(std::string_view kind, const std::string &text) {
  for (const std::string &entry : FLogRepeats.Filter(kind, text, Clock::Monotonic())) WriteHint(entry);
}

void TDM::WriteError(const std::string &text) {
  if (!FLog) return;
  try {
    FLog->WriteError(text);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "TDM: %s\n", e.what());
  }
}

bool TDM::SocketActive() const { return ClientSocket1->state() == QAbstractSocket::ConnectedState; }

void TDM::OpenSocket(const std::string &host, int port) {
  // Closes an open link (its disconnect event runs) or abandons an attempt in progress.
  ClientSocket1->abort();
  if (port < 1 || port > 65535) {
    // A hand-edited port outside the TCP range would wrap around to some other port: it is
    // reported as a failed attempt instead, from the event loop as socket errors are.
    QMetaObject::invokeMethod(this, [this] {
      int code = EINVAL;
      ClientSocket1Error(code);
    }, Qt::QueuedConnection);
    return;
  }
  ClientSocket1->connectToHost(QString::fromStdString(host), static_cast<quint16>(port));
}

void TDM::Reconnect(bool showLogin) {
  OpenSocket(FParams->Host, FParams->Port);
  if (showLogin && FLoginView) FLoginView->ShowLogin();
}

void TDM::ConnectTo(const std::string &host, int port) { OpenSocket(host, port); }

void TDM::ResetSchedule() {
  tmrTask->stop();
  FTaskList->ClearTasks();
  TServerMsg idle;
  idle.Action = TAction::Idle;
  if (FMainView) FMainView->ShowTask(idle);
}

void TDM::Relogin() {
  if (FMainView) FMainView->HideWindow();
  tmrPingSvr->stop();
  Reconnect(true);
}

void TDM::ClientSocket1Connecting() {
  if (FLoginView) FLoginView->ShowStatus("连接中 ...");
}

void TDM::ClientSocket1Connect() {
  if (FLoginView) FLoginView->ShowLoggingIn();
  Sender->LoginData.username = FParams->SvrUser;
  Sender->LoginData.password = FParams->Password;
  Sender->LoginData.serverIp = FParams->Host;
  Sender->SendLogin(*FSeam);
}

void TDM::ClientSocket1Disconnect() { WriteHint("ClientSocket1Disconnect -> 与服务器断开连接"); }

void TDM::OnSocketError(QAbstractSocket::SocketError error) {
  // An orderly close by the server is reported by Qt as an error too; it is a disconnect
  // (its event follows), not a failure.
  if (error == QAbstractSocket::RemoteHostClosedError) return;
  int code = SocketErrorNumber(error, ClientSocket1->errorString());
  ClientSocket1Error(code);
}

void TDM::ClientSocket1Error(int &errorCode) {
  if (FLoginView) FLoginView->ShowConnectError(errorCode);
  WriteError("ClientSocket1Error" + std::to_string(errorCode));
  errorCode = 0;
}

std::string TDM::TaskSummary(const std::string &workText, const std::vector<TTask> &tasks) {
  auto address = [](const TTask &t) { return t.pointUrl + t.content + t.liveUrl; };
  std::string summary = workText + "\r\n";
  if (tasks.size() == 2) {
    summary += "当前任务: " + address(tasks[0]) + "\r\n" + "下一个任务: " + address(tasks[1]);
  } else if (tasks.size() == 1) {
    summary += "当前任务: " + address(tasks[0]) + "\r\n" + "下一个任务: " + "none";
  }
  return summary;
}

void TDM::ClientSocket1Read() {
  const QByteArray chunk = ClientSocket1->readAll();
  WorkText.assign(chunk.constData(), static_cast<size_t>(chunk.size()));
  LastReceive = Clock::Monotonic();
  DebugTrace(WorkText);
  Reassembler->Append(WorkText);
  if (!Reassembler->Extract()) {
    // A server still sending but never a frame would hold the link for ever, as every
    // chunk counts against the silence rule: the stream is out of step, start it afresh.
    if (Reassembler->StrayBytes() > TDecHead::kMaxStrayBytes) {
      WriteError("ClientSocket1Read -> 收到 " + std::to_string(Reassembler->StrayBytes()) +
                 " 字节无法识别的数据，断开连接");
      Reassembler->Clear();
      ClientSocket1->abort();
    }
    return;
  }
  WorkText = Reassembler->Payload();
  WriteFoldedHint("接收", "接收到-》" + WorkText);

  TServerMsg msg;
  {
    TDataDecoder decoder(FLinkLog.get());
    decoder.Decode(WorkText, msg);
  }
  if (msg.Action == TAction::LoginReply) FParams->PlayUrl = msg.PlayUrl;
  if (msg.Action == TAction::Show && FMainView) FMainView->SetScreenLock(msg.LockScreen);

  if (msg.Valid) {
    if (msg.Action == TAction::LoginReply && msg.Success) {
      Enable(tmrPingSvr);
      if (FLoginView) FLoginView->LoginSucceeded();
      FParams->VideoUrl = msg.VideoUrl;
      Sender->LiveData.data.terminalId = msg.TerminalId;
      Sender->LiveData.data.terminalGroupId = msg.TerminalGroupId;
      Sender->LiveData.data.serverIp = FParams->Host;
      tmrPingSvrTimer();
      Enable(tmrTask);
      if (FMainView) FMainView->ShowLoginState();
    } else if (msg.Action == TAction::LoginReply) {
      if (FMainView) FMainView->HideLoginState();
      if (FLoginView) FLoginView->ShowLoginFailed(msg.Message);
    } else if (msg.Action == TAction::Show) {
      if (FLoginView && FLoginView->IsLoginVisible()) FLoginView->HideLogin();
      if (FMainView) FMainView->SetDebugText(TaskSummary(WorkText, msg.Tasks));
      FTaskList->UpdateTasks(std::move(msg.Tasks));
    }
  }
  // A list not handed over goes with msg.

  if (msg.Valid && UpdateAllowed) {
    TUpdateData update;
    {
      TDataDecoder decoder(FLinkLog.get());
      decoder.DecodeUpdate(WorkText, update);
    }
    const bool newVersion = update.present && (FMainView ? FMainView->IsNewVersion(update.version)
                                                         : update.version != FParams->Version);
    if (newVersion) {
      UpdateAllowed = false;
      PendingUpdate = update;
      Enable(tmrUpdate);
    }
  }
  if (msg.Valid) WorkText.clear();
}

void TDM::tmrPingSvrTimer() {
  if (AppStatus().Closing) return;
  tmrPingSvr->stop();
  const auto restart = qScopeGuard([this] { tmrPingSvr->start(); });
  if (SocketActive()) {
    if (Clock::Monotonic() - LastReceive > kSilenceLimit) {
      WriteHint("tmrPingSvrTimer -> 超过40秒未收到数据，断开连接");
      ClientSocket1->abort();
      return;
    }
    try {
      if (FLoginView && FLoginView->LoggedIn()) {
        if (Sender->SendPing(*FSeam) <= 0) ClientSocket1->abort();
      } else {
        Sender->SendLogin(*FSeam);
      }
    } catch (const std::exception &e) {
      WriteError(std::string("tmrPingSvrTimer -> ") + e.what());
      ClientSocket1->abort();
    }
    return;
  }
  tmrTask->stop();
  FTaskList->ResetTasks();
  if (FMainView && FMainView->LiveTaskActive()) FMainView->StopLive();
  Reconnect(false);
}

void TDM::tmrTaskTimer() {
  if (AppStatus().Closing) return;
  tmrTask->stop();
  const auto restart = qScopeGuard([this] { tmrTask->start(); });
  TServerMsg msg = FTaskList->CheckPreload();
  if (!msg.Valid) msg = FTaskList->CheckCurrent();
  if (!msg.Valid) msg = FTaskList->CheckExpired();
  if (msg.Valid && FMainView) FMainView->ShowTask(msg);
}

void TDM::tmrUpdateTimer() {
  tmrUpdate->stop();
  StartUpdate(PendingUpdate);
}

void TDM::StartUpdate(const TUpdateData &notice) {
  // A failure to write Update.ini propagates to the application's handler of unhandled
  // errors; UpdateAllowed is already false, so there is no second attempt in this run.
  ::StartUpdate(notice, FProgramFolder);
}
