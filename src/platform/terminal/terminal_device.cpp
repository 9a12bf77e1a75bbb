#include "platform/terminal/terminal_device.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <sstream>
#include <vector>

#include "platform/console/whole_write.h"
#include "platform/dos/cp437.h"
#include "platform/dos/program_exit.h"
#include "platform/terminal/terminal_keys.h"
#include "platform/terminal/terminal_signals.h"
#include "platform/terminal/terminal_type.h"

namespace morval::terminal {
namespace {

constexpr int kPollWait_ms = 10;
constexpr int kForever = -1;
constexpr int kTallScreenRows = 43;
constexpr const char* kSizeNotice =
    "MORVAL needs a window of at least 80 columns and 25 rows. Please make this window larger.";

// The PC's glyphs are shown as UTF-8 whatever the locale; wcwidth needs a UTF-8 one.
void UseUtf8Characters() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, name) != nullptr) return;
  }
}

// The words of `text` in lines no wider than `width`.
std::vector<std::string> WrapWords(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::istringstream words(text);
  std::string line;
  for (std::string word; words >> word;) {
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

std::unique_ptr<TerminalDevice> OpenTerminal(std::string& reason) {
  std::unique_ptr<TerminalDevice> device(new TerminalDevice());
  if (!device->Start(reason)) return nullptr;
  return device;
}

bool TerminalDevice::Start(std::string& reason) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    reason = "standard input and output are not a terminal";
    return false;
  }
  struct termios saved {};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) {
    reason = "the terminal's settings cannot be read";
    return false;
  }
  if (!OpenTerminalType(reason)) return false;
  UseUtf8Characters();
  saved_ = saved;
  ReadCapabilities();
  keys_ = KeyDecoder(TerminalKeys::TerminfoSequences());
  for (int b = 0; b < 256; ++b) {
    const char32_t ch = cp437::ToUnicode(static_cast<std::uint8_t>(b));
    glyphs_[b] = wcwidth(static_cast<wchar_t>(ch)) == 1 ? ch : U'?';
  }
  InstallTerminalSignals(saved);
  SetTerminalRestore(caps_.reset_attributes + caps_.cursor_shown + caps_.keypad_off + caps_.leave_alternate);
  SetRawMode();
  ReadSize();
  start_mode_ = (depth_ == ColourDepth::kNone ? 7 : 3) + (rows_ >= kTallScreenRows ? 256 : 0);
  // The keys in the form terminfo gives them (the families are known in both forms).
  Send(caps_.enter_alternate + caps_.keypad_on);
  ClearTerminal();
  too_small_ = rows_ < kScreenRows || columns_ < kScreenColumns;
  if (too_small_) ShowSizeNotice();
  Flush();
  open_ = true;
  cleanup_id_ = AddExitCleanup([this] { Restore(); });
  return true;
}

void TerminalDevice::ReadCapabilities() {
  caps_.clear = StringCapabilityText("clear");
  caps_.keypad_on = StringCapabilityText("smkx");
  caps_.keypad_off = StringCapabilityText("rmkx");
  caps_.enter_alternate = StringCapabilityText("smcup");
  caps_.leave_alternate = StringCapabilityText("rmcup");
  caps_.cursor_hidden = StringCapabilityText("civis");
  caps_.cursor_shown = StringCapabilityText("cnorm");
  caps_.reset_attributes = StringCapabilityText("sgr0");
  caps_.bell = StringCapabilityText("bel");
  if (caps_.bell.empty()) caps_.bell = "\a";
  caps_.auto_margins = FlagCapability("am");
  caps_.eats_last_newline = FlagCapability("xenl");
  const int colours = StringCapability("setaf") != nullptr ? NumberCapability("colors") : -1;
  depth_ = colours >= 16 ? ColourDepth::k16 : colours >= 8 ? ColourDepth::k8 : ColourDepth::kNone;
}

// Ctrl-C and Ctrl-Z arrive as keys; nothing typed is echoed or translated.
void TerminalDevice::SetRawMode() {
  struct termios mode = saved_;
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  mode.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | IEXTEN | ECHO);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

void TerminalDevice::ReadSize() {
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows_ = size.ws_row, columns_ = size.ws_col;
  } else {
    rows_ = std::max(NumberCapability("lines"), 0), columns_ = std::max(NumberCapability("cols"), 0);
  }
}

TerminalDevice::~TerminalDevice() {
  Restore();
  RemoveExitCleanup(cleanup_id_);
  CloseTerminalType();
}

void TerminalDevice::Restore() {
  if (!open_) return;
  open_ = false;
  TerminalReleased();
  Send(caps_.reset_attributes + caps_.cursor_shown + caps_.keypad_off);
  const bool alternate = !caps_.leave_alternate.empty();
  if (alternate) {
    Send(caps_.leave_alternate);
  } else if (!too_small_) {
    MoveTo(cursor_row_ - 1, cursor_column_ - 1);  // the screen stays: the shell goes on at its cursor
  }
  // Off the alternate screen, the last screen is shown again on the normal one. A window
  // too small for it gets its rows down to the cursor, cut to the window's width.
  if (too_small_) {
    Send("\r\n" + ScreenRowsAsTerminalText(presented_, cursor_column_, cursor_row_, depth_, columns_));
  } else if (alternate) {
    Send(ScreenAsTerminalText(presented_, cursor_column_, cursor_row_, depth_));
  }
  Flush();
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
}

void TerminalDevice::Present(const ScreenCells& cells, int cursor_column, int cursor_row, bool cursor_visible) {
  CheckTermination();
  presented_ = cells;
  cursor_column_ = cursor_column, cursor_row_ = cursor_row, cursor_visible_ = cursor_visible;
  if (!open_) return;
  if (!too_small_) DrawChanges();
  // Keys typed while the program writes: a Ctrl-C among them is noticed after the write.
  for (int i = 0; i < 64 && ReadInput(0); ++i) {}
}

