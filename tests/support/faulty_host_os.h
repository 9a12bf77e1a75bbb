#pragma once
// The operating system as the host volume sees it, with faults put in where a test asks
// for them: the real calls on real folders, except that a call named in `fail` answers
// its errno instead, every call that reads or changes an entry is logged, and Linux's FAT
// driver can be played for the attribute ioctls.
//
//   auto os = std::make_shared<FaultyHostOs>();
//   os->fail = {{"SetXattr", ENOTSUP}, {"OpenDirectory locked", EACCES}};
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host_os.h"

namespace morval::test {

class FaultyHostOs : public host::SystemHostOs {
 public:
  // "Call" -> errno for every name the call is given, "Call name" -> errno for that name
  // alone. The calls: OpenDirectory (a directory reopening itself, ".", never fails),
  // ListNames, StatAt, GetXattrAt, SetXattr, Chmod; and SetXattrUnlessWritable, which
  // refuses the attribute of a file that is not writable, as for a user who is not root.
  std::map<std::string, int> fail;

  std::vector<std::string> changes;   // "setxattr 0x23", "chmod 444", "removexattr"
  std::map<std::string, int> calls;   // "StatAt name" and "GetXattrAt name" -> times
  std::map<ino_t, int> listed;        // directory -> times its names were read
  int list_calls = 0;                 // names read of any directory
  struct timespec clock_shift{0, 0};  // added to the clock
  std::optional<struct statvfs> vfs;  // the file system's figures, when set

  // Linux's FAT driver, as far as its ioctls go: the byte of each file kept in
  // `fat_bytes`, every byte written logged in `fat_written`.
  bool fat_driver = false;
  std::map<ino_t, std::uint32_t> fat_bytes;
  std::vector<std::uint32_t> fat_written;

  int OpenDirectory(int dirfd, const std::string& name) override;
  int ListNames(int dirfd, std::vector<host::ListedName>& names) override;
  int StatAt(int dirfd, const std::string& name, struct stat& st) override;
  int StatFs(int fd, struct statfs& st) override;
  int StatVfs(int fd, struct statvfs& st) override;
  int GetXattrAt(int dirfd, const std::string& name, const char* key, std::string& value) override;
  int SetXattr(int fd, const char* key, const std::string& value) override;
  int SetXattrAt(int dirfd, const std::string& name, const char* key, const std::string& value) override;
  int RemoveXattr(int fd, const char* key) override;
  int Chmod(int fd, mode_t mode) override;
  int FatGetAttributes(int fd, std::uint32_t& attr) override;
  int FatSetAttributes(int fd, std::uint32_t attr) override;
  struct timespec Now() override;
  // Its log and its clock are kept for one thread.
  bool CallsFromAnyThread() const override { return false; }

 private:
  // The errno `call` is to answer for `name` (for any name when empty), 0 for none.
  int Fault(const std::string& call, const std::string& name = "") const;
};

}  // namespace morval::test
