#pragma once
// Terminal keys as PC keys: the sequences the terminal's terminfo entry gives its keys,
// and typed characters, as the character code or the extended key with the PC scan code.
#include <optional>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/terminal/key_decoder.h"

namespace morval::terminal {

class TerminalKeys {
 public:
  // The PC key of a terminfo key capability ("kf1", "kcuu1", "kLFT5"); nothing for one
  // with no PC meaning (kf37-kf48: Ctrl-Shift).
  static std::optional<KeyEvent> FromCapability(std::string_view name);
  // Every key sequence of the terminal set up in terminfo now, with its PC key.
  static std::vector<KeySequence> TerminfoSequences();
  // A typed character (Unicode); Ctrl-C is Ctrl-Break.
  static std::optional<KeyEvent> FromCharacter(char32_t ch);
};

}  // namespace morval::terminal
