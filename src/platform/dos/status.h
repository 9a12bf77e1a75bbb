#pragma once
// MS-DOS status numbers and the small result type that carries them.
// The DOS layer never throws: every call that can fail answers with one of these.
#include <cstdint>
#include <optional>
#include <utility>

namespace morval {

// A status as DOS hands it to a program, a number kept in a variable: a DosError's
// number, 0 for none.
using DosStatusCode = std::int16_t;

// One meaning per line; the numbers are the ones MS-DOS gives.
enum class DosError : DosStatusCode {
  kNone = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kAccessDenied = 5,
  kInvalidDrive = 15,
  kNoMoreFiles = 18,
  kWriteProtected = 150,  // critical error 0
  kDriveNotReady = 152,   // critical error 2
  kGeneralFailure = 162,  // critical error 12
};

class [[nodiscard]] Status {
 public:
  constexpr Status() = default;
  constexpr Status(DosError e) : code_(static_cast<DosStatusCode>(e)) {}  // NOLINT: implicit by design
  static constexpr Status FromCode(DosStatusCode code) {
    Status s;
    s.code_ = code;
    return s;
  }
  constexpr bool ok() const { return code_ == 0; }
  constexpr DosStatusCode code() const { return code_; }
  constexpr bool operator==(const Status&) const = default;

 private:
  DosStatusCode code_ = 0;
};

// No failure. Of a type of its own, so that a Result, which holds a value or the status
// that stopped it, cannot be made from it: `return kOk;` where a value is due does not
// compile.
struct OkStatus {
  constexpr operator Status() const { return Status(); }  // NOLINT: implicit by design
};
inline constexpr OkStatus kOk{};

// A value or the status that stopped it.
template <typename T>
class [[nodiscard]] Result {
 public:
  // A value taken as given, moved once at most; in place, made where it stays.
  Result(const T& value) : value_(value) {}        // NOLINT: implicit by design
  Result(T&& value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  template <typename... Args>
  explicit Result(std::in_place_t, Args&&... args) : value_(std::in_place, std::forward<Args>(args)...) {}
  // A status that is no failure stands for none: it becomes 162, so that a caller never
  // takes a Result with neither value nor failure for success.
  Result(Status status) : status_(status.ok() ? Status(DosError::kGeneralFailure) : status) {}  // NOLINT
  Result(DosError error) : Result(Status(error)) {}  // NOLINT
  Result(OkStatus) = delete;
  bool ok() const { return value_.has_value(); }
  Status status() const { return status_; }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() { return *value_; }

 private:
  std::optional<T> value_;
  Status status_{};
};

}  // namespace morval

// Passes a failed Result's status up to the caller; else binds `name` to its value:
//   MORVAL_TRY(where, resolver.Resolve(dir));  // then where.cluster, f(where)
#define MORVAL_TRY(name, expr)                                    \
  auto morval_try_##name = (expr);                                \
  if (!morval_try_##name.ok()) return morval_try_##name.status(); \
  auto& name = morval_try_##name.value()

// Passes a failed status up to the caller.
#define MORVAL_TRY_STATUS(expr)                   \
  do {                                            \
    ::morval::Status morval_try_status_ = (expr); \
    if (!morval_try_status_.ok())                 \
      return morval_try_status_;                  \
  } while (0)
