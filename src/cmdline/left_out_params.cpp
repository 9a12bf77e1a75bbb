/*
 * Measures the pattern and the parameter count against what the program reads and sends a note on
 * any excess through ReportNote; the arguments stay unchanged, and RunCommandLine does the actual
 * cut.
 */
#include "cmdline/left_out_params.h"

#include "program/program_state.h"
#include "platform/dos/failure_report.h"

namespace morval {
namespace {

constexpr std::size_t kPatternRead = kShortPatternRoom;  // without long names
constexpr std::size_t kParamsRead = 2;

}  // namespace

void SayIfPatternCut(std::string_view pattern) {
  // A pattern of exactly 13 characters fits and gets no note.
  if (pattern.size() <= kPatternRead) return;
  ReportNote("pattern cut to " + std::to_string(kPatternRead) + " characters: " +
             std::string(pattern.substr(0, kPatternRead)));
}

void SayIfParametersIgnored(const std::vector<std::string>& params) {
  if (params.size() <= kParamsRead) return;
  const std::size_t more = params.size() - kParamsRead;
  ReportNote("ignoring " + std::to_string(more) + (more == 1 ? " more parameter" : " more parameters") +
             " (an unquoted wildcard?)");
}

}  // namespace morval
