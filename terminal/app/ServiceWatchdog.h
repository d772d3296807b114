#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>

// Tells the service manager that the terminal is up and that its GUI thread still turns
// its event loop. Under a systemd unit with Type=notify and WatchdogSec=, READY=1 goes out
// at the first turn of the loop and WATCHDOG=1 from a timer on the GUI thread, three
// times per watchdog period: a GUI thread that hangs (not one that crashed: that is the
// service's Restart=) stops the notifications, and the manager ends and restarts the
// terminal. Nested loops (the modal login window, the short waits) turn the timer too.
// Outside such a unit (no NOTIFY_SOCKET) it does nothing. GUI thread only.
class TServiceWatchdog : public QObject {
  Q_OBJECT
public:
  explicit TServiceWatchdog(QObject *parent = nullptr);
  ~TServiceWatchdog() override;

  // The notification interval in ms, or 0 when the service manager watches nothing.
  int IntervalMs() const { return FPing.isActive() ? FPing.interval() : 0; }

protected:
  void TimerPingTimeout();

private:
  QTimer FPing;
};

// The interval that keeps a watchdog of watchdogUsec fed, three notifications per period
// (at least 1 ms).
int WatchdogIntervalMs(uint64_t watchdogUsec);
