#include "platform/console/stdout_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/dos/runtime_error.h"
#include "platform/dos/cp437.h"
#include "platform/dos/failure_report.h"
#include "platform/dos/program_exit.h"

namespace morval {
namespace {

constexpr std::size_t kBufferLimit = 64 * 1024;

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      // Ctrl-C while a reader holds the output back: the program ends now, and what
      // was still to go is dropped rather than waited for.
      CheckBreak();
      continue;
    }
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

StdoutOutput::StdoutOutput(int fd)
    : fd_(fd), flush_each_line_(::isatty(fd) == 1), cleanup_id_(AddExitCleanup([this] { (void)Drain(); })) {
  // A line or two past the limit fits before the buffer is sent.
  buffer_.resize(kBufferLimit + kBufferLimit / 4);
}

StdoutOutput::~StdoutOutput() {
  RemoveExitCleanup(cleanup_id_);
  Flush();
}

char* StdoutOutput::Grow(std::size_t length) {
  if (used_ + length > buffer_.size()) buffer_.resize(std::max(used_ + length, 2 * buffer_.size()));
  char* at = buffer_.data() + used_;
  used_ += length;
  return at;
}

bool StdoutOutput::Drain() {
  // Emptied before the write: a failed write must not be tried again by the exit cleanup
  // on the way out of the run-time error stop, and an exit during the write (Ctrl-C)
  // drops what was still to go.
  const std::size_t pending = used_;
  used_ = 0;
  return WriteAll(fd_, std::string_view(buffer_.data(), pending));
}

void StdoutOutput::Flush() {
  if (used_ != 0 && !Drain()) RuntimeErrorStop(kDiskWriteError, "standard output", ErrnoReason(errno));
}

// Code page 437 as UTF-8. Printable ASCII, nearly all of a report, is copied in runs.
void StdoutOutput::Write(std::string_view text) {
  while (!text.empty()) {
    const std::size_t run = cp437::PrintableAsciiRun(text);
    std::memcpy(Grow(run), text.data(), run);
    if (run == text.size()) break;
    std::string encoded;
    cp437::AppendUtf8(encoded, cp437::ToUnicode(static_cast<std::uint8_t>(text[run])));
    std::memcpy(Grow(encoded.size()), encoded.data(), encoded.size());
    text.remove_prefix(run + 1);
  }
  if (used_ >= kBufferLimit) Flush();
}

char* StdoutOutput::Reserve(std::size_t length) { return Grow(length); }

void StdoutOutput::EndLine() {
  *Grow(1) = '\n';
  if (flush_each_line_ || used_ >= kBufferLimit) Flush();
  CheckBreak();
}

}  // namespace morval
