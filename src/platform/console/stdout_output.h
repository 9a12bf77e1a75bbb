#pragma once
// Standard output of command-line mode: code page 437 texts go out as UTF-8, line ends
// as "\n". Output is buffered (a line at a time on a terminal) and every write is
// guarded: a write that fails, such as a full disk under a redirection, ends the program
// with run-time error 101 (disk write error). Ctrl-C is looked at with every line.
// Whatever is buffered reaches the file on every way out (an exit cleanup drains it).
#include <cstring>
#include <string>
#include <string_view>

#include "platform/dos/program_exit.h"
#include "platform/dos/status.h"
#include "platform/console/text_output.h"

namespace morval {

inline constexpr Status kDiskWriteError = Status::FromCode(101);

class StdoutOutput final : public TextOutput {
 public:
  explicit StdoutOutput(int fd = 1);
  ~StdoutOutput() override;
  StdoutOutput(const StdoutOutput&) = delete;
  StdoutOutput& operator=(const StdoutOutput&) = delete;

  void Write(std::string_view text) override;
  void EndLine() override;
  char* Reserve(std::size_t length) override;
  // Called through a StdoutOutput, as the find's report does for each of its lines, the
  // usual case is made here with no call but the look at Ctrl-C.
  char* ReserveLine(std::size_t length) override {
    if (flush_each_line_ || used_ >= kBufferLimit || buffer_.size() - used_ <= length) return ReserveLineSlowly(length);
    CheckBreak();
    char* const at = buffer_.data() + used_;
    used_ += length + 1;
    at[length] = '\n';
    return at;
  }
  // Room for `count` lines of `length` characters one after another, each ended here,
  // Ctrl-C looked at once for them all; null on a terminal, whose lines go one by one.
  char* ReserveLines(std::size_t count, std::size_t length) {
    if (flush_each_line_) return nullptr;
    if (used_ >= kBufferLimit) Flush();
    CheckBreak();
    char* const at = Grow(count * (length + 1));
    for (char* end = at + length; end < at + count * (length + 1); end += length + 1) *end = '\n';
    return at;
  }
  // Gives back the last `length` bytes reserved, not filled after all.
  void Unreserve(std::size_t length) { used_ -= length; }
  // Text that is UTF-8 already (the JSON Lines report), written as it is.
  void WriteUtf8(std::string_view text);
  // Room for `length` bytes of UTF-8 at the end of what is written, filled in place before
  // the next call (the JSON report's entries, hundreds of thousands of them, each made
  // where the output keeps it); a line is then ended with EndLine.
  char* ReserveUtf8(std::size_t length) { return StdoutOutput::Reserve(length); }
  // Whole lines of UTF-8 made in a buffer of their own (the JSON report's), written now
  // after what is buffered, in one write and with no copy; guarded as Flush is.
  void WriteUtf8Lines(std::string_view lines);
  // Whether each line goes out as it ends (standard output is a terminal).
  bool FlushesEachLine() const { return flush_each_line_; }
  // Sends what is buffered now, guarded.
  void Flush() override;
  // The last words of a program that is stopping: what is buffered, then `text`, written
  // now; a write that fails is let go (the stop has its status already).
  void WriteLast(std::string_view text);

 private:
  // False when the descriptor refused the bytes; the buffer is dropped either way.
  bool Drain();
  char* ReserveLineSlowly(std::size_t length);
  // Room for `length` more bytes at the end of what is buffered, counted as written.
  char* Grow(std::size_t length);
  void Append(std::string_view bytes) {
    if (!bytes.empty()) std::memcpy(Grow(bytes.size()), bytes.data(), bytes.size());
  }

  static constexpr std::size_t kBufferLimit = 64 * 1024;  // sent when it holds this much

  int fd_;
  bool flush_each_line_;
  // The bytes to go are the first `used_` of `buffer_`, whose whole size is room made once
  // (never cleared again): a line is written in place with no fill before it.
  std::string buffer_;
  std::size_t used_ = 0;
  std::string translated_;  // a text of Write, as UTF-8
  int cleanup_id_;
};

}  // namespace morval
