#include "cmdline/switches.h"

#include <gtest/gtest.h>

#include "cmdline/attr_report.h"

namespace morval {
namespace {

TEST(ApplySwitches, LaterSwitchesOfTheTableWin) {
  struct Case {
    int attr;
    const char* switches;
    int result;
  } cases[] = {
      {0x20, "+R", 0x21},         {0x21, "-R", 0x20},       {0x00, "+R-H", 0x01},  {0x02, "-H+R", 0x01},
      {0x02, "+R,-H", 0x01},      {0x00, "+A", 0x20},       {0x27, "-A-S-H-R", 0x00},
      // Opposites together: read-only cleared, hidden set, system cleared, archive set.
      {0x01, "+R-R", 0x00},       {0x01, "-R+R", 0x00},     {0x00, "+H-H", 0x02},  {0x00, "-H+H", 0x02},
      {0x04, "+S-S", 0x00},       {0x04, "-S+S", 0x00},     {0x00, "+A-A", 0x20},  {0x00, "-A+A", 0x20},
      // Nothing else is a switch; the kind bits and the high bits stay as they are.
      {0x23, "X", 0x23},          {0x23, "/FX", 0x23},      {0x00, "R+", 0x00},    {0x00, "+ R", 0x00},
      {0x30, "+R+H+S-A", 0x17},   {0x08, "+A", 0x28},       {0xC0, "+R", 0xC1},
      // The case with 14 characters arrives cut to 13: its +R is lost.
      {0x00, "+A,+H,+S,,,,+", 0x26},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApplySwitches(static_cast<std::uint8_t>(c.attr), c.switches), c.result)
        << c.switches << " on " << c.attr;
  }
}

TEST(ChangeFailureMessage, HasATextForFourStatuses) {
  struct Case {
    int status;
    const char* text;
  } cases[] = {{2, "File not found..."},   {3, "Path not found..."}, {5, "Access denied ..."},
               {18, "No Matches found..."}, {150, ""},              {152, ""},
               {15, ""},                    {0, ""}};
  for (const auto& c : cases) EXPECT_EQ(ChangeFailureMessage(static_cast<std::int16_t>(c.status)), c.text) << c.status;
}

}  // namespace
}  // namespace morval
