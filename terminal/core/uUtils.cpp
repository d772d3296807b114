#include "uUtils.h"

#include "FileVersionReader.h"
#include "IniFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

void Delay(int32_t ms) {
  QElapsedTimer elapsed;
  elapsed.start();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  while (elapsed.elapsed() < ms) {
    // A nested loop with a precise timer handles events as they come and yields the
    // processor between them, unlike a busy loop of processEvents.
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(ms - elapsed.elapsed()), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

std::string GetFileVersion(const std::string &fileName) { return ReadFileVersionNote(fileName); }

bool IsIPv4(std::string_view text) {
  if (text.empty()) return false;
  int parts = 0;
  size_t pos = 0;
  while (true) {
    size_t end = text.find_first_of(".\r\n", pos);
    std::string_view part = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (++parts > 4) return false;
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    if (end == std::string_view::npos) break;
    // CR LF is one line break, not two separators.
    pos = (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? end + 2 : end + 1;
  }
  return parts == 4;
}

bool IsPort(std::string_view text) {
  int32_t value = 0;
  return ParseInt32(text, value) && value >= 1 && value <= 65534;
}
