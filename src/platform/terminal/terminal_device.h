#pragma once
// The console shown on a real terminal through ncurses; the one place that uses it.
//
// Open it once for interactive mode. It puts the terminal in raw mode (Ctrl-C arrives as
// a key and is Ctrl-Break), installs the signal handlers of terminal_signals.h, and
// registers an exit cleanup that gives the terminal back on every way out (ExitProgram,
// a run-time error stop, Ctrl-Break, SIGTERM, SIGHUP, SIGQUIT). ncurses draws on the terminal's
// alternate screen where it has one; when the terminal is given back, the last screen is
// written out again on the normal screen with its colours, so that it stays visible in
// the shell, with the shell's cursor where the console's cursor was.
//
// Present sends every cell whose character or attribute changed since the last call, in
// one write. While the terminal is smaller than 80x25 it shows a notice asking for a
// larger window instead of the screen; keys typed meanwhile act as usual, and a resize
// redraws the whole screen. Keys are read from standard input by the program itself
// (key_decoder.h), so a wait for a key blocks on the terminal and the signals' wake-up
// pipe, with no timer but the short one after an Esc.
#include <deque>
#include <vector>
#include <map>
#include <memory>
#include <string>

#include "platform/console/console.h"
#include "platform/terminal/terminal_keys.h"
#include "platform/terminal/terminal_style.h"

struct screen;  // ncurses' SCREEN

namespace morval::terminal {

class TerminalDevice final : public ConsoleDevice {
 public:
  ~TerminalDevice() override;
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  // 3, or 7 on a terminal without colours; plus 256 when it has 43 rows or more.
  int StartMode() const override { return start_mode_; }
  void Present(const ScreenCells& cells, int cursor_column, int cursor_row, bool cursor_visible) override;
  // Waits for a key; a pending SIGTERM, SIGHUP or SIGQUIT ends the program from here.
  KeyEvent WaitKey() override;
  // Waits at most 10 ms, so that a loop polling for a key does not spin.
  bool KeyReady() override;
  void Beep() override;

  // Gives the terminal back (the exit cleanup does this); later calls do nothing.
  void Restore();

  bool too_small() const { return too_small_; }

 private:
  friend std::unique_ptr<TerminalDevice> OpenTerminal(std::string& reason);
  TerminalDevice() = default;
  bool Start(std::string& reason);
  void SetUpColours();
  bool ReadInput(int wait_ms);
  int WaitFor(int wait_ms) const;
  void ReadTerminal();
  void Deliver(KeyEvent key);
  void OnResize();
  void ShowSizeNotice();
  void DrawChanges();
  void DrawCell(int row, int column, const Cell& cell);
  short PairFor(int foreground, int background);

  ::screen* screen_ = nullptr;
  bool open_ = false;
  int cleanup_id_ = 0;
  int start_mode_ = 3;
  ColourDepth depth_ = ColourDepth::kNone;
  bool alternate_screen_ = false;
  bool too_small_ = false;
  KeyDecoder keys_;
  std::string keypad_off_;  // rmkx
  std::deque<KeyEvent> queue_;
  std::map<int, short> pairs_;  // foreground * 16 + background -> colour pair
  short next_pair_ = 1;
  std::array<wchar_t, 256> glyphs_{};
  ScreenCells presented_{};  // what the console handed in last
  int cursor_column_ = 1, cursor_row_ = 1;
  bool cursor_visible_ = true;
  int terminal_cursor_ = -1;  // curs_set state last sent
  ScreenCells shown_{};       // what the terminal shows
  bool shown_valid_ = false;
};

// Opens the terminal on standard input and output. Fails, with the cause in a few words
// ("TERM is not set"), when they are not a terminal or TERM names none that ncurses can
// drive.
std::unique_ptr<TerminalDevice> OpenTerminal(std::string& reason);

}  // namespace morval::terminal
