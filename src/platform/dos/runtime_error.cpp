#include "platform/dos/runtime_error.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/dos/failure_report.h"
#include "platform/dos/program_exit.h"

namespace morval {
namespace {

// The code position: a 16-bit hash of the source file as the segment, the line as the
// offset, so that one failing place always gives the same position.
std::uint16_t SegmentOf(const char* file) {
  std::uint32_t h = 2166136261u;
  for (const char* p = file; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
  return static_cast<std::uint16_t>(h ^ (h >> 16));
}

std::function<void(Status)>& Ending() {
  static std::function<void(Status)> ending;
  return ending;
}

}  // namespace

void SetRuntimeErrorEnding(std::function<void(Status)> ending) { Ending() = std::move(ending); }

std::string RuntimeErrorLine(Status status, SourceLocation where) {
  char buf[64];
  const char* file = std::strrchr(where.file_name(), '/');
  std::snprintf(buf, sizeof buf, "Runtime error %03d at %04X:%04X.", status.code() & 0xFF,
                SegmentOf(file ? file + 1 : where.file_name()), static_cast<unsigned>(where.line() & 0xFFFF));
  return buf;
}

void RuntimeErrorStop(Status status, std::string_view subject, SourceLocation where) {
  RuntimeErrorStop(status, subject, StatusReason(status), where);
}

void RuntimeErrorStop(Status status, std::string_view subject, std::string_view reason, SourceLocation where) {
  // A call cut short by Ctrl-C fails too; the break is what ends the program then.
  CheckBreak();
  RunExitCleanups();  // the terminal is given back before the lines are written
  ReportFailure(subject, reason);
  if (const std::function<void(Status)> ending = std::exchange(Ending(), {})) {
    ending(status);
  } else {
    std::fflush(stdout);
    std::printf("%s\n", RuntimeErrorLine(status, where).c_str());
  }
  ExitProgram(status.code());
}

}  // namespace morval
