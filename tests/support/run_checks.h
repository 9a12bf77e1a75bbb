#pragma once
// What every run of the real binary on bad input must show, whatever the input: it ends
// by itself, without a signal or a sanitizer report, with an exit code of its own, and
// its output says how it ended.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bounded_run.h"

namespace morval::test {

enum class RunKind { kListing, kModification, kFind };

// A run that must end cleanly: the checks common to every kind.
::testing::AssertionResult EndedCleanly(const ProgramRun& run);
// A mount refused: nothing on standard output, one line on standard error, exit code 2.
::testing::AssertionResult RefusedTheMount(const ProgramRun& run);
// Exit code 0 and nothing on standard error, or a failure's code and its lines there.
::testing::AssertionResult NamedItsFailures(const ProgramRun& run);
// A run on a mounted image: the banner, the kind's header, and an end the output explains
// (its last line for the exit code: "Total of", the run-time error line, the report line
// of the failed change).
::testing::AssertionResult ReportedItsEnd(const ProgramRun& run, RunKind kind, const std::string& pattern);

// "Runtime error 162 at 0000:0000." as the last line, with the exit code as its number.
bool EndsWithRuntimeError(const std::string& out, int exit_code);

// Every byte that differs is an attribute byte of a directory entry (offset 11 of its
// 32-byte record) and differs in the read-only, hidden, system and archive bits only.
::testing::AssertionResult OnlyAttributeBitsDiffer(const std::vector<std::uint8_t>& before,
                                                   const std::vector<std::uint8_t>& after);

// How many attribute bytes differ, and how many changes a modification run's report says
// succeeded (its report lines, less the failed one that ends a run with a status).
std::size_t ChangedBytes(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after);
std::size_t ReportedSuccesses(const ProgramRun& run);

}  // namespace morval::test
