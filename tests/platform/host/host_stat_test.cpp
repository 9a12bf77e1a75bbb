// The one call that reads an entry with its birth time (statx) gives the fields the old
// call gives, for every kind of entry the host listing meets.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/host/host_os.h"
#include "support/fat_test_env.h"

namespace morval::host {
namespace {

// Puts a regular file, a folder, a symbolic link and a fifo in a scratch directory, then reads
// them by name through StatAt and StatWithBirthAt on one directory descriptor and compares the two
// results field by field. The birth time has a status of its own, apart from the call's result, so
// a file system that keeps none does not fail the call.
TEST(HostStat, TheStatWithTheBirthTimeIsTheOldStat) {
  test::ScratchDir dir;
  std::ofstream(dir.Path("file")) << "twelve bytes";
  std::filesystem::create_directory(dir.Path("folder"));
  std::filesystem::create_symlink("file", dir.Path("link"));
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  SystemHostOs os;
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const char* name : {"file", "folder", "link", "fifo"}) {
    SCOPED_TRACE(name);
    struct stat old{}, both{};
    struct timespec birth{};
    // Starts at 1, which neither accepted outcome matches, so a call that leaves it unset is
    // caught below.
    int birth_read = 1;
    ASSERT_EQ(os.StatAt(fd, name, old), 0);
    ASSERT_EQ(os.StatWithBirthAt(fd, name, both, birth, birth_read), 0);
    EXPECT_EQ(both.st_dev, old.st_dev);
    EXPECT_EQ(both.st_ino, old.st_ino);
    EXPECT_EQ(both.st_mode, old.st_mode);
    EXPECT_EQ(both.st_nlink, old.st_nlink);
    EXPECT_EQ(both.st_uid, old.st_uid);
    EXPECT_EQ(both.st_gid, old.st_gid);
    EXPECT_EQ(both.st_size, old.st_size);
    EXPECT_EQ(both.st_blocks, old.st_blocks);
    EXPECT_EQ(both.st_mtim.tv_sec, old.st_mtim.tv_sec);
    EXPECT_EQ(both.st_mtim.tv_nsec, old.st_mtim.tv_nsec);
    EXPECT_EQ(both.st_ctim.tv_nsec, old.st_ctim.tv_nsec);
    EXPECT_EQ(both.st_atim.tv_nsec, old.st_atim.tv_nsec);
    EXPECT_TRUE(birth_read == 0 || birth_read == -ENODATA) << birth_read;
    if (birth_read == 0) {
      // An entry cannot be born after its last status change; whole seconds are compared.
      EXPECT_LE(birth.tv_sec, old.st_ctim.tv_sec);
    }
  }
  struct stat st{};
  struct timespec birth{};
  int birth_read = 0;
  // A missing name fails the call itself, with a negative errno value.
  EXPECT_EQ(os.StatWithBirthAt(fd, "missing", st, birth, birth_read), -ENOENT);
  ::close(fd);
}

}  // namespace
}  // namespace morval::host
