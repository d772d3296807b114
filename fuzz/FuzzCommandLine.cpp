// libFuzzer target: any bytes as what a client of the command socket sends. The reading
// decides once and for all: more bytes never change an outcome that is not "incomplete";
// a command is exactly one of the fixed words; every switch's line is taken.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "CommandLine.h"

namespace {

bool SameRead(const TCommandRead &a, const TCommandRead &b) { return a.state == b.state && a.command == b.command; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view received(reinterpret_cast<const char *>(data), size);
  const TCommandRead read = CommandLine::Read(received);
  if ((read.state == TCommandRead::Known) != read.command.has_value()) std::abort();

  // The socket hands the bytes over in pieces of any size.
  for (size_t cut = 0; cut <= size && cut <= CommandLine::kMaxLineBytes + 2; ++cut) {
    const TCommandRead part = CommandLine::Read(received.substr(0, cut));
    if (part.state != TCommandRead::Incomplete && !SameRead(part, read)) std::abort();
  }
  if (read.state == TCommandRead::Incomplete &&
      (received.find('\n') != std::string_view::npos || size > CommandLine::kMaxLineBytes))
    std::abort();

  if (read.command) {
    const TCommand c = *read.command;
    if (c.kind == TCommand::StopPlayer ? (c.which != 1 && c.which != 2) : c.which != 0) std::abort();
    // The line that named it is the one the reader saw, and reads the same alone.
    std::string_view line = received.substr(0, received.find('\n'));
    if (line.size() > CommandLine::kMaxLineBytes || CommandLine::Parse(line) != read.command) std::abort();
  }

  // The same bytes as a command-line switch of a second start.
  if (const auto line = CommandLine::ForSwitch(received)) {
    if (CommandLine::Read(*line + "\n").state != TCommandRead::Known) std::abort();
  }
  return 0;
}
