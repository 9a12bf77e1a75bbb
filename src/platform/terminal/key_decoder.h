#pragma once
// The bytes a terminal sends, as PC keys. Pure: the time of each read is an argument, so
// the wait that tells a lone Esc from the start of a sequence is tested without a clock.
//
// The terminal's own sequences (from terminfo) are tried first. Then the families that
// terminals send whatever TERM says: xterm (ESC O P-S, ESC [ 15~-24~), vt220 and rxvt
// (ESC [ 11~-14~, ESC [ 1~-8~), the Linux console (ESC [ [ A-E), each with the
// modifier forms (ESC [ 1 ; 2 P, ESC [ 15 ; 5 ~, ESC O 2 P, rxvt's ESC [ 11 ^ and $):
// Shift, Ctrl and Alt give the PC's shifted keys; other combinations, and sequences with
// no PC key, are dropped whole. Other bytes are UTF-8 characters (TerminalKeys::FromCharacter).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"

namespace morval::terminal {

struct KeySequence {
  std::string bytes;
  KeyEvent key;
};

class KeyDecoder {
 public:
  using Time = std::chrono::steady_clock::time_point;
  // How long after an Esc the rest of a sequence may come.
  static constexpr std::chrono::milliseconds kEscapeWait{25};

  explicit KeyDecoder(std::vector<KeySequence> terminal_sequences = {});

  // The keys of `bytes`, read at `now`, appended to `keys`.
  void Feed(std::string_view bytes, Time now, std::vector<KeyEvent>& keys);
  // When what has begun (an Esc, part of a sequence or of a character) is given up;
  // nothing when no byte is held.
  std::optional<Time> Deadline() const;
  // At or after the deadline: a held Esc and what followed it become the keys typed.
  void Expire(Time now, std::vector<KeyEvent>& keys);

 private:
  void FeedByte(unsigned char byte, Time now, std::vector<KeyEvent>& keys);
  void ResolveEscape(Time now, std::vector<KeyEvent>& keys);
  void FeedCharacterByte(unsigned char byte, Time now, std::vector<KeyEvent>& keys);
  void GiveUpEscape(Time now, std::vector<KeyEvent>& keys);
  bool TakeShorterSequence(Time now, std::vector<KeyEvent>& keys);
  const KeySequence* ExactTerminalMatch() const;
  bool TerminalPrefix() const;

  std::vector<KeySequence> terminal_;
  std::string pending_;  // Esc and what followed it, or the first bytes of a UTF-8 character
  Time started_{};
};

}  // namespace morval::terminal
