#include "platform/terminal/terminal_device.h"

#define NCURSES_NOMACROS  // keeps names such as clear() and erase() free
#include <curses.h>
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

#include "platform/dos/cp437.h"
#include "platform/dos/program_exit.h"
#include "platform/terminal/terminal_signals.h"
#include "platform/terminal/terminal_type.h"

namespace morval::terminal {
namespace {

constexpr int kPollWait_ms = 10;
constexpr int kForever = -1;
constexpr int kTallScreenRows = 43;
constexpr const char* kSizeNotice =
    "MORVAL needs a window of at least 80 columns and 25 rows. Please make this window larger.";

// ncurses needs a UTF-8 character type to show the PC's glyphs.
void UseUtf8Characters() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, name) != nullptr) return;
  }
}

std::string Capability(const char* name) {
  const char* value = StringCapability(name);
  return value == nullptr ? std::string() : std::string(value);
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
  if (!TerminalTypeUsable(reason)) return false;
  struct termios saved {};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) {
    reason = "the terminal's settings cannot be read";
    return false;
  }
  UseUtf8Characters();
  InstallTerminalSignals(saved);  // before ncurses, which then leaves these signals alone
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    TerminalReleased();
    reason = "the terminal cannot be started";
    return false;
  }
  raw();  // Ctrl-C and Ctrl-Z arrive as keys
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  typeahead(-1);  // the keys are read here: an update is never cut short for them
  SetUpColours();
  keys_ = KeyDecoder(TerminalKeys::TerminfoSequences());
  // The keys in the form terminfo gives them (the families are known in both forms).
  if (const std::string keypad_on = Capability("smkx"); !keypad_on.empty()) putp(keypad_on.c_str());
  keypad_off_ = Capability("rmkx");
  for (int b = 0; b < 256; ++b) {
    const auto wc = static_cast<wchar_t>(cp437::ToUnicode(static_cast<std::uint8_t>(b)));
    glyphs_[b] = wcwidth(wc) == 1 ? wc : L'?';
  }
  alternate_screen_ = !Capability("rmcup").empty();
  SetTerminalRestore(Capability("sgr0") + Capability("cnorm") + Capability("rmkx") + Capability("rmcup"));
  start_mode_ = (depth_ == ColourDepth::kNone ? 7 : 3) + (LINES >= kTallScreenRows ? 256 : 0);
  too_small_ = LINES < kScreenRows || COLS < kScreenColumns;
  if (too_small_) ShowSizeNotice();
  open_ = true;
  cleanup_id_ = AddExitCleanup([this] { Restore(); });
  return true;
}

void TerminalDevice::SetUpColours() {
  if (!has_colors()) return;
  start_color();
  if (COLORS >= 16) {
    depth_ = ColourDepth::k16;
  } else if (COLORS >= 8) {
    depth_ = ColourDepth::k8;
  }
}

TerminalDevice::~TerminalDevice() {
  Restore();
  RemoveExitCleanup(cleanup_id_);
  if (screen_ != nullptr) delscreen(screen_);
}

void TerminalDevice::Restore() {
  if (!open_) return;
  open_ = false;
  TerminalReleased();
  if (!keypad_off_.empty()) putp(keypad_off_.c_str());
  endwin();
  // ncurses has left the alternate screen: show the last screen again on the normal one.
  // A window too small for it gets its rows down to the cursor, cut to the window's width.
  std::string text;
  if (too_small_) {
    text = ScreenRowsAsTerminalText(presented_, cursor_column_, cursor_row_, depth_, COLS);
  } else if (alternate_screen_) {
    text = ScreenAsTerminalText(presented_, cursor_column_, cursor_row_, depth_);
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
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
    curs_set(visibility);
    terminal_cursor_ = visibility;
  }
  wmove(stdscr, cursor_row_ - 1, cursor_column_ - 1);
  wnoutrefresh(stdscr);
  doupdate();
}

void TerminalDevice::DrawCell(int row, int column, const Cell& cell) {
  const TerminalStyle style = StyleFor(cell.attr, depth_);
  attr_t attrs = A_NORMAL;
  if (style.bold) attrs |= A_BOLD;
  if (style.blink) attrs |= A_BLINK;
  if (style.reverse) attrs |= A_REVERSE;
  if (style.underline) attrs |= A_UNDERLINE;
  if (style.invisible) attrs |= A_INVIS;
  const short pair = depth_ == ColourDepth::kNone ? 0 : PairFor(style.foreground, style.background);
  const wchar_t text[2] = {glyphs_[cell.ch], L'\0'};
  cchar_t wide{};
  setcchar(&wide, text, attrs, pair, nullptr);
  mvwadd_wch(stdscr, row, column, &wide);  // the bottom-right cell reports an error but is drawn
}

// Colour pairs are made as the screen first needs them; past the terminal's number of
// pairs, its default colours stand in.
short TerminalDevice::PairFor(int foreground, int background) {
  const int key = foreground * 16 + background;
  if (const auto it = pairs_.find(key); it != pairs_.end()) return it->second;
  if (next_pair_ >= COLOR_PAIRS) return 0;
  const short pair = next_pair_++;
  init_pair(pair, static_cast<short>(foreground), static_cast<short>(background));
  pairs_[key] = pair;
  return pair;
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

void TerminalDevice::Beep() { beep(); }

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
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
  if (poll(fds, fds[1].fd < 0 ? 1 : 2, wait_ms) <= 0) return 0;
  return ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0) | ((fds[1].revents & POLLIN) ? 2 : 0);
}

void TerminalDevice::ReadTerminal() {
  char buf[256];
  const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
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
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
  // What a terminal keeps of its rows through a resize is its own affair: draw anew.
  clearok(curscr, TRUE);
  too_small_ = LINES < kScreenRows || COLS < kScreenColumns;
  if (too_small_) {
    ShowSizeNotice();
    return;
  }
  werase(stdscr);
  shown_valid_ = false;
  DrawChanges();
}

void TerminalDevice::ShowSizeNotice() {
  werase(stdscr);
  wattrset(stdscr, A_NORMAL);
  int row = 0;
  for (const std::string& line : WrapWords(kSizeNotice, COLS)) {
    if (row >= LINES) break;
    mvwaddnstr(stdscr, row++, 0, line.c_str(), COLS);
  }
  wrefresh(stdscr);
  shown_valid_ = false;
}

}  // namespace morval::terminal
