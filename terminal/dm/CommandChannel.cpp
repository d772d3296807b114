/*
 * Takes commands for a running terminal from a local socket and from SIGTERM or SIGINT, and turns
 * each into a Qt signal on the GUI thread. Listen creates the server once and rebinds the socket
 * file. OnNewConnection checks each client's uid, arms a timeout for it, and lets OnReadable peek
 * at its bytes until CommandLine::Read decides. InstallQuitSignals links a signal handler to
 * OnSignalPipe through a process-wide pipe. SendCommand is the client side of the same socket.
 */
#include "CommandChannel.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Shared by the signal handler and the notifier; -1 means not installed yet.
int GSignalPipe[2] = {-1, -1};

// The handler only writes one byte to the pipe and restores errno for the interrupted code. A
// failed write to the nonblocking pipe is ignored: if the pipe is full, bytes are already waiting
// to be read.
extern "C" void OnQuitSignal(int) {
  const int saved = errno;
  const char byte = 'q';
  [[maybe_unused]] ssize_t n = ::write(GSignalPipe[1], &byte, 1);
  errno = saved;
}

} // namespace

TCommandChannel::TCommandChannel(QObject *parent) : QObject(parent) {}

TCommandChannel::~TCommandChannel() {
  if (FServer) FServer->close();
}

bool TCommandChannel::Listen(const std::filesystem::path &socketPath) {
  if (!FServer) {
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, &TCommandChannel::OnNewConnection);
  }
  const QString name = QString::fromStdString(socketPath.string());
  // Deletes any socket file left at that path so listen can bind; this is why the instance lock
  // must be held.
  QLocalServer::removeServer(name);
  return FServer->listen(name);
}

void TCommandChannel::OnNewConnection() {
  while (QLocalSocket *client = FServer->nextPendingConnection()) {
    client->setParent(this);
    struct ucred cred {};
    socklen_t len = sizeof cred;
    const int fd = static_cast<int>(client->socketDescriptor());
    // A failed SO_PEERCRED query is refused too; cred is zero-initialised, so the message then
    // shows uid 0 and pid 0.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      emit Refused(QStringLiteral("命令通道拒绝连接: uid %1, pid %2").arg(cred.uid).arg(cred.pid));
      client->abort();
      client->deleteLater();
      continue;
    }
    // The timer is the client's child and is deleted with it, so a client that stays silent for
    // kTimeoutMs is aborted.
    auto *timeout = new QTimer(client);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, client, [this, client] {
      emit Refused(QStringLiteral("命令通道超时"));
      client->abort();
      client->deleteLater();
    });
    timeout->start(kTimeoutMs);
    connect(client, &QLocalSocket::readyRead, this, [this, client] { OnReadable(client); });
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    // Bytes that arrived before readyRead was connected are handled at once.
    if (client->bytesAvailable() > 0) OnReadable(client);
  }
}

void TCommandChannel::OnReadable(QLocalSocket *client) {
  // peek leaves the bytes buffered, so each readyRead sees everything from the start. At most 65
  // bytes are needed for Read to tell TooLong from a line.
  const QByteArray head = client->peek(static_cast<qint64>(CommandLine::kMaxLineBytes) + 1);
  const TCommandRead read = CommandLine::Read(std::string_view(head.constData(), static_cast<size_t>(head.size())));
  if (read.state == TCommandRead::Incomplete) return;
  // Once Read has decided, the connection is closed whatever the outcome, so only one line per
  // connection counts.
  client->abort();
  client->deleteLater();
  if (read.state == TCommandRead::TooLong) {
    emit Refused(QStringLiteral("命令通道: 命令过长"));
    return;
  }
  if (read.state == TCommandRead::Unknown) {
    emit Refused(QStringLiteral("命令通道: 未知命令"));
    return;
  }
  switch (read.command->kind) {
  case TCommand::Quit: emit QuitRequested(); break;
  case TCommand::StopPlayer: emit StopPlayerRequested(read.command->which); break;
  case TCommand::Show: emit ShowRequested(); break;
  case TCommand::Settings: emit SettingsRequested(); break;
  }
}

bool TCommandChannel::InstallQuitSignals() {
  if (GSignalPipe[0] >= 0) return false;
  // Nonblocking keeps the handler from blocking and ends OnSignalPipe's read loop once the pipe is
  // empty.
  if (::pipe2(GSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  FSignalNotifier = new QSocketNotifier(GSignalPipe[0], QSocketNotifier::Read, this);
  connect(FSignalNotifier, &QSocketNotifier::activated, this, &TCommandChannel::OnSignalPipe);
  struct sigaction sa {};
  sa.sa_handler = OnQuitSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  return ::sigaction(SIGTERM, &sa, nullptr) == 0 && ::sigaction(SIGINT, &sa, nullptr) == 0;
}

void TCommandChannel::OnSignalPipe() {
  char buf[16];
  bool any = false;
  while (::read(GSignalPipe[0], buf, sizeof buf) > 0) any = true;
  if (any) emit QuitRequested();
}

bool TCommandChannel::SendCommand(const std::filesystem::path &socketPath, const std::string &line) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(socketPath.string()));
  if (!socket.waitForConnected(kTimeoutMs)) return false;
  // The trailing "\n" lets Read see a complete line. The function returns true once the bytes are
  // written, not once the terminal has acted on them.
  const std::string text = line + "\n";
  socket.write(text.data(), static_cast<qint64>(text.size()));
  const bool ok = socket.waitForBytesWritten(kTimeoutMs);
  socket.disconnectFromServer();
  return ok;
}
