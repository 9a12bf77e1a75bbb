// Terminal keys as PC key codes: terminfo's key capabilities and typed characters.
#include "platform/terminal/terminal_keys.h"

#include <gtest/gtest.h>

namespace morval::terminal {
namespace {

// The kf numbers run in blocks of twelve: plain, Shift, Ctrl, a block with no PC key, then Alt
// from kf49. So kf58, tenth in its block, is Alt-F10: 104 + 9 = 113. F11 and F12 lie outside the
// runs of ten, hence 133 after 68.
TEST(TerminalKeys, TerminfoCapabilitiesBecomeExtendedKeysWithPcScanCodes) {
  const std::pair<const char*, int> cases[] = {
      {"kf1", 59},    {"kf8", 66},    {"kf10", 68},   {"kf11", 133},  {"kf12", 134},  {"kf13", 84},
      {"kf22", 93},   {"kf24", 136},  {"kf25", 94},   {"kf34", 103},  {"kf49", 104},  {"kf58", 113},
      {"kf60", 140},  {"kcuu1", 72},  {"kcud1", 80},  {"kcub1", 75},  {"kcuf1", 77},  {"khome", 71},
      {"kend", 79},   {"kpp", 73},    {"knp", 81},    {"kich1", 82},  {"kdch1", 83},  {"kcbt", 15},
      {"kLFT5", 115}, {"kDC5", 147},
  };
  for (const auto& [name, scan] : cases) {
    const auto key = TerminalKeys::FromCapability(name);
    ASSERT_TRUE(key.has_value()) << name;
    EXPECT_EQ(key->code, KeyEvent::kExtendedBase + scan) << name;
  }
  EXPECT_EQ(TerminalKeys::FromCapability("kent")->code, 13);
  // kf37 and kf48 are the ends of the block without keys, kf61 is just past the last block, and kf
  // and kfx carry no number.
  for (const char* name : {"kf37", "kf48", "kf61", "kf", "kfx", "kmous", "kbs"}) {
    EXPECT_FALSE(TerminalKeys::FromCapability(name)) << name;
  }
}

TEST(TerminalKeys, CharactersKeepTheirCodesInCodePage437) {
  // The control codes here keep their values except 0, an extended key, and 3, the break key; 127
  // becomes Backspace, 8.
  const std::pair<char32_t, int> cases[] = {
      {U'a', 'a'}, {U'\r', 13}, {U'\t', 9}, {1, 1}, {26, 26}, {27, 27}, {127, 8},
      {0, KeyEvent::kExtendedBase + 3}, {3, KeyEvent::kBreak}, {U'é', 0x82}, {U'░', 0xB0}, {U'ß', 0xE1},
  };
  for (const auto& [ch, code] : cases) {
    const auto key = TerminalKeys::FromCharacter(ch);
    ASSERT_TRUE(key.has_value()) << static_cast<int>(ch);
    EXPECT_EQ(key->code, code) << static_cast<int>(ch);
  }
  EXPECT_FALSE(terminal::TerminalKeys::FromCharacter(U'€'));
  EXPECT_FALSE(terminal::TerminalKeys::FromCharacter(U'☺'));  // the glyph of 1, not Ctrl-A
}

}  // namespace
}  // namespace morval::terminal
