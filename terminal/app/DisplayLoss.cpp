/*
 * Puts a Qt message handler in front of the earlier one. On the first display-loss warning seen on
 * the GUI thread, it runs the stored orderly-end callback and ends the process with code 0.
 */
#include "DisplayLoss.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

#include <cstdlib>
#include <cstring>

namespace {

QtMessageHandler GPrevious = nullptr;
std::function<void()> GOrderlyEnd;
bool GEnding = false;

void OnQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (GPrevious) GPrevious(type, context, message);
  if (type != QtWarningMsg || GEnding) return;
  // The event reader thread may notice first; only the GUI thread owns the data module.
  if (!qApp || QThread::currentThread() != qApp->thread()) return;
  if (!IsDisplayLossMessage(message.toUtf8().constData())) return;
  // Set before the callback runs, so that a warning raised during the callback cannot start it a
  // second time.
  GEnding = true;
  if (GOrderlyEnd) GOrderlyEnd();
  std::_Exit(0);
}

} // namespace

bool IsDisplayLossMessage(const char *message) {
  return message && std::strncmp(message, "The X11 connection broke", 24) == 0;
}

void InstallDisplayLossWatch(std::function<void()> orderlyEnd) {
  GOrderlyEnd = std::move(orderlyEnd);
  GPrevious = qInstallMessageHandler(OnQtMessage);
}
