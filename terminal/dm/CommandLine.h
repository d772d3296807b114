#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// A command of the local command socket: "quit" (WM_QUITTERMINAL), "stop-player 1" and
// "stop-player 2" (WM_STOPPLAYER with wParam 1 or 2), "show" (what a click on the tray
// icon does) and "settings" (the tray menu's "设置").
struct TCommand {
  enum Kind { Quit, StopPlayer, Show, Settings } kind;
  int which = 0; // StopPlayer: 1 on-demand player, 2 live player

  bool operator==(const TCommand &) const = default;
};

// What the bytes a client has sent so far come to. Only the first line counts and it may
// hold kMaxLineBytes bytes before its line end; a client that sends more without one is
// refused without reading further. Plain C++, so that the reading can be fuzzed alone.
struct TCommandRead {
  enum State { Incomplete, TooLong, Unknown, Known } state = Incomplete;
  std::optional<TCommand> command; // Known only
};

namespace CommandLine {

inline constexpr std::size_t kMaxLineBytes = 64;

// The outcome of the bytes received so far on one connection (a line end "\n", an "\r"
// before it is ignored). Looks at no more than kMaxLineBytes + 1 bytes.
TCommandRead Read(std::string_view received);
// One line, without its line end. Empty when it is no command.
std::optional<TCommand> Parse(std::string_view line);
// The line a command-line switch of a second start sends to the running terminal:
// "--show", "--settings", "--quit"; empty for anything else.
std::optional<std::string> ForSwitch(std::string_view argument);

} // namespace CommandLine
