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
  EXPECT_FALSE(mono(0x8F).reverse);
}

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
  EXPECT_TRUE(text.starts_with("\x1b[0;93;44m\xE2\x95\x94" "A\x1b[0;37;40m" + std::string(78, ' ') + "\x1b[0m\r\n"))
      << text.substr(0, 40);
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 24u);  // the bottom row ends without a line break
  EXPECT_TRUE(text.ends_with("\x1b[0m\r\x1b[4A\x1b[4C")) << text.substr(text.size() - 20);
  EXPECT_TRUE(ScreenAsTerminalText(cells, 1, 25, terminal::ColourDepth::k16).ends_with("\x1b[0m\r"));
}

}  // namespace
}  // namespace morval::terminal

namespace morval::terminal {
namespace {

TEST(TerminalRedraw, BlanksOnTheSameBackgroundLookTheSame) {
  struct Case {
    Cell a, b;
    bool same;
  } cases[] = {
      {{' ', 0x07}, {' ', 0x0E}, true},    // grey or yellow foreground on a blank: nothing shows
      {{' ', 0x07}, {0, 0x8F}, true},      // a blinking bright blank neither
      {{' ', 0x17}, {' ', 0x07}, false},   // another background shows
      {{'A', 0x07}, {'A', 0x0E}, false},   // a letter shows its colour
      {{'A', 0x07}, {'B', 0x07}, false},
      {{'A', 0x1E}, {'A', 0x1E}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(terminal::LooksTheSame(c.a, c.b), c.same) << int(c.a.ch) << "/" << int(c.a.attr) << " vs " << int(c.b.attr);
}

}  // namespace
}  // namespace morval::terminal
