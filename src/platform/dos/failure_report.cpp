#include "platform/dos/failure_report.h"

#include <array>
#include <cstdio>
#include <cstring>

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

}  // namespace

std::span<const StatusWords> StatusWordsTable() { return kWords; }

std::string StatusReason(Status status) {
  for (const auto& w : kWords) {
    if (w.status == status.code()) return std::string(w.reason);
  }
  return "status " + std::to_string(status.code());
}

void ReportFailure(std::string_view subject, std::string_view reason) {
  std::string line = "morval: ";
  line.append(subject).append(": ").append(reason).append("\n");
  // One write, so that lines of two programs on one terminal do not mix.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void ReportFailure(std::string_view subject, Status status) { ReportFailure(subject, StatusReason(status)); }

std::string ErrnoReason(int error_number) { return std::strerror(error_number); }

}  // namespace morval
