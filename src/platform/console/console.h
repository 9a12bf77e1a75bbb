#pragma once
// The PC text console as a model: 80 columns by 25 rows of (character, attribute) cells in
// code page 437, a window with a cursor, the current text attribute, the key queue with
// extended keys and the line editor. Coordinates are 1-based; cursor positions are
// relative to the window. A ConsoleDevice shows the cells and supplies the keys: the
// terminal renderer in the program, a key script in tests.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console/text_output.h"

namespace morval {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

using ScreenCells = std::array<std::array<Cell, kScreenColumns>, kScreenRows>;  // [row][column], 0-based

// A key as the device reports it. Ordinary keys: their character code (1-255). Extended
// keys: KeyEvent::Extended(scan). Ctrl-Break: KeyEvent::Break().
struct KeyEvent {
  int code = 0;
  static constexpr int kExtendedBase = 0x100;
  static constexpr int kBreak = -1;
  static KeyEvent Char(std::uint8_t c) { return {c}; }
  static KeyEvent Extended(std::uint8_t scan) { return {kExtendedBase + scan}; }
  static KeyEvent Break() { return {kBreak}; }
  bool is_break() const { return code == kBreak; }
  bool is_extended() const { return code >= kExtendedBase; }
};

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;
  // The mode the display is in at start: 3 colour, 7 monochrome, plus 256 for 43 rows or more.
  virtual int StartMode() const = 0;
  // Shows the cells and the cursor (screen coordinates, 1-based). Called before every wait
  // for a key; a device may send only what changed since the last call.
  virtual void Present(const ScreenCells& cells, int cursor_column, int cursor_row, bool cursor_visible) = 0;
  // Blocks until a key is pressed.
  virtual KeyEvent WaitKey() = 0;
  // True when a key is ready now; never blocks.
  virtual bool KeyReady() = 0;
  virtual void Beep() = 0;
};

class Console final : public TextOutput {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Takes the device's start mode (any mode other than 0, 1, 2, 3 or 7, with or without
  // 256, becomes 3), becomes the writer of the "^C" that Ctrl-Break leaves, and registers
  // an exit cleanup that presents the screen as the program ends (so that a device
  // opened before the console shows the last screen when it is given back).
  explicit Console(ConsoleDevice& device);
  ~Console() override;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  int CurrentMode() const { return mode_; }
  std::uint8_t TextAttribute() const { return attr_; }

  void SelectTextMode(int mode);
  void SetWindow(int left, int top, int right, int bottom);
  // The whole screen as the window, as start-up and the end of every command leave it.
  void SetFullScreenWindow() { SetWindow(1, 1, kScreenColumns, kScreenRows); }
  void ClearWindow();
  void ClearLineEnd();
  void PlaceCursor(int column, int row);
  void SetForeground(int value);
  void SetBackground(int value);

  void Write(std::string_view text) override;  // code page 437; CR, LF, BS and BEL act
  void WriteChar(char c);
  void EndLine() override;

  int ReadKeyCode();  // 0 then the scan code for an extended key
  bool KeyWaiting();
  std::string ReadTextLine(std::size_t max);  // echoed; the first `max` characters kept
  char ReadChar();                             // first character of a new line, '\r' if empty

  // The longest line ReadTextLine lets the user type.
  static constexpr std::size_t kLineLimit = 126;

  // Window and cursor, for the screens that need them and for tests.
  int WindowLeft() const { return left_; }
  int WindowTop() const { return top_; }
  int WindowRight() const { return right_; }
  int WindowBottom() const { return bottom_; }
  int CursorColumn() const { return column_; }  // relative to the window
  int CursorRow() const { return row_; }
  const Cell& CellAt(int column, int row) const { return cells_[row - 1][column - 1]; }  // screen, 1-based
  const ScreenCells& Cells() const { return cells_; }

  // Shows the screen on the device now (the program calls it before it ends).
  void Present();
  // How often long writing shows its progress on the device.
  static constexpr std::chrono::milliseconds kProgressInterval{50};
  // Tests hand in their own clock so that progress showing is deterministic.
  void SetClock(Clock clock);

 private:
  int Width() const { return right_ - left_ + 1; }
  int Height() const { return bottom_ - top_ + 1; }
  Cell& CursorCell() { return cells_[top_ + row_ - 2][left_ + column_ - 2]; }
  void PutChar(std::uint8_t c);
  void PutGlyph(std::uint8_t c);
  void LineFeed();
  void ScrollWindowUp();
  void BlankRow(int screen_row, int from_column, int to_column);
  void AfterWrite();
  void EchoBreak();
  KeyEvent WaitForKey();
  void EchoTyped(std::string& line, char c);
  void EraseTyped(std::string& line);

  ConsoleDevice& device_;
  ScreenCells cells_{};
  int mode_ = 3;
  std::uint8_t attr_ = 0x07;
  std::uint8_t start_attr_ = 0x07;
  int left_ = 1, top_ = 1, right_ = kScreenColumns, bottom_ = kScreenRows;
  int column_ = 1, row_ = 1;
  std::optional<std::uint8_t> held_scan_;  // scan code held after an extended key's 0
  std::string previous_line_;              // for Ctrl-D and Ctrl-F of the line editor
  bool dirty_ = true;                      // cells or cursor changed since the last Present
  Clock clock_;
  int exit_cleanup_id_ = 0;
  std::chrono::steady_clock::time_point last_present_{};
};

// Readable dumps of a screen for golden tests. DumpCharacters: one line per row, its 80
// characters in UTF-8 followed by "|" so that trailing blanks show. DumpAttributes: one
// line per row, the 80 attribute bytes as two upper-case hex digits each, unseparated.
std::string DumpCharacters(const ScreenCells& cells);
std::string DumpAttributes(const ScreenCells& cells);
// One row (1-based) in UTF-8 with its trailing blanks dropped, for checks of a single line.
std::string RowText(const ScreenCells& cells, int row);

}  // namespace morval
