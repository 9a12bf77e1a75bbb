// The block devices under every file system: a window never reaches past its bytes, a
// read in parts is the read of the parts laid end to end, and the holder of an image's
// lock is found in /proc/locks.
#include <gtest/gtest.h>

#include "platform/disk/block_device.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"

namespace morval::disk {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(PartitionMount, AWindowRefusesEveryByteOutsideIt) {
  auto disk = std::shared_ptr<BlockDevice>(MakeMemoryDevice(Bytes(4096, 0), DeviceAccess::kWriteWhenPossible));
  auto window = MakeWindow(disk, 1024, 512, true);
  const std::uint8_t ones[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(window->Write(500, ones), Status(DosError::kGeneralFailure));
  EXPECT_EQ(window->Write(UINT64_MAX - 4, ones), Status(DosError::kGeneralFailure));
  std::uint8_t out[16];
  EXPECT_EQ(window->Read(510, out), Status(DosError::kGeneralFailure));
  EXPECT_TRUE(window->Write(496, ones).ok());
  Bytes after(4096);
  ASSERT_TRUE(disk->Read(0, after).ok());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], i >= 1520 && i < 1536 ? 1 : 0) << i;
  EXPECT_FALSE(MakeWindow(disk, 0, 512, false)->Writable());
}

// A read into several parts fills them as one read fills their bytes laid end to end,
// on an image file (one preadv), a window of it and memory alike; a range that runs past
// the end is refused, and a window's never reaches the disk outside it.
TEST(BlockDevices, AReadInPartsIsTheReadOfThePartsLaidEndToEnd) {
  Bytes pattern(10000);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  test::ScratchDir dir;
  test::WriteImageFile(dir.Path("parts.img"), pattern);
  std::string reason;
  auto file = OpenImage(dir.Path("parts.img"), ImageUse::kRead, reason);
  ASSERT_TRUE(file.ok()) << reason;
  const std::shared_ptr<BlockDevice> memory = MakeMemoryDevice(pattern, DeviceAccess::kReadOnly);
  const std::shared_ptr<BlockDevice> window = MakeWindow(file->device, 1000, 8000, false);
  struct Case {
    const char* device;
    BlockDevice* on;
    std::uint64_t base;  // where the device's byte 0 lies in `pattern`
  } cases[] = {{"file", file->device.get(), 0}, {"memory", memory.get(), 0}, {"window", window.get(), 1000}};
  for (const Case& c : cases) {
    Bytes a(4096), b(0), d(17), e(1000);
    const std::span<std::uint8_t> parts[] = {a, b, d, e};
    ASSERT_TRUE(c.on->ReadParts(100, parts).ok()) << c.device;
    Bytes joined;
    for (const Bytes* part : {&a, &b, &d, &e}) joined.insert(joined.end(), part->begin(), part->end());
    EXPECT_TRUE(std::equal(joined.begin(), joined.end(), pattern.begin() + static_cast<std::ptrdiff_t>(c.base + 100)))
        << c.device;
    const std::span<std::uint8_t> past[] = {a, a};  // 8 KB from 4000 on: past the end of each
    EXPECT_EQ(c.on->ReadParts(c.on->Size() - 4000, past), Status(DosError::kGeneralFailure)) << c.device;
  }
}

TEST(FatMount, TheHolderOfALockIsFoundInProcLocks) {
  const std::string locks =
      "1: FLOCK  ADVISORY  WRITE 4242 08:01:1311 0 EOF\n"
      "1: -> FLOCK  ADVISORY  WRITE 77 08:01:1311 0 EOF\n"
      "2: POSIX  ADVISORY  READ 99 fd:00:5 0 EOF\n"
      "3: FLOCK  ADVISORY  READ 12 08:01:13110 0 EOF\n";
  EXPECT_EQ(LockHolderIn(locks, 8, 1, 1311, 1), 4242);
  EXPECT_EQ(LockHolderIn(locks, 8, 1, 1311, 4242), 0);  // its own lock names no other
  EXPECT_EQ(LockHolderIn(locks, 0xfd, 0, 5, 1), 99);
  EXPECT_EQ(LockHolderIn(locks, 8, 1, 131, 1), 0);
  EXPECT_EQ(LockHolderIn("", 8, 1, 1311, 1), 0);
}

// Any process names itself (prctl): what it chose reaches standard error as printable
// ASCII only.
TEST(FatMount, AHoldersNameIsShownWithoutItsControls) {
  const struct {
    const char* comm;
    const char* shown;
  } cases[] = {
      {"morval\n", "morval"},
      {"kworker/0:1 \n", "kworker/0:1"},
      {"\x1b]0;PWN\x07\x1b[2J\n", "?]0;PWN??[2J"},
      {"\xC2\x9B" "2J\x7f\n", "??2J?"},
      {"caf\xC3\xA9\n", "caf??"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownProgramName(c.comm), c.shown) << c.comm;
}

}  // namespace
}  // namespace morval::disk
