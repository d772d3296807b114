/*
 * Starts the Python fixture server as a child process whose stdout is a pipe. It reads the "PORT
 * n" line the child prints to learn its port and builds the base URL from it. The destructor sends
 * SIGTERM and then reaps the child.
 */
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

extern char **environ;

// The Python fixture server of tests/update-e2e serving a folder on 127.0.0.1, port 0.
class FixtureServer {
public:
  explicit FixtureServer(const std::filesystem::path &root) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string py = "python3", script = FIXTURE_SERVER, folder = root.string();
    char *argv[] = {py.data(), script.data(), folder.data(), nullptr};
    int rc = ::posix_spawnp(&FPid, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) throw std::runtime_error("cannot start the fixture server");
    FILE *out = ::fdopen(fds[0], "r");
    int port = 0;
    if (std::fscanf(out, "PORT %d", &port) != 1) throw std::runtime_error("fixture server gave no port");
    std::fclose(out);
    FBase = "http://127.0.0.1:" + std::to_string(port) + "/";
  }
  ~FixtureServer() {
    ::kill(FPid, SIGTERM);
    ::waitpid(FPid, nullptr, 0);
  }
  // A copy would signal and wait on the same child twice.
  FixtureServer(const FixtureServer &) = delete;
  FixtureServer &operator=(const FixtureServer &) = delete;

  // base + path, e.g. Url("stall/Updates.zip").
  std::string Url(const std::string &path) const { return FBase + path; }

private:
  pid_t FPid = -1;
  std::string FBase;
};
