#pragma once
// The program's text output: the console window in interactive mode, standard output in
// command-line mode. Texts are code page 437. Every write is guarded: a failed write
// ends the program with the run-time error stop, so callers never see a failure.
#include <cstdint>
#include <string>
#include <string_view>

namespace morval {

class TextOutput {
 public:
  virtual ~TextOutput() = default;
  virtual void Write(std::string_view text) = 0;
  virtual void EndLine() = 0;  // carriage return and line feed
  // Sends what is buffered now, guarded. A writer that buffers nothing has nothing to do.
  virtual void Flush() {}
  // Room for `length` characters of printable ASCII at the end of what is written, to be
  // filled in place before the next call; they count as written. Null for a writer that
  // keeps no buffer of its own: the text is then written the usual way.
  virtual char* Reserve(std::size_t length) {
    (void)length;
    return nullptr;
  }
  // The same for a whole line: the room is followed by its line end, and the line counts
  // as ended. Null where each line must go out as it ends (a terminal) or the writer keeps
  // no buffer: the line is then made with Reserve or Write, and EndLine.
  virtual char* ReserveLine(std::size_t length) {
    (void)length;
    return nullptr;
  }

  // Right-justified in `width` columns with blanks on the left; a longer value is written whole.
  void WriteField(std::string_view text, int width);
  void WriteField(std::int64_t value, int width);
  // `decimals` 0 gives no point; rounded to nearest.
  void WriteField(double value, int width, int decimals);
  void WriteLine(std::string_view text) {
    Write(text);
    EndLine();
  }
};

// The text of a field, for writers and tests alike.
std::string FormatField(std::string_view text, int width);
std::string FormatField(std::int64_t value, int width);
std::string FormatField(double value, int width, int decimals);

}  // namespace morval
