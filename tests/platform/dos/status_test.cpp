// The small Result type: a value, or the failure that stopped it, never neither.
#include "platform/dos/status.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace morval {
namespace {

static_assert(!std::is_constructible_v<Result<int>, OkStatus>, "a Result is never made from kOk");
static_assert(std::is_convertible_v<OkStatus, Status>);

TEST(Result, AStatusThatIsNoFailureBecomesOne) {
  // A status made at run time that turns out to be 0 must not read as success with no value.
  for (const Status none : {Status(), Status(DosError::kNone), Status::FromCode(0)}) {
    const Result<int> r = none;
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.status(), Status(DosError::kGeneralFailure));
  }
  const Result<int> failed = DosError::kAccessDenied;
  EXPECT_EQ(failed.status(), Status(DosError::kAccessDenied));
}

Result<std::string> Named(bool fail) {
  if (fail) return DosError::kFileNotFound;
  return std::string("IO.SYS");
}

Status Length(bool fail, std::size_t& length) {
  MORVAL_TRY(name, Named(fail));
  length = name.size();  // the value itself, not its Result
  return kOk;
}

TEST(Result, TryPassesTheFailureUpOrYieldsTheValue) {
  std::size_t length = 0;
  EXPECT_EQ(Length(false, length), kOk);
  EXPECT_EQ(length, 6u);
  EXPECT_EQ(Length(true, length), Status(DosError::kFileNotFound));
}

}  // namespace
}  // namespace morval
