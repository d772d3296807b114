#pragma once

#include <QApplication>

// The terminal's application object. An exception escaping an event handler is caught
// here, written to the log as an error with the receiver and the event, and the event
// loop goes on: a kiosk never stops on bad input.
class TKestrovApp : public QApplication {
  Q_OBJECT
public:
  TKestrovApp(int &argc, char **argv);
  bool notify(QObject *receiver, QEvent *event) override;

  // The log line for an escaped exception.
  static std::string DescribeException(const char *what, QObject *receiver, QEvent *event);
};
