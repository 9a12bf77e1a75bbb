#include "support/run_checks.h"

#include <map>
#include <regex>

namespace morval::test {
namespace {

constexpr char kBanner[] = "Halvane Program..version 5.03\n";
constexpr std::uint8_t kChangeableBits = 0x27;  // read-only, hidden, system, archive
constexpr std::size_t kRecordBytes = 32, kAttrOffset = 11;

std::string LastLine(const std::string& out) {
  std::string text = out;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const std::size_t cut = text.rfind('\n');
  return cut == std::string::npos ? text : text.substr(cut + 1);
}

// The message a failed change shows for its status; statuses without one show nothing.
std::string ChangeMessageFor(int status) {
  static const std::map<int, std::string> kMessages = {
      {2, "File not found..."}, {3, "Path not found..."}, {5, "Access denied ..."}, {18, "No Matches found..."}};
  const auto it = kMessages.find(status);
  return it == kMessages.end() ? "" : it->second;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

::testing::AssertionResult Fails(const std::string& why, const ProgramRun& run) {
  return ::testing::AssertionFailure() << why << ": " << run.Describe();
}

}  // namespace

bool EndsWithRuntimeError(const std::string& out, int exit_code) {
  std::smatch m;
  const std::string last = LastLine(out);
  return std::regex_match(last, m, std::regex("Runtime error (\\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\\.")) &&
         std::stoi(m[1]) == exit_code && EndsWith(out, "\n");
}

::testing::AssertionResult EndedCleanly(const ProgramRun& run) {
  if (!run.finished) return Fails("a hang", run);
  if (run.signalled) return Fails("a crash", run);
  if (run.HasFaultReport()) return Fails("a fault report", run);
  if (!run.EndedCleanly()) return Fails("an exit code that is no status", run);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult RefusedTheMount(const ProgramRun& run) {
  if (auto clean = EndedCleanly(run); !clean) return clean;
  if (run.exit_code != 2) return Fails("a refused mount ends with exit code 2", run);
  if (!run.out.empty()) return Fails("a refused mount writes nothing to standard output", run);
  if (!std::regex_match(run.err, std::regex("morval: drive A: [^\n]+\n")))
    return Fails("a refused mount names its reason in one line", run);
  return ::testing::AssertionSuccess();
}

namespace {

// Standard error without the notes a run may give and still end 0: a file system larger than
// its image, mounted read-only; a folder a find passes over for its bits, which a folder
// made unwritable under the run (read-only) may earn at any moment.
std::string WithoutNotes(const std::string& err, bool drop_passed_over) {
  static const std::regex kTooLarge("morval: [^\n]+: the file system \\([0-9]+ bytes\\) is larger than [^\n]+: "
                                    "mounted read-only, the part past its end cannot be read\n");
  static const std::regex kNotSearched("morval: [^\n]+: not searched \\([^\n]+\\)\n");
  const std::string failures = std::regex_replace(err, kTooLarge, "");
  return drop_passed_over ? std::regex_replace(failures, kNotSearched, "") : failures;
}

}  // namespace

::testing::AssertionResult NamedItsFailures(const ProgramRun& run) {
  const std::string failures = WithoutNotes(run.err, false);
  if (run.exit_code == 0) {
    if (!WithoutNotes(run.err, true).empty())
      return Fails("a run that ends with 0 writes nothing else to standard error", run);
    return ::testing::AssertionSuccess();
  }
  if (run.exit_code == 255) return ::testing::AssertionSuccess();  // Ctrl-C says "^C" on the output
  if (!std::regex_match(failures, std::regex("(morval: [^\n]+: [^\n]+\n)+")))
    return Fails("a failure is named on standard error, one line 'morval: WHAT: WHY' each", run);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ReportedItsEnd(const ProgramRun& run, RunKind kind, const std::string& pattern) {
  if (auto clean = EndedCleanly(run); !clean) return clean;
  if (run.out.rfind(kBanner, 0) != 0) return Fails("no banner", run);
  if (auto named = NamedItsFailures(run); !named) return named;
  const int code = run.exit_code;
  if (code != 0 && EndsWithRuntimeError(run.out, code)) return ::testing::AssertionSuccess();
  // A search of the pattern that failed (a directory gone, a damaged one) is named by it.
  const bool search_failed = code != 0 && run.err.find(pattern + ": ") != std::string::npos;
  switch (kind) {
    case RunKind::kListing:
      if (code != 0 && !search_failed) return Fails("a listing ends with 0 or names its failed search", run);
      if (run.out.find("Listing files that match " + pattern + "\n") == std::string::npos)
        return Fails("no listing header", run);
      break;
    case RunKind::kFind:
      if (code != 0 && code != 3 && code != 5)
        return Fails("a find ends with 0, a passed-over folder's status or the run-time error stop", run);
      if (!std::regex_match(LastLine(run.out), std::regex("Total of \\d+ files found")))
        return Fails("a find ends with its total", run);
      // Its status is that of a folder passed over, or of an attribute it could not read.
      if (code != 0 && WithoutNotes(run.err, true).find("morval: cannot read directory ") != 0 &&
          run.err.find(": user.DOSATTRIB cannot be read: ") == std::string::npos)
        return Fails("a find names the folders it passed over", run);
      break;
    case RunKind::kModification: {
      if (run.out.find("Modifying files that match " + pattern + "\n") == std::string::npos)
        return Fails("no modification header", run);
      if (code == 0 || search_failed) break;
      // The report line of the change that failed, with its message, ends the output.
      const std::string last = LastLine(run.out);
      const std::string message = ChangeMessageFor(code);
      const bool explained = message.empty() ? EndsWith(last, " ") : EndsWith(last, message);
      if (!explained || !EndsWith(run.out, "\n")) return Fails("a failed change ends with its report line", run);
      break;
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult OnlyAttributeBitsDiffer(const std::vector<std::uint8_t>& before,
                                                   const std::vector<std::uint8_t>& after) {
  if (before.size() != after.size())
    return ::testing::AssertionFailure() << "the image changed size: " << before.size() << " -> " << after.size();
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    const bool attribute_byte = i % kRecordBytes == kAttrOffset;
    const bool changeable = ((before[i] ^ after[i]) & ~kChangeableBits) == 0;
    if (!attribute_byte || !changeable)
      return ::testing::AssertionFailure() << "byte " << i << " changed from " << int{before[i]} << " to "
                                           << int{after[i]};
  }
  return ::testing::AssertionSuccess();
}

std::size_t ChangedBytes(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) n += before[i] != after[i];
  return n;
}

std::size_t ReportedSuccesses(const ProgramRun& run) {
  const std::size_t header = run.out.find("Modifying files that match ");
  if (header == std::string::npos) return 0;
  std::size_t lines = 0;
  for (std::size_t at = run.out.find('\n', header) + 1; at < run.out.size(); at = run.out.find('\n', at) + 1) {
    const std::size_t end = run.out.find('\n', at);
    const std::string line = run.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // A failed change leaves its column 17 blank or with its message (a run that ends
    // with 0 has none; an entry of odd bits may show a blank column too).
    const bool failed = run.exit_code != 0 && (line.empty() || line.back() == ' ' || line.ends_with("..."));
    if (!failed && !EndsWithRuntimeError(line + "\n", run.exit_code)) ++lines;
    if (end == std::string::npos) break;
  }
  return lines;
}

}  // namespace morval::test
