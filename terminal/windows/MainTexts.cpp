#include "MainTexts.h"

#include <QString>
#include <QStringList>

std::string LoginStateText(const std::string &svrUser) {
  QString user = QString::fromStdString(svrUser);
  if (user.size() > 6) {
    user.truncate(6);
    // A lone high surrogate would turn into a replacement character on conversion.
    if (user.back().isHighSurrogate()) user.chop(1);
  }
  return user.toStdString() + MainTexts::kLoginSuccess;
}

std::string VersionTextOf(const std::string &fileVersion) {
  const QStringList parts = QString::fromStdString(fileVersion).split(u'.');
  if (parts.size() <= 2) return {};
  return (parts[1] + u'.' + parts[2]).toStdString();
}
