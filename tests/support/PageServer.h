/*
 * Serves canned HTML from an event-driven QTcpServer. The constructor wires each accepted socket
 * to Read, which gathers bytes per socket until the header block ends and records the request
 * target. Read then answers from FPages or stays silent for a stalled path. Page and Stall set up
 * answers before the browser connects, and Requests and Requested are read afterwards by the test.
 * All of this runs on the Qt event loop, so nothing is served while that loop is idle.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include <QTcpServer>
#include <QTcpSocket>

// A tiny HTTP server on 127.0.0.1, port 0, for browser tests: serves fixed pages by path
// and records every request target (path and query) in arrival order. A path listed in
// stall gets no answer at all (the connection stays open), like a half-open server.
class PageServer : public QObject {
public:
  PageServer() {
    // Port 0 lets the system pick a free port, and Base reads it back from serverPort.
    FServer.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&FServer, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket *socket = FServer.nextPendingConnection()) {
        // Parenting each socket to the server object ties the socket's lifetime to it.
        socket->setParent(this);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
      }
    });
  }

  std::string Base() const { return "http://127.0.0.1:" + std::to_string(FServer.serverPort()); }
  void Page(const std::string &path, const std::string &html) { FPages[path] = html; }
  void Stall(const std::string &path) { FStalled.push_back(path); }
  const std::vector<std::string> &Requests() const { return FRequests; }
  bool Requested(const std::string &target) const {
    for (const auto &r : FRequests)
      if (r == target) return true;
    return false;
  }

private:
  void Read(QTcpSocket *socket) {
    // The header block can arrive over several readyRead signals, so bytes accumulate per socket
    // until the blank line appears.
    QByteArray &buffer = FBuffers[socket];
    buffer += socket->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    buffer.clear();
    if (requestLine.size() < 2) return;
    const std::string target = requestLine[1].toStdString();
    FRequests.push_back(target);
    // The query is cut off only when matching pages and stalls: "/a?x=1" is recorded whole but
    // served as "/a".
    const std::string path = target.substr(0, target.find('?'));
    // The target is already recorded, so a stalled request still shows up in Requests and
    // Requested.
    for (const auto &s : FStalled)
      if (s == path) return;
    const auto page = FPages.find(path);
    const std::string body = page == FPages.end() ? "not found" : page->second;
    const std::string head = std::string(page == FPages.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
                             "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                             "Connection: close\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    socket->write(QByteArray::fromStdString(head + body));
    socket->disconnectFromHost();
  }

  QTcpServer FServer;
  std::map<std::string, std::string> FPages;
  std::map<QTcpSocket *, QByteArray> FBuffers;
  std::vector<std::string> FStalled;
  std::vector<std::string> FRequests;
};
