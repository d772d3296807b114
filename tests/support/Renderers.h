#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// The browser's page render processes among the descendants of this process. WebEngine
// forks them from its zygote, so they keep the zygote's command line: a render process is
// a zygote's child that also reads "--type=zygote" (or, started without a zygote, one that
// reads "--type=renderer").
inline std::vector<pid_t> RendererProcesses() {
  std::map<pid_t, pid_t> parentOf;
  std::map<pid_t, std::string> commandOf;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 4 > line.size()) continue;
    // After "(comm) ": the state, then the parent's id.
    const pid_t parent = static_cast<pid_t>(std::stol(line.substr(close + 4)));
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    parentOf[pid] = parent;
    std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
    commandOf[pid].assign(std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>());
  }
  std::vector<pid_t> renderers;
  for (const auto &[pid, command] : commandOf) {
    const auto isZygote = [&](pid_t p) { return commandOf[p].find("--type=zygote") != std::string::npos; };
    const bool renderer = command.find("--type=renderer") != std::string::npos ||
                          (isZygote(pid) && parentOf.count(pid) && isZygote(parentOf[pid]));
    if (!renderer) continue;
    for (pid_t up = parentOf[pid]; up > 1; up = parentOf.count(up) ? parentOf[up] : 0) {
      if (up == getpid()) {
        renderers.push_back(pid);
        break;
      }
    }
  }
  return renderers;
}
