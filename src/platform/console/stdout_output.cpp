#include "platform/console/stdout_output.h"

#include <unistd.h>

#include <cerrno>

#include "platform/console/whole_write.h"
#include "platform/dos/runtime_error.h"
#include "platform/dos/cp437.h"
#include "platform/dos/failure_report.h"
#include "platform/dos/program_exit.h"

namespace morval {
namespace {

constexpr std::size_t kBufferLimit = 64 * 1024;

// Ctrl-C while a reader holds the output back: the program ends now, and what was still
// to go is dropped rather than waited for.
bool WriteAll(int fd, std::string_view bytes) { return WriteWhole(fd, bytes, [] { CheckBreak(); }); }

}  // namespace

StdoutOutput::StdoutOutput(int fd)
    : fd_(fd), flush_each_line_(::isatty(fd) == 1), cleanup_id_(AddExitCleanup([this] { (void)Drain(); })) {
  buffer_.reserve(kBufferLimit);
}

StdoutOutput::~StdoutOutput() {
  RemoveExitCleanup(cleanup_id_);
  Flush();
}

bool StdoutOutput::Drain() {
  // Emptied before the write: a failed write must not be tried again by the exit cleanup
  // on the way out of the run-time error stop.
  std::string pending;
  pending.swap(buffer_);
  const bool written = WriteAll(fd_, pending);
  // The buffer keeps its room: the next lines go in without an allocation.
  pending.clear();
  if (buffer_.empty()) buffer_.swap(pending);
  return written;
}

void StdoutOutput::Flush() {
  if (!buffer_.empty() && !Drain()) RuntimeErrorStop(kDiskWriteError, "standard output", ErrnoReason(errno));
}

void StdoutOutput::WriteLast(std::string_view text) {
  buffer_.append(text);
  (void)Drain();
}

void StdoutOutput::Write(std::string_view text) {
  cp437::AppendAsUtf8(buffer_, text);
  if (buffer_.size() >= kBufferLimit) Flush();
}

void StdoutOutput::WriteUtf8(std::string_view text) {
  buffer_.append(text);
  if (buffer_.size() >= kBufferLimit) Flush();
}

void StdoutOutput::WriteUtf8Lines(std::string_view lines) {
  Flush();
  if (!WriteAll(fd_, lines)) RuntimeErrorStop(kDiskWriteError, "standard output", ErrnoReason(errno));
}

char* StdoutOutput::Reserve(std::size_t length) {
  const std::size_t at = buffer_.size();
  buffer_.resize(at + length);
  return buffer_.data() + at;
}

void StdoutOutput::EndLine() {
  buffer_ += '\n';
  if (flush_each_line_ || buffer_.size() >= kBufferLimit) Flush();
  CheckBreak();
}

}  // namespace morval
