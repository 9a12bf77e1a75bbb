#pragma once
// A copy of a few bytes to a few dozen (the pieces of a report line, a name), made with
// no call: words and blocks of sixteen that may overlap, within the text's own bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morval {

// `n` bytes from `from` to `at` (the two apart); answers the end of the copy.
[[gnu::always_inline]] inline char* CopyShort(char* at, const char* from, std::size_t n) {
  // Each block read before it is written: the compiler need not fear the two overlap.
  using Half = char __attribute__((vector_size(16)));
  if (n >= 32) {
    Half low, high;
    for (std::size_t i = 0; i + 32 < n; i += 32) {
      std::memcpy(&low, from + i, 16);
      std::memcpy(&high, from + i + 16, 16);
      std::memcpy(at + i, &low, 16);
      std::memcpy(at + i + 16, &high, 16);
    }
    std::memcpy(&low, from + n - 32, 16);
    std::memcpy(&high, from + n - 16, 16);
    std::memcpy(at + n - 32, &low, 16);
    std::memcpy(at + n - 16, &high, 16);
  } else if (n >= 16) {
    Half head, tail;
    std::memcpy(&head, from, 16);
    std::memcpy(&tail, from + n - 16, 16);
    std::memcpy(at, &head, 16);
    std::memcpy(at + n - 16, &tail, 16);
  } else if (n >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(at, &head, 8);
    std::memcpy(at + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(at, &head, 4);
    std::memcpy(at + n - 4, &tail, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) at[i] = from[i];
  }
  return at + n;
}

}  // namespace morval
