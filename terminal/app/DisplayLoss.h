#pragma once

#include <functional>

// Losing the display (the X server ending) makes Qt's xcb layer warn and call exit(1) from
// inside the event loop: static objects are torn down under live windows and players, the
// process crashes, and the settings and the last log line are lost. This watch sees that
// warning on the GUI thread, runs orderlyEnd once (save the settings, write the last log
// line: nothing that needs the display), and ends the process with code 0 before Qt's exit.
// Every message is passed on to the handler installed before. Call once, after the
// application object exists.
void InstallDisplayLossWatch(std::function<void()> orderlyEnd);

// True for the warning Qt gives when the connection to the X server broke.
bool IsDisplayLossMessage(const char *message);
