// The screen side of the console: modes, windows, the text attribute, writing with wrap
// and scroll, and handing the cells to the device.
#include "platform/console/console.h"

#include <algorithm>

#include "platform/dos/program_exit.h"

namespace morval {
namespace {

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCarriageReturn = 13;

// Takes off the 256 flag before checking the base mode: 259 gives base 3 and passes, 260 gives 4
// and fails. The range test keeps out negative values and anything from 512 up.
bool IsKnownMode(int mode) {
  const int base = mode >= 256 ? mode - 256 : mode;
  return mode >= 0 && mode < 512 && (base <= 3 || base == 7);
}

}  // namespace

Console::Console(ConsoleDevice& device)
    : device_(device), clock_([] { return std::chrono::steady_clock::now(); }) {
  const int start = device_.StartMode();
  mode_ = IsKnownMode(start) ? start : 3;
  for (auto& row : cells_) row.fill(Cell{' ', start_attr_});
  last_present_ = clock_();
  SetBreakEcho([this] { EchoBreak(); });
  // Whatever way the program ends, the device shows the screen as it was last.
  exit_cleanup_id_ = AddExitCleanup([this] { Present(); });
}

Console::~Console() {
  // Both callbacks hold this object's address, so they must be gone before its members are.
  RemoveExitCleanup(exit_cleanup_id_);
  SetBreakEcho({});
}

void Console::SetClock(Clock clock) {
  clock_ = std::move(clock);
  // Times from two clocks can't be compared, so the interval starts afresh on the new one.
  last_present_ = clock_();
}

void Console::SelectTextMode(int mode) {
  mode_ = mode;
  // Drops the blink bit. The attribute and the full window must be set before ClearWindow, which
  // blanks with the one and within the other.
  attr_ = start_attr_ & 0x7F;
  left_ = 1, top_ = 1, right_ = kScreenColumns, bottom_ = kScreenRows;
  ClearWindow();
}

void Console::SetWindow(int left, int top, int right, int bottom) {
  // A window that doesn't fit the screen is ignored as a whole, leaving the old window and cursor.
  // A valid one keeps its cells and only homes the cursor.
  if (left < 1 || left > right || right > kScreenColumns) return;
  if (top < 1 || top > bottom || bottom > kScreenRows) return;
  left_ = left, top_ = top, right_ = right, bottom_ = bottom;
  column_ = 1, row_ = 1;
  dirty_ = true;
}

void Console::ClearWindow() {
  for (int row = top_; row <= bottom_; ++row) BlankRow(row, left_, right_);
  column_ = 1, row_ = 1;
}

// Window positions become screen positions by adding the edge less 1: with the left edge at 10 and
// the cursor in column 5, blanking starts at screen column 14. The cursor stays put.
void Console::ClearLineEnd() { BlankRow(top_ + row_ - 1, left_ + column_ - 1, right_); }

void Console::PlaceCursor(int column, int row) {
  if (column < 1 || column > Width() || row < 1 || row > Height()) return;
  column_ = column, row_ = row;
  dirty_ = true;
}

void Console::SetForeground(int value) {
  auto v = static_cast<std::uint8_t>(value);
  // For example 20 becomes 4 + 128 = 0x84: colour 4 with the blink bit set.
  if (v >= 16) v = static_cast<std::uint8_t>((v & 15) + 128);  // blink goes with the foreground
  attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (v & 0x8F));
}

void Console::SetBackground(int value) {
  // Only three bits of colour fit here, so 9 gives background 1; blink and foreground are kept.
  attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((value & 7) << 4));
}

void Console::Write(std::string_view text) {
  for (char c : text) PutChar(static_cast<std::uint8_t>(c));
  AfterWrite();
}

void Console::WriteChar(char c) {
  PutChar(static_cast<std::uint8_t>(c));
  AfterWrite();
}

void Console::EndLine() {
  PutChar(kCarriageReturn);
  PutChar(kLineFeed);
  AfterWrite();
}

void Console::Present() {
  device_.Present(cells_, left_ + column_ - 1, top_ + row_ - 1, true);
  last_present_ = clock_();
  dirty_ = false;
}

void Console::PutChar(std::uint8_t c) {
  dirty_ = true;
  switch (c) {
    case kCarriageReturn:
      column_ = 1;
      return;
    case kLineFeed:
      LineFeed();
      return;
    case kBackspace:
      if (column_ > 1) --column_;
      return;
    case kBell:
      device_.Beep();
      return;
    default:
      PutGlyph(c);
  }
}

// Writing in the last column moves the cursor on at once, so a full last row scrolls.
void Console::PutGlyph(std::uint8_t c) {
  CursorCell() = Cell{c, attr_};
  dirty_ = true;
  if (column_ < Width()) {
    ++column_;
    return;
  }
  column_ = 1;
  LineFeed();
}

// Moves down without touching the column; callers that want a new line set column 1 themselves.
void Console::LineFeed() {
  if (row_ < Height()) {
    ++row_;
  } else {
    ScrollWindowUp();
  }
}

void Console::ScrollWindowUp() {
  for (int row = top_; row < bottom_; ++row) {
    // Rows are 1-based and the array 0-based, so index row - 1 is this row and index row the one
    // below. Going from the top down, each row is read before it is overwritten, and cells outside
    // the window's columns stay.
    auto& to = cells_[row - 1];
    const auto& from = cells_[row];
    std::copy(from.begin() + (left_ - 1), from.begin() + right_, to.begin() + (left_ - 1));
  }
  BlankRow(bottom_, left_, right_);
}

void Console::BlankRow(int screen_row, int from_column, int to_column) {
  auto& row = cells_[screen_row - 1];
  // The 1-based last column serves as the exclusive end, so it is blanked too. The blanks take the
  // current attribute, background included.
  std::fill(row.begin() + (from_column - 1), row.begin() + to_column, Cell{' ', attr_});
  dirty_ = true;
}

// Long writing shows its progress now and then; a Ctrl-Break seen meanwhile ends the program.
void Console::AfterWrite() {
  // Output within the interval stays marked dirty until a later write, key wait or poll, or the
  // exit cleanup shows it.
  if (dirty_ && clock_() - last_present_ >= kProgressInterval) Present();
  CheckBreak();
}

void Console::EchoBreak() {
  // Goes through PutChar rather than Write, whose AfterWrite would check for a break again while
  // this one is being echoed.
  for (char c : std::string_view("^C\r\n")) PutChar(static_cast<std::uint8_t>(c));
  Present();
}

}  // namespace morval
