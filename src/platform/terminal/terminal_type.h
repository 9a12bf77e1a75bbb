#pragma once
// Whether TERM names a terminal that the renderer can drive, asked of terminfo before
// ncurses takes the terminal (a failed start of ncurses leaves memory behind).
#include <string>

namespace morval::terminal {

// False, with the reason in words, when TERM is unset, unknown, or a terminal that
// cannot place its cursor.
bool TerminalTypeUsable(std::string& reason);

// The terminal's string capability `name` (terminfo's "cup", "rmcup", ...) or null when it
// has none; terminfo's answer for a name that is no string capability counts as none.
const char* StringCapability(const char* name);

}  // namespace morval::terminal
