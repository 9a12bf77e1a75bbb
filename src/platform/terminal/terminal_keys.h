#pragma once
// Terminal keys as PC keys: what ncurses reports (a character, or a key code for a
// function key) becomes the character code or the extended key with the PC scan code.
#include <map>
#include <optional>

#include "platform/console/console.h"

namespace morval::terminal {

class TerminalKeys {
 public:
  // Learns the codes that ncurses gives the Ctrl-arrow family on this terminal (they
  // have no fixed numbers); call after keypad mode is on.
  void LearnTerminalKeys();
  // A key code (KEY_F(1), KEY_UP, ...); nothing for a key with no PC meaning.
  std::optional<KeyEvent> FromKeyCode(int code) const;
  // A typed character (Unicode); Ctrl-C is Ctrl-Break.
  static std::optional<KeyEvent> FromCharacter(char32_t ch);

 private:
  std::map<int, KeyEvent> learned_;
};

}  // namespace morval::terminal
