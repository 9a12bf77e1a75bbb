#pragma once
// A console device for tests: keys come from a script, and what the console presents is
// kept for the test to read.
//
// Script: words separated by blanks (case does not matter in key names).
//   Enter Esc Tab Backspace Space           ordinary keys 13, 27, 9, 8, 32
//   Up Down Left Right Home End PgUp PgDn Ins Del
//   F1 ... F10, Shift-F1 ..., Ctrl-F1 ..., Alt-F1 ...   extended keys, PC scan codes
//   Ctrl-A ... Ctrl-Z                      codes 1-26, except Ctrl-C, which is
//   Break (also CtrlC, Ctrl-C, Ctrl-Break) Ctrl-Break, as on the terminal
//   text:abc                               the characters a, b, c
//   "two words"                            the characters between the quotes (\" and \\ inside)
//   x                                      any other single character: that character
//   code:N  ext:N                          ordinary key N (1-255), extended key with scan code N
//   idle                                   KeyReady answers false once here; WaitKey skips it
// A word the script does not know throws std::invalid_argument.
//
// When the script has run out, WaitKey throws ScriptExhausted, and so does KeyReady after
// it has answered false many times in a row: a test runs a command that never returns
// (the browser's key loop) until its keys are used up and catches ScriptExhausted at the end.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"

namespace morval::test {

struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the key script has run out") {}
};

// The keys of a script; throws std::invalid_argument on an unknown word.
std::vector<KeyEvent> ParseKeyScript(std::string_view script);

class ScriptedDevice final : public ConsoleDevice {
 public:
  explicit ScriptedDevice(std::string_view script = "", int start_mode = 3);

  // Appends more keys to the script.
  void Type(std::string_view script);

  int StartMode() const override { return start_mode_; }
  void Present(const ScreenCells& cells, int cursor_column, int cursor_row, bool cursor_visible) override;
  KeyEvent WaitKey() override;
  bool KeyReady() override;
  void Beep() override { ++beeps_; }

  int presents() const { return presents_; }
  int beeps() const { return beeps_; }
  std::size_t keys_left() const;
  // What the console showed last, and where its cursor stood (screen coordinates).
  const ScreenCells& screen() const { return screen_; }
  int cursor_column() const { return cursor_column_; }
  int cursor_row() const { return cursor_row_; }

  static constexpr int kIdlePollLimit = 10000;

 private:
  friend std::vector<KeyEvent> ParseKeyScript(std::string_view script);
  struct Step {
    KeyEvent key;
    bool idle = false;
  };
  static std::vector<Step> Parse(std::string_view script);

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  int start_mode_;
  int presents_ = 0;
  int beeps_ = 0;
  int idle_polls_ = 0;
  ScreenCells screen_{};
  int cursor_column_ = 1;
  int cursor_row_ = 1;
};

}  // namespace morval::test
