#pragma once

// The application status: lives from before the entry code until the process ends.
struct TAppStatus {
  // Set once the user has chosen to close the terminal; from then on timers, tray and
  // players do nothing.
  bool Closing = false;
};

TAppStatus &AppStatus();
