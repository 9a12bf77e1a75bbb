#include "platform/terminal/terminal_keys.h"

#define NCURSES_NOMACROS  // keeps names such as clear() and erase() free
#include <curses.h>

#include "platform/dos/cp437.h"
#include "platform/terminal/terminal_type.h"

namespace morval::terminal {
namespace {

struct FunctionKeyBlock {
  int first_curses;  // KEY_F(n) of its F1
  int first_scan;    // PC scan code of its F1
  int f11_scan;      // PC scan code of its F11 (F12 follows)
};

// xterm and its kin number shifted function keys on from F13: Shift F13-F24, Ctrl F25-F36,
// Ctrl-Shift F37-F48 (no PC key), Alt F49-F60.
constexpr FunctionKeyBlock kFunctionBlocks[] = {
    {1, 59, 133},   // F1-F10 59-68, F11 and F12 133-134
    {13, 84, 135},  // Shift
    {25, 94, 137},  // Ctrl
    {49, 104, 139}, // Alt
};

struct NamedKey {
  int curses;
  std::uint8_t scan;
};

constexpr NamedKey kEditingKeys[] = {
    {KEY_UP, 72},    {KEY_DOWN, 80},  {KEY_LEFT, 75},  {KEY_RIGHT, 77}, {KEY_HOME, 71}, {KEY_END, 79},
    {KEY_PPAGE, 73}, {KEY_NPAGE, 81}, {KEY_IC, 82},    {KEY_DC, 83},    {KEY_BTAB, 15}, {KEY_B2, 76},
    {KEY_A1, 71},    {KEY_A3, 73},    {KEY_C1, 79},    {KEY_C3, 81},
};

// Extended key names (terminfo's user capabilities) of Ctrl with the editing keys.
struct LearnedKey {
  const char* name;
  std::uint8_t scan;
};

constexpr LearnedKey kCtrlKeys[] = {
    {"kLFT5", 115}, {"kRIT5", 116}, {"kHOM5", 119}, {"kEND5", 117}, {"kPRV5", 132},
    {"kNXT5", 118}, {"kUP5", 141},  {"kDN5", 145},  {"kIC5", 146},  {"kDC5", 147},
};

std::optional<KeyEvent> FunctionKey(int code) {
  for (const FunctionKeyBlock& block : kFunctionBlocks) {
    const int n = code - KEY_F(block.first_curses) + 1;  // 1-12 inside the block
    if (n >= 1 && n <= 10) return KeyEvent::Extended(static_cast<std::uint8_t>(block.first_scan + n - 1));
    if (n == 11 || n == 12) return KeyEvent::Extended(static_cast<std::uint8_t>(block.f11_scan + n - 11));
  }
  return std::nullopt;
}

}  // namespace

void TerminalKeys::LearnTerminalKeys() {
  for (const LearnedKey& key : kCtrlKeys) {
    const char* sequence = StringCapability(key.name);
    if (sequence == nullptr) continue;
    const int code = key_defined(sequence);
    if (code > 0) learned_[code] = KeyEvent::Extended(key.scan);
  }
}

std::optional<KeyEvent> TerminalKeys::FromKeyCode(int code) const {
  if (code == KEY_ENTER) return KeyEvent::Char(13);
  if (code == KEY_BACKSPACE) return KeyEvent::Char(8);
  if (auto f = FunctionKey(code)) return f;
  for (const NamedKey& key : kEditingKeys) {
    if (key.curses == code) return KeyEvent::Extended(key.scan);
  }
  if (const auto it = learned_.find(code); it != learned_.end()) return it->second;
  return std::nullopt;
}

std::optional<KeyEvent> TerminalKeys::FromCharacter(char32_t ch) {
  if (ch == 3) return KeyEvent::Break();
  if (ch == 0) return KeyEvent::Extended(3);  // Ctrl-@, as on the PC
  if (ch == 127) return KeyEvent::Char(8);    // the Backspace key of most terminals
  if (ch < 128) return KeyEvent::Char(static_cast<std::uint8_t>(ch));
  const auto byte = cp437::FromUnicode(ch);
  // A typed PC glyph for a control code (a smiley for Ctrl-A) is not a control key.
  if (!byte || *byte < 128) return std::nullopt;
  return KeyEvent::Char(*byte);
}

}  // namespace morval::terminal
