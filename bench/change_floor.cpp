// The floor of a host modification run under its rules: for every file of a folder, by
// the folder's descriptor, the calls a change that reads before it writes cannot do
// without: fstatat (the mode, and the file the name stands for), getxattrat of
// user.DOSATTRIB (the value kept and changed), setxattrat of the new value (VALUE: "0x20"
// as MORVAL writes for +A over "0x0", the default "0x22" for +H over "0x20"), and one
// write of the report line before the next file. No names are made, no table kept, no
// formatting. Needs Linux 6.13 for the *xattrat calls.
// Usage: change_floor DIR [VALUE] >/dev/null
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr long kSetXattrAt = 463;
constexpr long kGetXattrAt = 464;
constexpr char kKey[] = "user.DOSATTRIB";

struct XattrArgs {
  std::uint64_t value;
  std::uint32_t size;
  std::uint32_t flags;
};

long Xattr(long call, int dir, const char* name, char* value, std::size_t size) {
  XattrArgs args{reinterpret_cast<std::uintptr_t>(value), static_cast<std::uint32_t>(size), 0};
  return ::syscall(call, dir, name, AT_SYMLINK_NOFOLLOW, kKey, &args, sizeof args);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  const std::string new_value = argc == 3 ? argv[2] : "0x22";
  if (new_value.size() > 16) return 2;
  const int dir = ::open(argv[1], O_RDONLY | O_DIRECTORY);
  DIR* listing = dir < 0 ? nullptr : ::fdopendir(::dup(dir));
  if (listing == nullptr) return 1;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(listing)) {
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  ::closedir(listing);
  int failed = 0;
  char value[256];
  char line[64];
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) ++failed;
    (void)Xattr(kGetXattrAt, dir, name.c_str(), value, sizeof value);  // read, as a change must
    std::memcpy(value, new_value.data(), new_value.size());
    if (Xattr(kSetXattrAt, dir, name.c_str(), value, new_value.size()) != 0) ++failed;
    const int length = std::snprintf(line, sizeof line, "%-16sArchive & Attr\n", name.c_str());
    if (::write(1, line, static_cast<std::size_t>(length)) != length) ++failed;
  }
  return failed == 0 ? 0 : 1;
}
