// The host peer of a modification run: one setxattr of user.DOSATTRIB for every file of
// a folder, in one process; also what sets a folder's files back between two runs.
// Usage: setxattr_loop DIR [VALUE]   (VALUE "0x20" unless given)
#include <dirent.h>
#include <sys/xattr.h>

#include <string>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  const std::string value = argc == 3 ? argv[2] : "0x20";
  DIR* dir = ::opendir(argv[1]);
  if (dir == nullptr) return 1;
  const std::string base = std::string(argv[1]) + "/";
  int failed = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string path = base + e->d_name;
    if (::setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) != 0) ++failed;
  }
  ::closedir(dir);
  return failed == 0 ? 0 : 1;
}
