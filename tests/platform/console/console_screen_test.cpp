// The console's screen: windows, the text attribute, writing with wrap and scroll.
#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "support/golden_screen.h"
#include "support/scripted_device.h"

namespace morval::test {
namespace {

// The tests write through a Console and read back its cells, attributes and cursor. Two coordinate
// systems meet here: PlaceCursor and the cursor getters count from the window's top left corner,
// while Row, AttrAt and CellAt count from the screen's, both starting at 1. Window, attribute and
// cursor persist from call to call, so the order of the set-up calls matters in each test. The
// device side comes in for beeps, the start mode and the moments when the screen is presented.
class ConsoleScreen : public testing::Test {
 protected:
  std::string Row(int row) { return RowText(console.Cells(), row); }
  std::uint8_t AttrAt(int column, int row) { return console.CellAt(column, row).attr; }

  ScriptedDevice device;
  Console console{device};
};

TEST_F(ConsoleScreen, WritingWrapsAtTheWindowEdgeAndMovesOnAtOnceFromTheLastColumn) {
  // Five columns by three rows; window column 1 is screen column 10, hence the nine blanks before
  // the text in Row.
  console.SetWindow(10, 5, 14, 7);
  console.Write("ABCDE");
  EXPECT_EQ(console.CursorColumn(), 1);  // the fifth letter filled the row: the cursor is on the next
  EXPECT_EQ(console.CursorRow(), 2);
  console.Write("FG");
  EXPECT_EQ(Row(5), "         ABCDE");
  EXPECT_EQ(Row(6), "         FG");
  EXPECT_EQ(console.CursorColumn(), 3);
}

TEST_F(ConsoleScreen, ScrollingMovesOnlyTheWindowAndBlanksTheNewRowInTheCurrentAttribute) {
  // Dots on and around the window show up any cell that a scroll wrongly moves or blanks.
  for (int row = 1; row <= 8; ++row) {
    console.PlaceCursor(1, row);
    console.Write("........................");
  }
  console.SetWindow(10, 5, 14, 7);
  console.Write("one\r\ntwo\r\nsix");
  // Changed just before the scroll, so the new row's fill, 0x17, can be told from the 0x07 of the
  // rows that moved up.
  console.SetBackground(1);
  console.Write("\r\nfour");
  EXPECT_EQ(Row(4), "........................");
  EXPECT_EQ(Row(5), ".........two............");
  EXPECT_EQ(Row(6), ".........six............");
  EXPECT_EQ(Row(7), ".........four ..........");
  EXPECT_EQ(Row(8), "........................");
  EXPECT_EQ(AttrAt(14, 7), 0x17);  // the blank that scrolled in
  EXPECT_EQ(AttrAt(14, 6), 0x07);
  EXPECT_EQ(AttrAt(15, 7), 0x07);  // outside the window
  EXPECT_EQ(console.CursorRow(), 3);
}

TEST_F(ConsoleScreen, SeventyNineCharactersOnTheBottomRowStayPutAndTheEightiethScrolls) {
  console.SetWindow(1, 23, 80, 25);
  console.PlaceCursor(1, 1);
  console.Write("top");
  console.PlaceCursor(1, 3);
  // 79 characters leave the cursor in column 80 with nothing scrolled. The next one fills the row,
  // and because the cursor moves on at once, that single character scrolls the window.
  console.Write(std::string(79, 'T'));
  EXPECT_EQ(console.CursorColumn(), 80);
  EXPECT_EQ(console.CursorRow(), 3);
  EXPECT_EQ(Row(23), "top");
  console.Write("!");
  // The row pushed out of the window is lost; "top" must not turn up in the row above.
  EXPECT_EQ(Row(22), "");
  EXPECT_EQ(Row(23), "");
  EXPECT_EQ(Row(24), std::string(79, 'T') + "!");
  EXPECT_EQ(Row(25), "");
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorRow(), 3);
}

TEST_F(ConsoleScreen, ControlCharactersActAndOthersShowAsGlyphs) {
  // Backspace moves the cursor onto the B, and the C then takes its place.
  console.Write("AB\bC");
  EXPECT_EQ(Row(1), "AC");
  console.Write("\rX");
  EXPECT_EQ(Row(1), "XC");
  console.Write("\nY");  // line feed keeps the column
  EXPECT_EQ(Row(2), " Y");
  console.Write("\r\b\b*");  // backspace stops at the left edge
  EXPECT_EQ(Row(2), "*Y");
  console.Write("\a");
  EXPECT_EQ(device.beeps(), 1);
  EXPECT_EQ(Row(2), "*Y");
  // Codes 1 and 27 have no action here and are drawn as their glyphs, which RowText gives as
  // Unicode characters.
  console.Write("\x01\x1B");
  EXPECT_EQ(Row(2), "*\u263A\u2190");
}

TEST_F(ConsoleScreen, EndLineGoesToTheStartOfTheNextRow) {
  console.SetWindow(5, 2, 20, 3);
  console.Write("abc");
  console.EndLine();
  console.Write("d");
  console.EndLine();
  EXPECT_EQ(Row(2), "    d");  // the window scrolled once
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorRow(), 2);
}

