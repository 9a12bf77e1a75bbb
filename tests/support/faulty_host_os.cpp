/*
 * Where an override keeps a log, it writes the log before it looks for a planted errno, so the
 * logs count attempts, refused ones included. A planted errno comes back negated and the real call
 * is not made, which leaves the folder untouched. Without one, control passes to SystemHostOs.
 * Listings and the played FAT bytes are keyed by inode, so two descriptors on the same file share
 * one record.
 */
#include "support/faulty_host_os.h"

#include <cerrno>
#include <cstdio>

namespace morval::test {

// The bare call is looked up first and wins: with {"StatAt", EIO} and {"StatAt a", ENOENT}, file a
// gets EIO. A caller that passes no name can match only the bare key.
int FaultyHostOs::Fault(const std::string& call, const std::string& name) const {
  if (const auto it = fail.find(call); it != fail.end()) return it->second;
  if (name.empty()) return 0;
  const auto it = fail.find(call + " " + name);
  return it == fail.end() ? 0 : it->second;
}

int FaultyHostOs::OpenDirectory(int dirfd, const std::string& name) {
  if (name != ".") {
    if (const int err = Fault("OpenDirectory", name)) return -err;
  }
  return SystemHostOs::OpenDirectory(dirfd, name);
}

int FaultyHostOs::ListNames(int dirfd, std::vector<host::ListedName>& names) {
  ++list_calls;
  struct stat st{};
  Stat(dirfd, st);
  ++listed[st.st_ino];
  if (const int err = Fault("ListNames")) return -err;
  return SystemHostOs::ListNames(dirfd, names);
}

int FaultyHostOs::StatAt(int dirfd, const std::string& name, struct stat& st) {
  ++calls["StatAt " + name];
  if (const int err = Fault("StatAt", name)) return -err;
  return SystemHostOs::StatAt(dirfd, name, st);
}

int FaultyHostOs::StatFs(int fd, struct statfs& st) {
  const int rc = SystemHostOs::StatFs(fd, st);
  // Set after the real call, which would otherwise overwrite it; the other figures stay real.
  if (fat_driver) st.f_type = 0x4d44;  // MSDOS_SUPER_MAGIC
  return rc;
}

int FaultyHostOs::StatVfs(int fd, struct statvfs& st) {
  if (vfs) {
    st = *vfs;
    return 0;
  }
  return SystemHostOs::StatVfs(fd, st);
}

int FaultyHostOs::GetXattrAt(int dirfd, const std::string& name, const char* key, std::string& value) {
  ++calls["GetXattrAt " + name];
  if (const int err = Fault("GetXattrAt", name)) return -err;
  return SystemHostOs::GetXattrAt(dirfd, name, key, value);
}

int FaultyHostOs::SetXattr(int fd, const char* key, const std::string& value) {
  changes.push_back("setxattr " + value);
  if (const int err = Fault("SetXattr")) return -err;
  // Decided from the owner's write bit instead of by trying, since root would not be refused: mode
  // 0444 answers -err, 0644 goes on to the real call.
  if (const int err = Fault("SetXattrUnlessWritable")) {
    struct stat st{};
    Stat(fd, st);
    if ((st.st_mode & S_IWUSR) == 0) return -err;
  }
  return SystemHostOs::SetXattr(fd, key, value);
}

int FaultyHostOs::SetXattrAt(int dirfd, const std::string& name, const char* key, const std::string& value) {
  changes.push_back("setxattr " + value);
  if (const int err = Fault("SetXattr", name)) return -err;
  if (const int err = Fault("SetXattrUnlessWritable")) {
    struct stat st{};
    // This is the override above, so it also counts in `calls`, and a fault planted on StatAt
    // leaves the mode 0, which reads as not writable.
    StatAt(dirfd, name, st);
    if ((st.st_mode & S_IWUSR) == 0) return -err;
  }
  return SystemHostOs::SetXattrAt(dirfd, name, key, value);
}

int FaultyHostOs::RemoveXattr(int fd, const char* key) {
  changes.push_back("removexattr");
  return SystemHostOs::RemoveXattr(fd, key);
}

int FaultyHostOs::Chmod(int fd, mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "chmod %o", static_cast<unsigned>(mode));
  changes.push_back(text);
  if (const int err = Fault("Chmod")) return -err;
  return SystemHostOs::Chmod(fd, mode);
}

int FaultyHostOs::FatGetAttributes(int fd, std::uint32_t& attr) {
  if (!fat_driver) return SystemHostOs::FatGetAttributes(fd, attr);
  struct stat st{};
  Stat(fd, st);
  const auto it = fat_bytes.find(st.st_ino);
  // A file without a byte answers as if the ioctl were not supported, until FatSetAttributes
  // stores one for its inode.
  if (it == fat_bytes.end()) return -ENOTTY;
  // The directory bit comes from the real mode, not the stored byte: 0x01 kept for a folder reads
  // back as 0x11.
  attr = it->second | (S_ISDIR(st.st_mode) ? 0x10 : 0);
  return 0;
}

int FaultyHostOs::FatSetAttributes(int fd, std::uint32_t attr) {
  if (!fat_driver) return SystemHostOs::FatSetAttributes(fd, attr);
  struct stat st{};
  Stat(fd, st);
  fat_written.push_back(attr);
  fat_bytes[st.st_ino] = attr;
  return 0;
}

struct timespec FaultyHostOs::Now() {
  struct timespec now = SystemHostOs::Now();
  now.tv_sec += clock_shift.tv_sec;
  return now;
}

}  // namespace morval::test
