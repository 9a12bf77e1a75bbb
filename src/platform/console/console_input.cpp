// The keyboard side of the console: key codes with the held scan code of an extended
// key, and the line editor.
#include <algorithm>

#include "platform/console/console.h"
#include "platform/dos/program_exit.h"

namespace morval {
namespace {

// The line editor's keys.
constexpr int kCtrlA = 1;       // clears the line, as Esc does
constexpr int kCtrlD = 4;       // recalls one character of the previous line
constexpr int kCtrlF = 6;       // recalls the rest of the previous line
constexpr int kBackspace = 8;
constexpr int kEnter = 13;
constexpr int kCtrlS = 19;      // deletes a character, as Backspace does
constexpr int kEscape = 27;

}  // namespace

KeyEvent Console::WaitForKey() {
  CheckBreak();
  Present();
  const KeyEvent key = device_.WaitKey();
  // The work a key starts shows its progress from now on, not at its first write.
  last_present_ = clock_();
  if (key.is_break()) RaiseBreak();
  CheckBreak();
  return key;
}

int Console::ReadKeyCode() {
  if (held_scan_) {
    const int scan = *held_scan_;
    held_scan_.reset();
    return scan;
  }
  const KeyEvent key = WaitForKey();
  if (key.is_extended()) {
    held_scan_ = static_cast<std::uint8_t>(key.code - KeyEvent::kExtendedBase);
    return 0;
  }
  return key.code;
}

bool Console::KeyWaiting() {
  if (held_scan_) return true;
  CheckBreak();
  if (dirty_) Present();  // a loop that polls for a key shows what was written before it
  return device_.KeyReady();
}

// Whole key events: an extended key typed into the line is ignored with its scan code,
// and a scan code held from an earlier ReadKeyCode stays held for the next one.
std::string Console::ReadTextLine(std::size_t max) {
  std::string line;
  for (;;) {
    const KeyEvent key = WaitForKey();
    if (key.is_extended()) continue;
    switch (key.code) {
      case kEnter:
        EndLine();
        previous_line_ = line;
        if (line.size() > max) line.resize(max);
        return line;
      case kBackspace:
      case kCtrlS:
        EraseTyped(line);
        break;
      case kEscape:
      case kCtrlA:
        while (!line.empty()) EraseTyped(line);
        break;
      case kCtrlD:
        if (line.size() < previous_line_.size()) EchoTyped(line, previous_line_[line.size()]);
        break;
      case kCtrlF:
        while (line.size() < std::min(previous_line_.size(), kLineLimit)) EchoTyped(line, previous_line_[line.size()]);
        break;
      default:
        if (key.code >= 32) EchoTyped(line, static_cast<char>(key.code));  // other control keys do nothing
    }
  }
}

char Console::ReadChar() {
  const std::string line = ReadTextLine(kLineLimit);
  return line.empty() ? '\r' : line.front();
}

void Console::EchoTyped(std::string& line, char c) {
  if (line.size() >= kLineLimit) return;
  line.push_back(c);
  PutGlyph(static_cast<std::uint8_t>(c));
  AfterWrite();
}

// Steps back over the last echoed character, also across a wrap to the row above; a
// character that has scrolled out of the window is dropped from the line only.
void Console::EraseTyped(std::string& line) {
  if (line.empty()) return;
  line.pop_back();
  if (column_ > 1) {
    --column_;
  } else if (row_ > 1) {
    --row_;
    column_ = Width();
  } else {
    return;
  }
  CursorCell() = Cell{' ', attr_};
  dirty_ = true;
  AfterWrite();
}

}  // namespace morval
