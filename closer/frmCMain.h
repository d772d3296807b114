#pragma once

#include <QObject>
#include <QTimer>

// The closer's one form: never shown, it only carries the timer that does the work once
// the message loop runs.
class TForm1 : public QObject {
  Q_OBJECT
public:
  explicit TForm1(QObject *parent = nullptr);

  void FormCreate();

private:
  void Timer1Timer();

  QTimer *Timer1;
};
