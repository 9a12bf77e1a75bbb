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

// True when the two cells show alike: the same cell, or two blanks on the same background
// (a blank's foreground, brightness and blink show nothing), so a redraw sends neither.
bool LooksTheSame(const Cell& a, const Cell& b);

// The SGR sequence that selects the style, starting from the terminal's defaults.
std::string SgrFor(const TerminalStyle& style, ColourDepth depth);

// The screen as plain terminal output (SGR colours, UTF-8 glyphs, rows ended by CR LF),
// ending with the terminal's cursor at the screen's cursor: what stays in the shell after
// the program has given the terminal back.
std::string ScreenAsTerminalText(const ScreenCells& cells, int cursor_column, int cursor_row, ColourDepth depth);

}  // namespace morval::terminal