void TerminalDevice::DrawChanges() {
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell& cell = presented_[row][column];
      if (shown_valid_ && shown_[row][column] == cell) continue;
      DrawCell(row, column, cell);
      shown_[row][column] = cell;
    }
  }
  shown_valid_ = true;
  const int visibility = cursor_visible_ ? 1 : 0;
  if (visibility != terminal_cursor_) {
    Send(cursor_visible_ ? caps_.cursor_shown : caps_.cursor_hidden);
    terminal_cursor_ = visibility;
  }
  MoveTo(cursor_row_ - 1, cursor_column_ - 1);
  Flush();
}

void TerminalDevice::DrawCell(int row, int column, const Cell& cell) {
  const bool last_cell = row == rows_ - 1 && column == columns_ - 1;
  if (last_cell && caps_.auto_margins && !caps_.eats_last_newline) return;  // it would scroll the terminal
  MoveTo(row, column);
  if (cell.attr != out_attr_) {
    out_ += SgrFor(StyleFor(cell.attr, depth_), depth_);
    out_attr_ = cell.attr;
  }
  cp437::AppendUtf8(out_, glyphs_[cell.ch]);
  // At the right margin the terminal waits to wrap: where its cursor is then is its own affair.
  out_column_ = column + 1 < columns_ ? column + 1 : -1;
}

void TerminalDevice::MoveTo(int row, int column) {
  if (row == out_row_ && column == out_column_) return;
  out_ += CursorAddress(row, column);
  out_row_ = row, out_column_ = column;
}

void TerminalDevice::ClearTerminal() {
  Send(caps_.reset_attributes + caps_.clear);
  out_attr_ = -1;
  out_row_ = out_column_ = -1;
  shown_valid_ = false;
}

void TerminalDevice::Send(const std::string& text) { out_ += text; }

// Everything since the last call, to the terminal in one write.
// A terminal slower than the frame (the output shares its open file with the input,
// which is read without waiting) is waited for: the rest of the frame is never dropped.
// A terminal that has gone takes nothing more, and the frame is given up.
void TerminalDevice::Flush() {
  (void)WriteWhole(STDOUT_FILENO, out_);
  out_.clear();
}

KeyEvent TerminalDevice::WaitKey() {
  for (;;) {
    if (!queue_.empty()) {
      const KeyEvent key = queue_.front();
      queue_.pop_front();
      return key;
    }
    CheckTermination();
    if (BreakRaised()) return KeyEvent::Break();
    ReadInput(kForever);
  }
}

bool TerminalDevice::KeyReady() {
  CheckTermination();
  if (queue_.empty()) ReadInput(kPollWait_ms);
  return !queue_.empty();
}

void TerminalDevice::Beep() {
  Send(caps_.bell);
  Flush();
}

// Keys, a resize or a signal, waiting at most `wait_ms` (kForever: until one comes);
// false when none came.
bool TerminalDevice::ReadInput(int wait_ms) {
  if (!open_) return false;
  const int ready = WaitFor(wait_ms);
  bool any = false;
  if (ready & 2) {
    DrainSignalWakeups();
    any = true;
  }
  if (TakeResize()) {
    OnResize();
    any = true;
  }
  if (ready & 1) {
    ReadTerminal();
    any = true;
  }
  std::vector<KeyEvent> keys;
  keys_.Expire(std::chrono::steady_clock::now(), keys);
  for (const KeyEvent& key : keys) Deliver(key);
  return any || !keys.empty();
}

// Blocks on the terminal and the signals' pipe, no longer than the decoder's wait for the
// rest of a sequence. Bit 0: the terminal is readable; bit 1: a signal came.
int TerminalDevice::WaitFor(int wait_ms) const {
  if (const auto deadline = keys_.Deadline()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    const int left_ms = static_cast<int>(std::max<long long>(0, left.count()));
    wait_ms = wait_ms == kForever ? left_ms : std::min(wait_ms, left_ms);
  }
  pollfd fds[2] = {{input_gone_ ? -1 : STDIN_FILENO, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
  if (poll(fds, fds[1].fd < 0 ? 1 : 2, wait_ms) <= 0) return 0;
  return ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0) | ((fds[1].revents & POLLIN) ? 2 : 0);
}

void TerminalDevice::ReadTerminal() {
  char buf[256];
  const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
    input_gone_ = true;
    RaiseTermination(SIGHUP);  // the terminal has gone
    return;
  }
  if (n < 0) return;
  std::vector<KeyEvent> keys;
  keys_.Feed(std::string_view(buf, static_cast<std::size_t>(n)), std::chrono::steady_clock::now(), keys);
  for (const KeyEvent& key : keys) Deliver(key);
}

void TerminalDevice::Deliver(KeyEvent key) {
  if (key.is_break()) RaiseBreak();  // also seen by a console that is writing, not reading
  queue_.push_back(key);
}

void TerminalDevice::OnResize() {
  ReadSize();
  // What a terminal keeps of its rows through a resize is its own affair: draw anew.
  ClearTerminal();
  too_small_ = rows_ < kScreenRows || columns_ < kScreenColumns;
  if (too_small_) {
    ShowSizeNotice();
    Flush();
    return;
  }
  DrawChanges();
}

void TerminalDevice::ShowSizeNotice() {
  int row = 0;
  for (const std::string& line : WrapWords(kSizeNotice, columns_)) {
    if (row >= rows_) break;
    MoveTo(row++, 0);
    Send(line.substr(0, static_cast<std::size_t>(columns_)));
    out_column_ = -1;
  }
  shown_valid_ = false;
}

}  // namespace morval::terminal