TEST_F(ConsoleScreen, ClearsUseTheCurrentAttribute) {
  console.Write("0123456789");
  console.SetWindow(3, 1, 8, 2);
  console.SetForeground(14);
  console.SetBackground(1);
  // Window column 3 is screen column 5, so the clear covers screen columns 5 to 8 and stops at the
  // window's right edge, leaving "89".
  console.PlaceCursor(3, 1);
  console.ClearLineEnd();
  EXPECT_EQ(Row(1), "0123    89");
  EXPECT_EQ(AttrAt(4, 1), 0x07);
  EXPECT_EQ(AttrAt(5, 1), 0x1E);
  EXPECT_EQ(AttrAt(8, 1), 0x1E);
  EXPECT_EQ(AttrAt(9, 1), 0x07);
  EXPECT_EQ(console.CursorColumn(), 3);  // the cursor stays

  // Only the background changes; foreground 14 is still set, which makes the cleared cells 0x4E.
  console.SetBackground(4);
  console.PlaceCursor(2, 2);
  console.ClearWindow();
  EXPECT_EQ(Row(1), "01      89");
  EXPECT_EQ(AttrAt(3, 2), 0x4E);
  EXPECT_EQ(AttrAt(9, 2), 0x07);
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorRow(), 1);
}

TEST_F(ConsoleScreen, ColourValuesFollowThePcRules) {
  struct Case {
    int foreground, background;
    std::uint8_t attr;
  } cases[] = {
      {15, 0, 0x0F},   {15, 1, 0x1F},  {14, 6, 0x6E},  {0, 15, 0x70},  // background 15 shows as 7
      {137, 0, 0x89},  {143, 0, 0x8F}, {16, 0, 0x80},  {31, 2, 0xAF},  // 16 and more blink
      {7, 8, 0x07},    {9, 9, 0x19},
  };
  for (const Case& c : cases) {
    console.SetForeground(c.foreground);
    console.SetBackground(c.background);
    EXPECT_EQ(console.TextAttribute(), c.attr) << c.foreground << " on " << c.background;
  }
  console.SetForeground(143);
  console.SetBackground(0);
  console.SetForeground(15);  // a foreground below 16 ends the blink
  EXPECT_EQ(console.TextAttribute(), 0x0F);
  console.SetForeground(137);
  console.SetBackground(3);  // the background keeps it
  EXPECT_EQ(console.TextAttribute(), 0xB9);
}

TEST_F(ConsoleScreen, SelectTextModeClearsAndResetsWindowAndAttribute) {
  // Blink, background, text and window are all moved off their defaults first, so that each reset
  // can be seen.
  console.SetForeground(143);
  console.SetBackground(1);
  console.Write("old");
  console.SetWindow(10, 10, 20, 12);
  console.SelectTextMode(259);
  EXPECT_EQ(console.CurrentMode(), 259);
  EXPECT_EQ(console.TextAttribute(), 0x07);
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(AttrAt(1, 1), 0x07);
  EXPECT_EQ(console.WindowLeft(), 1);
  EXPECT_EQ(console.WindowTop(), 1);
  EXPECT_EQ(console.WindowRight(), 80);
  EXPECT_EQ(console.WindowBottom(), 25);  // a screen of more lines still gives 25 rows
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorRow(), 1);
}

TEST(ConsoleStartMode, TakesTheDeviceModeAndTurnsOthersIntoThree) {
  // 259 and 263 are 3 and 7 with 256 added, and are kept as they are; 4, 19, -1 and 600 fall back
  // to 3.
  const std::pair<int, int> cases[] = {{3, 3}, {7, 7}, {2, 2}, {259, 259}, {263, 263}, {4, 3}, {19, 3}, {-1, 3}, {600, 3}};
  for (const auto& [start, mode] : cases) {
    ScriptedDevice device("", start);
    Console console(device);
    EXPECT_EQ(console.CurrentMode(), mode) << start;
    EXPECT_EQ(console.TextAttribute(), 0x07);
  }
}

