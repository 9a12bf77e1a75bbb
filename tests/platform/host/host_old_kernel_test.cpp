// The host volume on a kernel without openat2 (Linux 5.6) and getxattrat (6.13): a child
// process has the kernel refuse both with ENOSYS, as an older kernel does, or with
// EPERM, as some sandboxes do, and the volume must read the same folder the same way
// through the older calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <functional>

#include "platform/dos/dos_types.h"
#include "platform/host/host_volume.h"
#include "support/host_folder.h"

namespace morval::host {
namespace {

using test::EntryNamed;
using test::HostFolder;
using test::NamesOf;
using test::ReadAll;

constexpr unsigned kOpenat2 = 437;     // the same number on every architecture that has it
constexpr unsigned kGetxattrat = 464;

// Makes the two calls answer `err` in this process from now on; false where the kernel
// does not let it.
bool RefuseNewCalls(int err) {
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kOpenat2, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kGetxattrat, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(err)),
  };
  struct sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Runs `body` in a child process; its exit code, 77 when the calls could not be refused.
int RunOnOldKernel(int err, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!RefuseNewCalls(err)) ::_exit(77);
    if (::syscall(kOpenat2, AT_FDCWD, "/", nullptr, 0) != -1 || errno != err) ::_exit(78);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST(HostOldKernel, TheOlderCallsReadTheSameFolder) {
  HostFolder folder;
  const bool xattrs = folder.HasUserXattrs();
  folder.Dir("sub");
  folder.Dir("sub/deeper");
  folder.File("sub/deeper/x.txt");
  folder.File("marked.txt");
  folder.File("plain.txt");
  folder.Link("sub", "link");
  if (xattrs) {
    ASSERT_EQ(::setxattr((folder / "marked.txt").c_str(), "user.DOSATTRIB", "0x26", 4, 0), 0);
  }
  const std::uint8_t marked = xattrs ? AttrHidden | AttrSystem | AttrArchive : AttrArchive;
  const auto read_folder = [&]() -> int {
    auto volume = OpenHostFolder(folder.path());
    if (!volume.ok()) return 1;
    const auto root = ReadAll(**volume, {});
    if (NamesOf(root) != std::vector<std::string>{"LINK", "MARKED.TXT", "PLAIN.TXT", "SUB"}) return 2;
    if (EntryNamed(root, "MARKED.TXT")->attr != marked || EntryNamed(root, "PLAIN.TXT")->attr != AttrArchive) return 3;
    if (EntryNamed(root, "SUB")->attr != AttrDirectory) return 4;
    if (NamesOf(ReadAll(**volume, {"SUB", "DEEPER"})) != std::vector<std::string>{".", "..", "X.TXT"}) return 5;
    if ((*volume)->CheckDirectory({"LINK"}) != DosError::kPathNotFound) return 6;  // never through a link
    if ((*volume)->CheckDirectory({"PLAIN.TXT"}) != DosError::kPathNotFound) return 7;
    if ((*volume)->CheckDirectory({"SUB", "DEEPER"}) != kOk) return 8;
    return 0;
  };
  ASSERT_EQ(read_folder(), 0);  // the newer calls, where this kernel has them
  for (const int err : {ENOSYS, EPERM}) {
    const int code = RunOnOldKernel(err, read_folder);
    if (code == 77) GTEST_SKIP() << "this kernel does not let a process refuse calls";
    EXPECT_EQ(code, 0) << err;
  }
}

// Runs `body` in a child process as it is (the newer calls, where the kernel has them);
// its exit code.
int RunInChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// A folder and a file of mode 000 read by a user who is not their owner: the attribute
// cannot be read (EACCES), by getxattrat or by the older calls alike. The entry keeps
// what its mode gives (directory, read-only) and says that the rest could not be read.
TEST(HostOldKernel, AnAttributeThatCannotBeReadLeavesTheBitsOfTheModeEitherWay) {
  HostFolder folder;
  ::chmod(folder.path().c_str(), 0755);
  folder.Dir("open");
  folder.Dir("shut", 0);
  folder.File("shut.txt", "", 0);
  const auto read_folder = [&]() -> int {
    const int null = ::open("/dev/null", O_WRONLY);  // the lines that name the failure
    if (null < 0 || ::dup2(null, 2) != 2) return 11;
    if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)) return 10;
    auto volume = OpenHostFolder(folder.path());
    if (!volume.ok()) return 1;
    const auto root = ReadAll(**volume, {});
    const struct {
      const char* name;
      std::uint8_t attr;
      Status status;
    } want[] = {
        {"OPEN", AttrDirectory, kOk},
        {"SHUT", AttrDirectory | AttrReadOnly, DosError::kAccessDenied},
        {"SHUT.TXT", AttrReadOnly | AttrArchive, DosError::kAccessDenied},
    };
    int code = 2;
    for (const auto& w : want) {
      const std::optional<DirEntry> e = EntryNamed(root, w.name);
      if (!e || e->attr != w.attr || e->attr_status != w.status) return code;
      ++code;
    }
    return 0;
  };
  EXPECT_EQ(RunInChild(read_folder), 0);  // getxattrat, where this kernel has it
  for (const int err : {ENOSYS, EPERM}) {
    const int code = RunOnOldKernel(err, read_folder);
    if (code == 77) GTEST_SKIP() << "this kernel does not let a process refuse calls";
    EXPECT_EQ(code, 0) << err;
  }
}

}  // namespace
}  // namespace morval::host
