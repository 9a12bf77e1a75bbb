/*
 * Turns PC attribute bytes into SGR sequences and whole screens into text for a terminal. StyleFor
 * maps an attribute to a TerminalStyle and SgrFor spells that out, both for the same colour depth.
 * The two screen functions share AppendCells, which sends a sequence only where the attribute
 * changes and resets at the end of the row. They finish with relative cursor moves, because the
 * text can land at any height on the normal screen.
 */
#include "platform/terminal/terminal_style.h"

#include <algorithm>

#include "platform/dos/cp437.h"

namespace morval::terminal {
namespace {

// The PC's colour order is blue, green, red in bits 0-2; ANSI's is red, green, blue.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Any background other than 0 gives reverse, whatever the foreground: 0x70 and 0x17 look alike. On
// background 0, foreground 1 is underlined and foreground 0 is hidden, except that 0x08 stays
// visible as bold.
TerminalStyle MonochromeStyle(std::uint8_t attr) {
  TerminalStyle style;
  const int fg = attr & 7;
  const int bg = (attr >> 4) & 7;
  style.blink = (attr & 0x80) != 0;
  style.bold = (attr & 0x08) != 0;
  if (bg != 0) {
    style.reverse = true;  // the adapter's one inverse: dark on light
  } else if (fg == 0) {
    style.invisible = !style.bold;
  } else if (fg == 1) {
    style.underline = true;
  }
  return style;
}

}  // namespace

TerminalStyle StyleFor(std::uint8_t attr, ColourDepth depth) {
  if (depth == ColourDepth::kNone) return MonochromeStyle(attr);
  TerminalStyle style;
  style.foreground = kAnsiOfPc[attr & 7];
  style.background = kAnsiOfPc[(attr >> 4) & 7];
  style.blink = (attr & 0x80) != 0;
  // For 0x1E, foreground 6 becomes ANSI 3 and background 1 becomes ANSI 4. With 16 colours the
  // intensity bit makes the foreground 11, sent as 93; with 8 it stays 33 and bold is added. The
  // background is 44 either way.
  if (attr & 0x08) {
    if (depth == ColourDepth::k16) {
      style.foreground += 8;
    } else {
      style.bold = true;
    }
  }
  return style;
}

std::string SgrFor(const TerminalStyle& style, ColourDepth depth) {
  // The leading 0 clears every earlier attribute, so a sequence never depends on the one before
  // it.
  std::string sgr = "\x1b[0";
  if (depth != ColourDepth::kNone) {
    const int fg = style.foreground;
    sgr += ";" + std::to_string(fg < 8 ? 30 + fg : 90 + fg - 8);
    sgr += ";" + std::to_string(40 + style.background);
  }
  if (style.bold) sgr += ";1";
  if (style.underline) sgr += ";4";
  if (style.blink) sgr += ";5";
  if (style.reverse) sgr += ";7";
  if (style.invisible) sgr += ";8";
  return sgr + "m";
}

namespace {

// The row's first `end` cells, each colour change sent once, the colours reset after them.
void AppendCells(std::string& out, const std::array<Cell, kScreenColumns>& row, int end, ColourDepth depth) {
  // No attribute byte equals -1, so the first cell always sends its colours.
  int last_attr = -1;
  for (int column = 0; column < end; ++column) {
    const Cell& cell = row[column];
    if (cell.attr != last_attr) {
      out += SgrFor(StyleFor(cell.attr, depth), depth);
      last_attr = cell.attr;
    }
    cp437::AppendUtf8(out, cp437::ToUnicode(cell.ch));
  }
  out += "\x1b[0m";
}

// One row's first `width` cells with their colours, trailing blanks left out.
void AppendRow(std::string& out, const std::array<Cell, kScreenColumns>& row, ColourDepth depth, int width) {
  int end = std::min(width, kScreenColumns);
  while (end > 0 && row[end - 1].ch == ' ') --end;
  AppendCells(out, row, end, depth);
}

}  // namespace

std::string ScreenRowsAsTerminalText(const ScreenCells& cells, int cursor_column, int cursor_row, ColourDepth depth,
                                     int width) {
  std::string out;
  for (int row = 1; row <= cursor_row && row <= kScreenRows; ++row) {
    if (row > 1) out += "\r\n";
    AppendRow(out, cells[row - 1], depth, width);
  }
  out += "\r";
  // Keeps the column inside the window; a width of 0 counts as 1, which leaves the cursor at the
  // left edge.
  const int column = std::min(cursor_column, std::max(width, 1));
  if (column > 1) out += "\x1b[" + std::to_string(column - 1) + "C";
  return out;
}

std::string ScreenAsTerminalText(const ScreenCells& cells, int cursor_column, int cursor_row, ColourDepth depth) {
  std::string out;
  for (int row = 0; row < kScreenRows; ++row) {
    AppendCells(out, cells[row], kScreenColumns, depth);
    if (row + 1 < kScreenRows) out += "\r\n";
  }
  // From the end of the bottom row to the cursor.
  out += "\r";
  // A count of 0 would still move by one, so the bottom row and first column send nothing. With 25
  // rows, a cursor on row 10 goes up 15.
  if (cursor_row < kScreenRows) out += "\x1b[" + std::to_string(kScreenRows - cursor_row) + "A";
  if (cursor_column > 1) out += "\x1b[" + std::to_string(cursor_column - 1) + "C";
  return out;
}

}  // namespace morval::terminal
