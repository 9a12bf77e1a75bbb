#pragma once
// The console shown on a real terminal, driven by its terminfo entry.
//
// Open it once for interactive mode. It puts the terminal in raw mode (Ctrl-C arrives as
// a key and is Ctrl-Break), installs the signal handlers of terminal_signals.h, and
// registers an exit cleanup that gives the terminal back on every way out (ExitProgram,
// a run-time error stop, Ctrl-Break, SIGTERM, SIGHUP, SIGQUIT). It draws on the terminal's
// alternate screen where it has one; when the terminal is given back, the last screen is
// written out again on the normal screen with its colours, so that it stays visible in
// the shell, with the shell's cursor where the console's cursor was.
//
// Present sends every cell whose character or attribute changed since the last call, in
// one write: the cursor is moved only over cells that did not change, and colours are
// set only where they change. While the terminal is smaller than 80x25 it shows a notice asking for a
// larger window instead of the screen; keys typed meanwhile act as usual, and a resize
// redraws the whole screen. Keys are read from standard input by the program itself
// (key_decoder.h), so a wait for a key blocks on the terminal and the signals' wake-up
// pipe, with no timer but the short one after an Esc.
#include <termios.h>

#include <array>
#include <deque>
#include <memory>
#include <string>

#include "platform/console/console.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal_style.h"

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

 private:
  friend std::unique_ptr<TerminalDevice> OpenTerminal(std::string& reason);
  TerminalDevice() = default;
  bool Start(std::string& reason);
  void SetRawMode();
  void ReadCapabilities();
  void ReadSize();
  bool ReadInput(int wait_ms);
  int WaitFor(int wait_ms) const;
  void ReadTerminal();
  void Deliver(KeyEvent key);
  void OnResize();
  void ShowSizeNotice();
  void DrawChanges();
  void DrawCell(int row, int column, const Cell& cell);
  void MoveTo(int row, int column);
  void ClearTerminal();
  void Send(const std::string& text);
  void Flush();

  struct Capabilities {
    std::string clear, keypad_on, keypad_off, enter_alternate, leave_alternate, cursor_hidden, cursor_shown,
        reset_attributes, bell;
    bool eats_last_newline = false;  // xenl: writing the last column does not wrap at once
    bool auto_margins = false;
  };

  bool open_ = false;
  int cleanup_id_ = 0;
  int start_mode_ = 3;
  ColourDepth depth_ = ColourDepth::kNone;
  Capabilities caps_;
  int rows_ = 0, columns_ = 0;
  bool too_small_ = false;
  bool input_gone_ = false;
  KeyDecoder keys_;
  std::deque<KeyEvent> queue_;
  std::array<char32_t, 256> glyphs_{};
  struct termios saved_ {};
  std::string out_;          // what goes to the terminal at the next Flush
  int out_row_ = -1, out_column_ = -1;  // where the terminal's cursor is; -1 unknown
  int out_attr_ = -1;                   // the attribute the terminal writes with; -1 unknown
  ScreenCells presented_{};  // what the console handed in last
  int cursor_column_ = 1, cursor_row_ = 1;
  bool cursor_visible_ = true;
  int terminal_cursor_ = -1;  // visibility last sent
  ScreenCells shown_{};       // what the terminal shows
  bool shown_valid_ = false;
};

// Opens the terminal on standard input and output. Fails, with the cause in a few words
// ("TERM is not set"), when they are not a terminal or TERM names none that can be driven.
std::unique_ptr<TerminalDevice> OpenTerminal(std::string& reason);

}  // namespace morval::terminal
