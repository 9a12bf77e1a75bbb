#pragma once
// A console device without a screen or keyboard, for command-line mode: the console
// model is still there (start-up's mode selection clears it) while the program's output
// goes to standard output, and the terminal is never touched.
#include "platform/console.h"

namespace morval {

class HeadlessDevice final : public ConsoleDevice {
 public:
  int StartMode() const override { return 3; }
  void Present(const ScreenCells&, int, int, bool) override {}
  // There is no keyboard to wait for: a wait ends the program as Ctrl-Break would.
  KeyEvent WaitKey() override { return KeyEvent::Break(); }
  bool KeyReady() override { return false; }
  void Beep() override {}
};

}  // namespace morval
