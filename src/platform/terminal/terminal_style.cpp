#include "platform/terminal/terminal_style.h"

#include "platform/dos/cp437.h"

namespace morval::terminal {
namespace {

// The PC's colour order is blue, green, red in bits 0-2; ANSI's is red, green, blue.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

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

std::string ScreenAsTerminalText(const ScreenCells& cells, int cursor_column, int cursor_row, ColourDepth depth) {
  std::string out;
  for (int row = 0; row < kScreenRows; ++row) {
    int last_attr = -1;
    for (const Cell& cell : cells[row]) {
      if (cell.attr != last_attr) {
        out += SgrFor(StyleFor(cell.attr, depth), depth);
        last_attr = cell.attr;
      }
      cp437::AppendUtf8(out, cp437::ToUnicode(cell.ch));
    }
    out += "\x1b[0m";
    if (row + 1 < kScreenRows) out += "\r\n";
  }
  // From the end of the bottom row to the cursor.
  out += "\r";
  if (cursor_row < kScreenRows) out += "\x1b[" + std::to_string(kScreenRows - cursor_row) + "A";
  if (cursor_column > 1) out += "\x1b[" + std::to_string(cursor_column - 1) + "C";
  return out;
}

bool LooksTheSame(const Cell& a, const Cell& b) {
  if (a == b) return true;
  constexpr std::uint8_t kBackgroundBits = 0x70;
  auto blank = [](const Cell& c) { return c.ch == ' ' || c.ch == 0 || c.ch == 0xFF; };
  return blank(a) && blank(b) && (a.attr & kBackgroundBits) == (b.attr & kBackgroundBits);
}

}  // namespace morval::terminal
