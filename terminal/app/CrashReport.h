#pragma once

#include <filesystem>

// On a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes a report with the
// signal and a backtrace into logFolder ("crash-<pid>.txt"), then lets the signal end the
// process as it would have. Only async-signal-safe calls run in the handler; the file
// name is fixed at installation. Call once, early.
void InstallCrashReport(const std::filesystem::path &logFolder);