TEST_F(ConsoleScreen, SetWindowIgnoresWindowsOffTheScreenOrInsideOut) {
  // In pairs: an edge at 0, an edge past column 80 or row 25, and a far edge before the near one.
  const int bad[][4] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26}, {5, 1, 4, 25}, {1, 10, 80, 9}};
  console.SetWindow(2, 3, 70, 20);
  console.PlaceCursor(4, 5);
  for (const auto& w : bad) {
    console.SetWindow(w[0], w[1], w[2], w[3]);
    EXPECT_EQ(console.WindowLeft(), 2);
    EXPECT_EQ(console.WindowBottom(), 20);
    // An accepted window sends the cursor to 1,1, so a column still at 4 shows that the call was
    // ignored altogether.
    EXPECT_EQ(console.CursorColumn(), 4);
  }
  console.SetWindow(80, 25, 80, 25);  // one cell is a window
  EXPECT_EQ(console.WindowLeft(), 80);
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorRow(), 1);
}

TEST_F(ConsoleScreen, PlaceCursorIsRelativeToTheWindowAndIgnoredOutsideIt) {
  console.SetWindow(11, 6, 20, 8);
  // Column 10, row 2 of this window is screen column 11 + 9 = 20 and row 6 + 1 = 7.
  console.PlaceCursor(10, 2);
  console.Write("x");
  EXPECT_EQ(console.CellAt(20, 7).ch, 'x');
  console.PlaceCursor(2, 2);
  // The window is ten columns by three rows, so 0, 11 and 4 are the first values outside its
  // edges.
  for (const auto& [c, r] : {std::pair{0, 1}, {11, 1}, {1, 0}, {1, 4}}) {
    console.PlaceCursor(c, r);
    EXPECT_EQ(console.CursorColumn(), 2);
    EXPECT_EQ(console.CursorRow(), 2);
  }
}

TEST_F(ConsoleScreen, WriteFieldPadsOnTheLeftAndNeverCuts) {
  console.WriteField("ab", 5);
  console.WriteField(std::int64_t{1234}, 6);
  console.WriteField(std::int64_t{123456}, 3);
  console.EndLine();
  // The half rounds up to 1235, not to the even 1234.
  console.WriteField(1234.5, 10, 0);
  console.WriteField(2.0 / 3.0, 7, 2);
  // A width too small for the number adds no blanks, so this one follows 0.67 directly.
  console.WriteField(2147483647.0, 1, 0);
  EXPECT_EQ(Row(1), "   ab  1234123456");
  EXPECT_EQ(Row(2), "      1235   0.672147483647");
}

TEST_F(ConsoleScreen, PresentsBeforeWaitingForAKey) {
  device.Type("x");
  console.Write("shown");
  EXPECT_EQ(device.presents(), 0);  // a short write waits for the next key wait
  EXPECT_EQ(console.ReadKeyCode(), 'x');
  EXPECT_EQ(device.presents(), 1);
  EXPECT_EQ(device.screen(), console.Cells());
  EXPECT_EQ(device.cursor_column(), 6);
  EXPECT_EQ(device.cursor_row(), 1);
}

TEST_F(ConsoleScreen, LongWritingShowsItsProgressNowAndThen) {
  auto now = std::chrono::steady_clock::time_point{};
  // The console reads time through this function, so it passes only when the test moves `now`.
  console.SetClock([&now] { return now; });
  for (int i = 0; i < 100; ++i) {
    now += std::chrono::milliseconds(10);
    console.Write("line");
    console.EndLine();
  }
  // One present for every 50 ms of writing, each showing the screen as it was then.
  EXPECT_GE(device.presents(), 18);
  EXPECT_LE(device.presents(), 21);
  const int before = device.presents();
  for (int i = 0; i < 100; ++i) console.Write("x");  // no time passes
  EXPECT_EQ(device.presents(), before);
}

TEST_F(ConsoleScreen, BarAndWindowsMatchTheGoldenScreen) {
  console.SetWindow(1, 23, 80, 25);
  console.SetForeground(15);
  console.SetBackground(1);
  console.ClearWindow();
  console.PlaceCursor(5, 1);
  console.SetForeground(0);
  // Background 15 is stored as 7, so "F1:" is drawn in 0x70, black on light grey.
  console.SetBackground(15);
  console.Write("F1:");
  console.SetForeground(15);
  console.SetBackground(1);
  console.Write(" Change Directory  ");
  console.PlaceCursor(1, 3);
  console.SetForeground(14);
  // Clearing before the write gives the whole bottom row attribute 0x1E, also beyond the end of
  // the text.
  console.ClearLineEnd();
  console.Write(" \xC9\xCD\xBB caf\x82 \x01 ");
  console.SetWindow(30, 5, 50, 8);
  console.SetForeground(137);
  console.SetBackground(0);
  // The window is 21 columns wide and the text has 42 characters, so it fills exactly two rows.
  // The break falls by column, inside "wraps".
  console.Write("blinking text that wraps in a small window");
  ExpectScreenMatchesGolden(console.Cells(), "console_windows");
}

}  // namespace
}  // namespace morval::test
