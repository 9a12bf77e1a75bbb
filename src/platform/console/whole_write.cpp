#include "platform/console/whole_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace morval {
namespace {

// Waits until `fd` takes bytes again; false with errno when it never will.
bool WaitWritable(int fd, void (*on_interrupt)()) {
  for (;;) {
    pollfd table{fd, POLLOUT, 0};
    const int ready = ::poll(&table, 1, -1);
    if (ready < 0 && errno == EINTR) {
      if (on_interrupt != nullptr) on_interrupt();
      continue;
    }
    if (ready < 0) return false;
    // An error or a hang-up is for the write to report, with its own errno.
    return true;
  }
}

}  // namespace

bool WriteWhole(int fd, std::string_view bytes, void (*on_interrupt)()) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      if (on_interrupt != nullptr) on_interrupt();
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitWritable(fd, on_interrupt)) return false;
      continue;
    }
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace morval
