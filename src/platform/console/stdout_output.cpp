#include "platform/console/stdout_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/console/whole_write.h"
#include "platform/dos/runtime_error.h"
#include "platform/dos/cp437.h"
#include "platform/dos/failure_report.h"
#include "platform/dos/program_exit.h"

namespace morval {
namespace {

// Ctrl-C while a reader holds the output back: the program ends now, and what was still
// to go is dropped rather than waited for.
bool WriteAll(int fd, std::string_view bytes) { return WriteWhole(fd, bytes, [] { CheckBreak(); }); }

}  // namespace

StdoutOutput::StdoutOutput(int fd)
    : fd_(fd), flush_each_line_(::isatty(fd) == 1), cleanup_id_(AddExitCleanup([this] { (void)Drain(); })) {
  // Room for a full buffer and the longest report line that tips it over.
  buffer_.resize(kBufferLimit + 4096);
}

StdoutOutput::~StdoutOutput() {
  RemoveExitCleanup(cleanup_id_);
  Flush();
}

bool StdoutOutput::Drain() {
  // Emptied before the write: a failed write must not be tried again by the exit cleanup
  // on the way out of the run-time error stop, and what an exit cleanup writes meanwhile
  // goes into a buffer of its own.
  std::string pending;
  pending.swap(buffer_);
  const std::size_t length = used_;
  used_ = 0;
  const bool written = WriteAll(fd_, std::string_view(pending.data(), length));
  // The buffer keeps its room: the next lines go in without an allocation.
  if (used_ == 0) buffer_.swap(pending);
  return written;
}

char* StdoutOutput::Grow(std::size_t length) {
  if (buffer_.size() - used_ < length) buffer_.resize(std::max({2 * buffer_.size(), used_ + length, kBufferLimit}));
  char* const at = buffer_.data() + used_;
  used_ += length;
  return at;
}

void StdoutOutput::Flush() {
  if (used_ != 0 && !Drain()) RuntimeErrorStop(kDiskWriteError, "standard output", ErrnoReason(errno));
}

void StdoutOutput::WriteLast(std::string_view text) {
  Append(text);
  (void)Drain();
}

void StdoutOutput::Write(std::string_view text) {
  if (text.empty()) return;
  if (cp437::IsPrintableAscii(text)) {
    Append(text);
  } else {
    translated_.clear();
    cp437::AppendAsUtf8(translated_, text);
    Append(translated_);
  }
  if (used_ >= kBufferLimit) Flush();
}

void StdoutOutput::WriteUtf8(std::string_view text) {
  Append(text);
  if (used_ >= kBufferLimit) Flush();
}

void StdoutOutput::WriteUtf8Lines(std::string_view lines) {
  Flush();
  if (!WriteAll(fd_, lines)) RuntimeErrorStop(kDiskWriteError, "standard output", ErrnoReason(errno));
}

char* StdoutOutput::Reserve(std::size_t length) { return Grow(length); }

// The buffer is sent at the next line rather than after this one, which is still to be
// filled; Ctrl-C is looked at before it.
char* StdoutOutput::ReserveLineSlowly(std::size_t length) {
  if (flush_each_line_) return nullptr;
  if (used_ >= kBufferLimit) Flush();
  CheckBreak();
  char* const at = Grow(length + 1);
  at[length] = '\n';
  return at;
}

void StdoutOutput::EndLine() {
  *Grow(1) = '\n';
  if (flush_each_line_ || used_ >= kBufferLimit) Flush();
  CheckBreak();
}

}  // namespace morval
