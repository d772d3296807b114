#include "uLog.h"

#include "CodePage.h"
#include "Debugs.h"
#include "Clock.h"

#include <cerrno>
#include <system_error>

TLog::TLog(const std::filesystem::path &folder, const std::string &fileName) : FPath(folder / fileName) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder))
    throw std::system_error(ec ? ec : std::make_error_code(std::errc::not_a_directory),
                            "cannot create log folder " + folder.string());
  FFile = std::fopen(FPath.c_str(), "abe");
  if (!FFile) throw std::system_error(errno, std::generic_category(), "cannot open log file " + FPath.string());
}

TLog::~TLog() {
  if (FFile) std::fclose(FFile);
}

std::string TLog::FileNameFor(std::chrono::system_clock::time_point t) { return Clock::FormatDate(t) + ".log"; }

void TLog::WriteEntry(std::string_view text) {
  std::lock_guard lock(FLock);
  std::string line = Clock::FormatStamp(Clock::Now());
  line += ':';
  line += text;
  line += "\r\n";
  std::string bytes = Utf8ToGbk(line);
  DebugTrace(text);
  if (std::fwrite(bytes.data(), 1, bytes.size(), FFile) != bytes.size() || std::fflush(FFile) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot write log file " + FPath.string());
}

void TLog::WriteError(std::string_view text) {
  std::string entry(kErrorMark);
  entry += text;
  WriteEntry(entry);
}

void TLog::WriteHint(std::string_view text) {
  std::string entry(kHintMark);
  entry += text;
  WriteEntry(entry);
}
