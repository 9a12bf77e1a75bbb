#pragma once
// The terminal's terminfo entry: whether TERM names a terminal that the renderer can
// drive, and the capabilities it uses. term.h (whose capability names are macros) is kept
// to terminal_type.cpp.
#include <string>

namespace morval::terminal {

// Sets up TERM's entry for standard output and keeps it for the calls below. False, with
// the reason in words, when TERM is unset, unknown, or a terminal that cannot place its
// cursor (nothing is kept then).
bool OpenTerminalType(std::string& reason);
// Lets the entry go.
void CloseTerminalType();

// The terminal's string capability `name` (terminfo's "cup", "rmcup", ...) or null when it
// has none; terminfo's answer for a name that is no string capability counts as none.
const char* StringCapability(const char* name);
std::string StringCapabilityText(const char* name);  // empty for none
int NumberCapability(const char* name);               // -1 for none
bool FlagCapability(const char* name);

// The sequence that puts the cursor at `row`, `column` (0-based).
std::string CursorAddress(int row, int column);

}  // namespace morval::terminal
