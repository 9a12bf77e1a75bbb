#include "platform/dos/failure_report.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "platform/dos/cp437.h"
#include "platform/dos/program_exit.h"

namespace morval {
namespace {

constexpr std::array<StatusWords, 8> kWords = {{
    {2, "file not found"},
    {3, "path not found"},
    {5, "access denied"},
    {15, "no such drive"},
    {101, "cannot write standard output"},
    {150, "disk is write-protected"},
    {152, "no disk in drive"},
    {162, "damaged directory"},
}};

bool g_held = false;
std::string& HeldLines() {
  static auto* lines = new std::string();
  return *lines;
}

void WriteToStandardError(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::span<const StatusWords> StatusWordsTable() { return kWords; }

std::string StatusReason(Status status) {
  for (const auto& w : kWords) {
    if (w.status == status.code()) return std::string(w.reason);
  }
  return "status " + std::to_string(status.code());
}

void ReportFailure(std::string_view subject, std::string_view reason) {
  // The subject is code page 437 and may hold a name read from a disk: as on standard
  // output, its control bytes come out as their PC glyphs and never act on the terminal.
  std::string line = "morval: " + cp437::ToUtf8(subject);
  line.append(": ").append(reason).append("\n");
  if (g_held) {
    HeldLines() += line;
    return;
  }
  WriteToStandardError(line);  // one write, so that lines of two programs do not mix
}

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
