#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <QTcpServer>
#include <QTcpSocket>

// A small HTTP file server on 127.0.0.1, port 0, for player tests: the players refuse
// local files, so test videos reach them as a server would send them. Serves the files of
// one folder by name (no sub-folders), whole or from a byte range ("Range: bytes=N-" or
// "bytes=N-M"), as libVLC asks for an MP4 whose index sits at its end.
class MediaServer : public QObject {
public:
  explicit MediaServer(std::filesystem::path folder) : FFolder(std::move(folder)) {
    FServer.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&FServer, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket *socket = FServer.nextPendingConnection()) {
        socket->setParent(this);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
          FBuffers.erase(socket);
          socket->deleteLater();
        });
      }
    });
  }

  // The address of a file of the folder.
  std::string Url(const std::string &name) const {
    return "http://127.0.0.1:" + std::to_string(FServer.serverPort()) + "/" + name;
  }

private:
  void Read(QTcpSocket *socket) {
    QByteArray &buffer = FBuffers[socket];
    buffer += socket->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QByteArray head = buffer.left(end);
    buffer.clear();
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 2) return;
    const std::string name = requestLine[1].toStdString().substr(1);
    std::string body;
    if (name.find('/') == std::string::npos && !name.empty()) {
      std::ifstream in(FFolder / name, std::ios::binary);
      body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (body.empty()) {
      socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      socket->disconnectFromHost();
      return;
    }
    size_t from = 0;
    size_t to = body.size() - 1;
    bool ranged = false;
    for (const QByteArray &line : lines) {
      const QByteArray lower = line.trimmed().toLower();
      if (!lower.startsWith("range: bytes=")) continue;
      const QList<QByteArray> bounds = lower.mid(13).split('-');
      from = bounds.value(0).toULongLong();
      if (bounds.size() > 1 && !bounds[1].isEmpty()) to = std::min<size_t>(bounds[1].toULongLong(), to);
      ranged = true;
    }
    if (from > to) {
      socket->write("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      socket->disconnectFromHost();
      return;
    }
    const std::string type = name.size() > 3 && name.substr(name.size() - 3) == ".ts" ? "video/mp2t" : "video/mp4";
    std::string answer = ranged ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    answer += "Content-Type: " + type + "\r\nAccept-Ranges: bytes\r\nConnection: close\r\n";
    if (ranged) {
      answer += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" +
                std::to_string(body.size()) + "\r\n";
    }
    answer += "Content-Length: " + std::to_string(to - from + 1) + "\r\n\r\n";
    answer += body.substr(from, to - from + 1);
    socket->write(answer.data(), static_cast<qint64>(answer.size()));
    socket->disconnectFromHost();
  }

  std::filesystem::path FFolder;
  QTcpServer FServer;
  std::map<QTcpSocket *, QByteArray> FBuffers;
};
