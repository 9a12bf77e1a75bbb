#include "platform/dos/failure_report.h"

#include <cstdio>
#include <cstring>

#include "platform/dos/cp437.h"
#include "platform/dos/program_exit.h"
#include "platform/dos/status_texts.h"

namespace morval {
namespace {

bool g_held = false;
std::string& HeldLines() {
  static auto* lines = new std::string();
  return *lines;
}

void WriteToStandardError(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void WriteLine(const std::string& line) {
  if (g_held) {
    HeldLines() += line;
    return;
  }
  WriteToStandardError(line);  // one write, so that lines of two programs do not mix
}

}  // namespace


std::string StatusReason(Status status) {
  const StatusTexts* t = StatusTextsOf(status.code());
  if (t != nullptr && !t->reason.empty()) return std::string(t->reason);
  return "status " + std::to_string(status.code());
}

void ReportFailure(std::string_view subject, std::string_view reason) {
  // The subject is code page 437 and may hold a name read from a disk: as on standard
  // output, its control bytes come out as their PC glyphs and never act on the terminal.
  std::string line = "morval: " + cp437::ToUtf8(subject);
  line.append(": ").append(reason).append("\n");
  WriteLine(line);
}

void ReportNote(std::string_view text) { WriteLine("morval: " + cp437::ToUtf8(text) + "\n"); }

void HoldFailureReportsUntilExit() {
  g_held = true;
  AddExitCleanup([] {
    g_held = false;
    WriteToStandardError(HeldLines());
    HeldLines().clear();
  });
}

void ReportHostFailure(std::string_view utf8_subject, std::string_view reason) {
  std::string shown(utf8_subject);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  ReportFailure(cp437::FromUtf8(shown, '?'), reason);
}

void ReportFailure(std::string_view subject, Status status) { ReportFailure(subject, StatusReason(status)); }

std::string ErrnoReason(int error_number) { return std::strerror(error_number); }

}  // namespace morval
