/*
 * Checks the run-time error stop: the line it prints, the exit code it ends with, and that a
 * success status lets the program go on.
 */
#include "program/io_check.h"

#include <gtest/gtest.h>

#include <regex>
#include <source_location>

namespace morval {
namespace {

TEST(RuntimeErrorLine, HasThreeDigitStatusAndCodePosition) {
  const std::string line = RuntimeErrorLine(DosError::kPathNotFound, std::source_location::current());
  // The position depends on the build, so only its shape is checked, two groups of four hex
  // digits.
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(Runtime error 003 at [0-9A-F]{4}:[0-9A-F]{4}\.)"))) << line;
  EXPECT_EQ(RuntimeErrorLine(DosError::kDriveNotReady, std::source_location::current()).substr(0, 17),
            "Runtime error 152");
}

// The expected text is a regular expression, so the dot in "A:.SUB" stands for the backslash.
TEST(IoCheckDeathTest, FailedGuardStopsWithStatusAsExitCode) {
  EXPECT_EXIT(IoCheck(DosError::kPathNotFound, "cannot change to directory A:\\SUB"), testing::ExitedWithCode(3),
              "morval: cannot change to directory A:.SUB: path not found\n");
  IoCheck(kOk, "nothing");  // a success passes
}

}  // namespace
}  // namespace morval
