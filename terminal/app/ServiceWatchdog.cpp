/*
 * Sends systemd notifications through sd_notify. READY goes out once the loop runs, WATCHDOG comes
 * from a repeating timer only when the unit sets a watchdog, and STOPPING is sent on destruction.
 */
#include "ServiceWatchdog.h"

#include <systemd/sd-daemon.h>

#include <algorithm>

int WatchdogIntervalMs(uint64_t watchdogUsec) {
  // A third of the period, in ms. For example, a 30 s watchdog is 30000000 us / 3000 = 10000 ms.
  // The result is clamped between 1 ms and one day.
  return static_cast<int>(std::clamp<uint64_t>(watchdogUsec / 3000, 1, 24u * 3600 * 1000));
}

TServiceWatchdog::TServiceWatchdog(QObject *parent) : QObject(parent) {
  // Queued: the manager hears "ready" only once the event loop actually runs.
  QTimer::singleShot(0, this, [] { sd_notify(0, "READY=1"); });
  uint64_t usec = 0;
  if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
    FPing.setInterval(WatchdogIntervalMs(usec));
    connect(&FPing, &QTimer::timeout, this, &TServiceWatchdog::TimerPingTimeout);
    FPing.start();
  }
}

TServiceWatchdog::~TServiceWatchdog() { sd_notify(0, "STOPPING=1"); }

void TServiceWatchdog::TimerPingTimeout() { sd_notify(0, "WATCHDOG=1"); }
