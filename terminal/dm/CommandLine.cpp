/*
 * Decides what the bytes of one command connection mean and maps the switches of a second start to
 * command lines. Read looks only at the first kMaxLineBytes + 1 bytes, finds the first line end
 * and passes the line to Parse, which accepts exact matches only.
 */
#include "CommandLine.h"

namespace CommandLine {

TCommandRead Read(std::string_view received) {
  // With no "\n": 64 bytes give Incomplete and 65 give TooLong. A "\n" at index 64 still falls
  // inside head, so a 64-byte line is parsed.
  const std::string_view head = received.substr(0, kMaxLineBytes + 1);
  const std::size_t end = head.find('\n');
  if (end == std::string_view::npos) {
    return {head.size() > kMaxLineBytes ? TCommandRead::TooLong : TCommandRead::Incomplete, std::nullopt};
  }
  auto command = Parse(head.substr(0, end));
  return {command ? TCommandRead::Known : TCommandRead::Unknown, command};
}

std::optional<TCommand> Parse(std::string_view line) {
  // Only one trailing CR is dropped; extra spaces or different case give nullopt.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line == "quit") return TCommand{TCommand::Quit, 0};
  if (line == "stop-player 1") return TCommand{TCommand::StopPlayer, 1};
  if (line == "stop-player 2") return TCommand{TCommand::StopPlayer, 2};
  if (line == "show") return TCommand{TCommand::Show, 0};
  if (line == "settings") return TCommand{TCommand::Settings, 0};
  return std::nullopt;
}

std::optional<std::string> ForSwitch(std::string_view argument) {
  if (argument == "--show") return std::string("show");
  if (argument == "--settings") return std::string("settings");
  if (argument == "--quit") return std::string("quit");
  return std::nullopt;
}

} // namespace CommandLine
