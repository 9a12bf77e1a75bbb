#pragma once
// A temporary host folder for the host volume's tests (mkdtemp under /tmp), removed with
// everything in it, however deep or read-only, when the test ends.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dos/volume.h"

namespace morval::test {

class HostFolder {
 public:
  HostFolder() {
    char pattern[] = "/tmp/morval-host-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~HostFolder() {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0) RemoveContents(fd);
    ::rmdir(path_.c_str());
  }
  HostFolder(const HostFolder&) = delete;
  HostFolder& operator=(const HostFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

  void File(const std::string& relative, const std::string& content = "", mode_t mode = 0644) const {
    const std::string full = *this / relative;
    std::FILE* f = std::fopen(full.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot create " + full);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    ::chmod(full.c_str(), mode);
  }
  void Dir(const std::string& relative, mode_t mode = 0755) const {
    const std::string full = *this / relative;
    if (::mkdir(full.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + full);
    ::chmod(full.c_str(), mode);
  }
  void Link(const std::string& target, const std::string& relative) const {
    if (::symlink(target.c_str(), (*this / relative).c_str()) != 0) throw std::runtime_error("symlink failed");
  }
  mode_t Mode(const std::string& relative) const {
    struct stat st{};
    ::lstat((*this / relative).c_str(), &st);
    return st.st_mode & 07777;
  }
  // user.DOSATTRIB of the file, nullopt when it has none.
  std::optional<std::string> Dosattrib(const std::string& relative) const {
    char buf[256];
    const ssize_t n = ::lgetxattr((*this / relative).c_str(), "user.DOSATTRIB", buf, sizeof buf);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
  }
  // Whether files here can carry user extended attributes (tmpfs of older kernels cannot).
  bool HasUserXattrs() const {
    const std::string probe = *this / ".xattr-probe";
    File(".xattr-probe");
    const bool ok = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    ::unlink(probe.c_str());
    return ok;
  }

 private:
  static void RemoveContents(int fd) {
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      return;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    for (const auto& name : names) {
      struct stat st{};
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        // Best effort: a folder a test left unreadable is made searchable to be emptied.
        [[maybe_unused]] const int searchable = ::fchmodat(fd, name.c_str(), 0700, 0);
        const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (child >= 0) RemoveContents(child);
        ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
      } else {
        ::unlinkat(fd, name.c_str(), 0);
      }
    }
    ::closedir(dir);
  }

  std::string path_;
};

// Every entry a directory lists; the test fails on a status.
inline std::vector<DirEntry> ReadAll(Volume& volume, const DosPath& dir, Status* status = nullptr) {
  std::vector<DirEntry> entries;
  auto reader = volume.OpenDirectory(dir);
  if (!reader.ok()) {
    if (status != nullptr) *status = reader.status();
    return entries;
  }
  for (;;) {
    auto next = (*reader)->Next();
    if (!next.ok()) {
      if (status != nullptr) *status = next.status();
      return entries;
    }
    if (!next->has_value()) break;
    entries.push_back(**next);
  }
  if (status != nullptr) *status = kOk;
  return entries;
}

inline std::vector<std::string> NamesOf(const std::vector<DirEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

inline std::optional<DirEntry> EntryNamed(const std::vector<DirEntry>& entries, const std::string& name) {
  for (const auto& e : entries) {
    if (e.name == name) return e;
  }
  return std::nullopt;
}

// Runs `body` in a child process as the unprivileged user nobody (when the tests run as
// root; as the user already running them otherwise). The answer is the child's exit code.
inline int RunUnprivileged(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

}  // namespace morval::test
