#pragma once
// How a PC attribute byte looks on a terminal: the 16 PC colours on the terminal's 8 or
// 16 colours, or on a terminal without colours as bold, reverse and underline, as the
// monochrome adapter showed them. Pure, so that the renderer and the screen left behind
// at exit agree.
#include <cstdint>
#include <string>

#include "platform/console/console.h"

namespace morval::terminal {

enum class ColourDepth { kNone, k8, k16 };

struct TerminalStyle {
  int foreground = 7;  // ANSI colour number: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white; 8-15 bright
  int background = 0;  // 0-7
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
  bool invisible = false;
  bool operator==(const TerminalStyle&) const = default;
};

TerminalStyle StyleFor(std::uint8_t attr, ColourDepth depth);

// The SGR sequence that selects the style, starting from the terminal's defaults.
std::string SgrFor(const TerminalStyle& style, ColourDepth depth);

// The screen as plain terminal output (SGR colours, UTF-8 glyphs, rows ended by CR LF),
// ending with the terminal's cursor at the screen's cursor: what stays in the shell after
// the program has given the terminal back.
std::string ScreenAsTerminalText(const ScreenCells& cells, int cursor_column, int cursor_row, ColourDepth depth);
// For a window narrower or shorter than the screen: its rows from the top down to the
// cursor's, each cut to `width` columns and without its trailing blanks, ending with the
// cursor on the cursor's row at its column (or the last column that fits).
std::string ScreenRowsAsTerminalText(const ScreenCells& cells, int cursor_column, int cursor_row, ColourDepth depth,
                                     int width);

}  // namespace morval::terminal
