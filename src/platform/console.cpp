// Placeholder until the console model lands; every call is a no-op.
#include "platform/console.h"

namespace morval {
Console::Console(ConsoleDevice& device) : device_(device) {}
void Console::SelectTextMode(int) {}
void Console::SetWindow(int, int, int, int) {}
void Console::ClearWindow() {}
void Console::ClearLineEnd() {}
void Console::PlaceCursor(int, int) {}
void Console::SetForeground(int) {}
void Console::SetBackground(int) {}
void Console::Write(std::string_view) {}
void Console::WriteChar(char) {}
void Console::EndLine() {}
int Console::ReadKeyCode() { return 0; }
// With no key ever waiting, a loop that polls until one arrives would not end by itself.
bool Console::KeyWaiting() { return false; }
// Returns an empty line at once, without blocking and whatever the limit; ReadChar's carriage
// return matches such an empty line.
std::string Console::ReadTextLine(std::size_t) { return {}; }
char Console::ReadChar() { return '\r'; }
void Console::Present() {}
}  // namespace morval
