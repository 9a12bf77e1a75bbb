#pragma once
// A write that takes all it is given, to standard output or the terminal. A descriptor
// that another program left non-blocking (a pipe set O_NONBLOCK, a terminal whose input
// is read without waiting: both share one open file) answers EAGAIN when its reader is
// slow; the write then waits with poll until it can take more, as a blocking one would.
#include <string_view>

namespace morval {

// False with errno set when the write fails (a full disk, a closed pipe, 0 bytes taken).
// `on_interrupt` runs whenever a signal breaks the write or the wait; it may end the
// program, and the write goes on if it returns.
bool WriteWhole(int fd, std::string_view bytes, void (*on_interrupt)() = nullptr);

}  // namespace morval
