// Terminal keys as PC key codes.
#include "platform/terminal/terminal_keys.h"

#include <gtest/gtest.h>

#define NCURSES_NOMACROS
#include <curses.h>

namespace morval::terminal {
namespace {

TEST(TerminalKeys, KeyCodesBecomeExtendedKeysWithPcScanCodes) {
  const TerminalKeys keys;
  const std::pair<int, int> cases[] = {
      {KEY_F(1), 59},   {KEY_F(8), 66},    {KEY_F(10), 68},  {KEY_F(11), 133}, {KEY_F(12), 134},
      {KEY_F(13), 84},  {KEY_F(22), 93},   {KEY_F(25), 94},  {KEY_F(34), 103}, {KEY_F(49), 104},
      {KEY_F(58), 113}, {KEY_F(60), 140},  {KEY_UP, 72},     {KEY_DOWN, 80},   {KEY_LEFT, 75},
      {KEY_RIGHT, 77},  {KEY_HOME, 71},    {KEY_END, 79},    {KEY_PPAGE, 73},  {KEY_NPAGE, 81},
      {KEY_IC, 82},     {KEY_DC, 83},      {KEY_BTAB, 15},
  };
  for (const auto& [code, scan] : cases) {
    const auto key = keys.FromKeyCode(code);
    ASSERT_TRUE(key.has_value()) << code;
    EXPECT_EQ(key->code, KeyEvent::kExtendedBase + scan) << code;
  }
  EXPECT_EQ(keys.FromKeyCode(KEY_ENTER)->code, 13);
  EXPECT_EQ(keys.FromKeyCode(KEY_BACKSPACE)->code, 8);
  for (int code : {KEY_F(37), KEY_F(48), KEY_MOUSE, KEY_SRESET}) EXPECT_FALSE(keys.FromKeyCode(code)) << code;
}

TEST(TerminalKeys, CharactersKeepTheirCodesInCodePage437) {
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
