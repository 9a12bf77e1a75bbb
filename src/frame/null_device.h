#pragma once
// The console of command-line mode: the model is there (start-up selects the text mode on
// it), but nothing is shown and no key is read.
#include "platform/console/console.h"

namespace morval {

class NullDevice final : public ConsoleDevice {
 public:
  int StartMode() const override { return 3; }
  void Present(const ScreenCells&, int, int, bool) override {}
  KeyEvent WaitKey() override { return KeyEvent::Break(); }
  bool KeyReady() override { return false; }
  void Beep() override {}
};

}  // namespace morval
