// PC attributes as terminal styles, and the screen left in the shell at exit.
#include "platform/terminal/terminal_style.h"

#include <gtest/gtest.h>

namespace morval::terminal {
namespace {

TerminalStyle Colours(int fg, int bg, bool bold = false, bool blink = false) {
  TerminalStyle s;
  s.foreground = fg, s.background = bg, s.bold = bold, s.blink = blink;
  return s;
}

TEST(TerminalStyle, PcColoursOnTheTerminalsColours) {
  // The attribute holds the foreground in bits 0-3, the background in bits 4-6 and blink in bit 7.
  // PC colours have blue in bit 0 and red in bit 2, ANSI the reverse, so those bits swap: in 0x1E,
  // foreground 14 is 8 + 6, and 6 becomes 3, giving 11; background 1 becomes 4.
  struct Case {
    std::uint8_t attr;
    ColourDepth depth;
    TerminalStyle style;
  } cases[] = {
      {0x07, ColourDepth::k16, Colours(7, 0)},          // light grey on black
      {0x1E, ColourDepth::k16, Colours(11, 4)},         // yellow on blue: bright ANSI yellow
      {0x1E, ColourDepth::k8, Colours(3, 4, true)},     // ... or bold where there are 8 colours
      {0x6E, ColourDepth::k16, Colours(11, 3)},         // brown is ANSI yellow
      {0x4B, ColourDepth::k16, Colours(14, 1)},         // light cyan on red
      {0x89, ColourDepth::k16, Colours(12, 0, false, true)},  // blinking light blue
      {0x70, ColourDepth::k8, Colours(0, 7)},
      {0x25, ColourDepth::k8, Colours(5, 2)},           // magenta on green
  };
  for (const Case& c : cases) EXPECT_EQ(terminal::StyleFor(c.attr, c.depth), c.style) << int{c.attr};
}

TEST(TerminalStyle, MonochromeAsTheAdapterShowedIt) {
  auto mono = [](std::uint8_t attr) { return terminal::StyleFor(attr, ColourDepth::kNone); };
  EXPECT_EQ(mono(0x07), terminal::TerminalStyle{});
  EXPECT_TRUE(mono(0x0F).bold);
  EXPECT_TRUE(mono(0x70).reverse);
  EXPECT_TRUE(mono(0x01).underline);
  EXPECT_TRUE(mono(0x00).invisible);
  EXPECT_TRUE(mono(0x8F).blink);
  // Bit 7 is blink and no part of the background, so 0x8F still has a black one and is not
  // reversed.
  EXPECT_FALSE(mono(0x8F).reverse);
}

// Each sequence starts with 0, which clears the style before it, so only what is set has to
// follow. Bright foregrounds count from 90: colour 11 is 90 + 3 = 93.
TEST(TerminalStyle, SgrSequences) {
  EXPECT_EQ(terminal::SgrFor(terminal::StyleFor(0x1E, ColourDepth::k16), ColourDepth::k16), "\x1b[0;93;44m");
  EXPECT_EQ(terminal::SgrFor(terminal::StyleFor(0x1E, ColourDepth::k8), ColourDepth::k8), "\x1b[0;33;44;1m");
  EXPECT_EQ(terminal::SgrFor(terminal::StyleFor(0x89, ColourDepth::k16), ColourDepth::k16), "\x1b[0;94;40;5m");
  EXPECT_EQ(terminal::SgrFor(terminal::StyleFor(0x70, ColourDepth::kNone), ColourDepth::kNone), "\x1b[0;7m");
}

TEST(ScreenAsTerminalText, RowsWithColourChangesAndTheCursorPlaced) {
  ScreenCells cells;
  for (auto& row : cells) row.fill(Cell{' ', 0x07});
  cells[0][0] = Cell{0xC9, 0x1E};
  cells[0][1] = Cell{'A', 0x1E};
  const std::string text = terminal::ScreenAsTerminalText(cells, 5, 21, ColourDepth::k16);
  // The literal is split before "A" because a hex escape would take the A as another digit. The 78
  // blanks after the two coloured cells are written out.
  EXPECT_TRUE(text.starts_with("\x1b[0;93;44m\xE2\x95\x94" "A\x1b[0;37;40m" + std::string(78, ' ') + "\x1b[0m\r\n"))
      << text.substr(0, 40);
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 24u);  // the bottom row ends without a line break
  // The cursor is given as column and row from 1. Output ends on row 25, so row 21 is 4 up, and
  // column 5 is 4 right of the carriage return.
  EXPECT_TRUE(text.ends_with("\x1b[0m\r\x1b[4A\x1b[4C")) << text.substr(text.size() - 20);
  // At column 1 of the bottom row no move is written: terminals take a count of 0 as 1.
  EXPECT_TRUE(ScreenAsTerminalText(cells, 1, 25, terminal::ColourDepth::k16).ends_with("\x1b[0m\r"));
}

}  // namespace
}  // namespace morval::terminal

namespace morval::terminal {
namespace {

TEST(TerminalText, AWindowTooSmallGetsTheRowsDownToTheCursorCutToItsWidth) {
  ScreenCells cells{};
  for (auto& row : cells) row.fill(Cell{' ', 0x07});
  const std::string first = "FIRST ROW " + std::string(60, 'x') + "0123456789";  // 80 wide
  for (std::size_t i = 0; i < first.size(); ++i) cells[0][i] = Cell{static_cast<std::uint8_t>(first[i]), 0x07};
  cells[1][0] = Cell{'^', 0x07};
  cells[1][1] = Cell{'C', 0x07};
  cells[4][0] = Cell{'Z', 0x07};  // below the cursor: left out
  const std::string text = ScreenRowsAsTerminalText(cells, 1, 3, ColourDepth::k16, 70);
  // The cut at 70 drops exactly the ten digits. Blanks at the end of a row are left out here, so
  // the empty cursor row is just the reset.
  EXPECT_EQ(text, "\x1b[0;37;40m" + first.substr(0, 70) + "\x1b[0m\r\n\x1b[0;37;40m^C\x1b[0m\r\n\x1b[0m\r");
  // Column 75 is outside the 70 columns, so the cursor stops at the last one, 69 right of the
  // first.
  EXPECT_TRUE(ScreenRowsAsTerminalText(cells, 75, 1, ColourDepth::k16, 70).ends_with("\r\x1b[69C"));
}

}  // namespace
}  // namespace morval::terminal
