// A console screen on the real terminal, for the end-to-end tests of the renderer: colours,
// code page 437 glyphs, the mode, and an echo of every key. Keys with a job:
//   q  end (EndLine, then exit code 0, like F4)      l  read a line and show it
//   w  write 3000 numbered lines into a window       b  ring the bell
//   a  abort() (a crash)                             r  run-time error stop (status 3)
//   m  write a marker, numbered, in row 22
#include <cstdio>
#include <cstdlib>
#include <string>

#include "program/io_check.h"
#include "platform/console/console.h"
#include "platform/dos/program_exit.h"
#include "platform/terminal/terminal_device.h"
#include "platform/terminal/terminal_signals.h"

namespace morval {
namespace {

void Colours(Console& c, int foreground, int background) {
  c.SetForeground(foreground);
  c.SetBackground(background);
}

void DrawDemo(Console& c) {
  c.SetWindow(1, 1, 80, 25);
  Colours(c, 14, 1);
  c.ClearLineEnd();
  c.Write(" CONSOLE DEMO  mode " + std::to_string(c.CurrentMode()));
  c.PlaceCursor(1, 3);
  for (int fg = 0; fg < 16; ++fg) {
    Colours(c, fg, fg == 0 ? 7 : 0);
    c.Write("F" + std::string(1, "0123456789ABCDEF"[fg]) + " ");
  }
  c.PlaceCursor(1, 4);
  for (int bg = 0; bg < 8; ++bg) {
    Colours(c, 15, bg);
    c.Write("B" + std::to_string(bg) + " ");
  }
  c.PlaceCursor(1, 5);
  Colours(c, 137, 0);
  c.Write("BLINK");
  Colours(c, 7, 0);
  c.PlaceCursor(1, 7);
  c.Write("\xC9\xCD\xCD\xBB \x01\x02\x03 \xB0\xB1\xB2\xDB caf\x82 \xE1 \xF8 \x1A");
  c.SetWindow(1, 25, 80, 25);
  Colours(c, 0, 7);
  c.ClearWindow();
  c.Write(" q quit  l line  w write  b bell  a abort  r error  m mark");
  c.SetWindow(1, 1, 80, 25);
  Colours(c, 7, 0);
}

void ShowKey(Console& c, const std::string& text) {
  c.PlaceCursor(1, 20);
  c.ClearLineEnd();
  c.Write(text);
}

void LongWrite(Console& c) {
  c.SetWindow(41, 9, 80, 18);
  for (int i = 1; i <= 3000; ++i) {
    c.Write("line " + std::to_string(i));
    c.EndLine();
  }
  c.SetWindow(1, 1, 80, 25);
}

void ReadLine(Console& c) {
  c.PlaceCursor(1, 21);
  c.ClearLineEnd();
  c.Write("Line: ");
  const std::string line = c.ReadTextLine(20);
  ShowKey(c, "GOT [" + line + "]");
}

[[noreturn]] void Run(terminal::TerminalDevice& terminal) {
  Console c(terminal);
  c.SelectTextMode(c.CurrentMode());
  DrawDemo(c);
  ShowKey(c, "READY");
  int marks = 0;
  for (;;) {
    const int code = c.ReadKeyCode();
    if (code == 0) {
      ShowKey(c, "KEY 0 " + std::to_string(c.ReadKeyCode()));
      continue;
    }
    switch (code) {
      case 'q':
        c.EndLine();
        ExitProgram(0);
      case 'l':
        ReadLine(c);
        continue;
      case 'w':
        LongWrite(c);
        break;
      case 'b':
        c.Write("\a");
        break;
      case 'a':
        std::abort();
      case 'r':
        IoCheck(DosError::kPathNotFound, "cannot change to directory A:\\SUB");
        break;
      case 'm':
        c.PlaceCursor(1, 22);
        c.Write("MARK" + std::to_string(++marks));
        continue;
      default:
        break;
    }
    ShowKey(c, "KEY " + std::to_string(code));
  }
}

}  // namespace
}  // namespace morval

int main() {
  morval::terminal::InstallCommandLineSignals();
  std::string reason;
  auto terminal = morval::terminal::OpenTerminal(reason);
  if (!terminal) {
    std::fprintf(stderr, "morval_console_demo: needs a terminal: %s\n", reason.c_str());
    return 2;
  }
  morval::Run(*terminal);
}
