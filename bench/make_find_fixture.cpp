// The fixtures of the find benches, made in one pass each: the same tree of FILES files
// (200 a folder, in folders Dnn\Ennn, a quarter of the files .TXT) as a FAT32 image and
// as a host folder. Every file has content (1 to 512 bytes) and a stamp of its own
// (dates over some years, times over the day), so that neither the size's digits nor
// the date and time of the line before repeat as they would in a tree of empty files
// made in one second.
//
//   make_find_fixture image IMAGE FILES short   8.3 names only
//   make_find_fixture image IMAGE FILES long    the same tree, a long name on every entry
//   make_find_fixture host  DIR   FILES         the tree as host files (8.3 names)
//   make_find_fixture flat  IMAGE FILES         FILES files in the one folder BIG, no
//                                               attribute set (a +A changes every one)
//   make_find_fixture flathost DIR FILES        the same as host files
//
// The image is made by the tests' FAT image builder (512-byte clusters, one a file) and
// is checked by fsck.fat in bench/run-all.sh before it is used.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "support/fat_image_builder.h"

namespace {

constexpr int kFilesPerFolder = 200;
constexpr int kFoldersPerTop = 100;

struct FileShape {
  std::string top, folder, name;  // "D03", "E041", "F0012345.TXT"
  std::uint32_t size;
  std::uint16_t date, time;
  std::time_t host_time;  // the same stamp for a host file
};

FileShape ShapeOf(int i) {
  char top[8], folder[8], name[16];
  std::snprintf(top, sizeof top, "D%02d", i / (kFilesPerFolder * kFoldersPerTop));
  std::snprintf(folder, sizeof folder, "E%03d", (i / kFilesPerFolder) % kFoldersPerTop);
  std::snprintf(name, sizeof name, "F%07d.%s", i, i % 4 == 0 ? "TXT" : "DAT");
  const auto mix = static_cast<std::uint32_t>(i) * 2654435761u;
  const int year = 1990 + static_cast<int>(mix % 30), month = 1 + static_cast<int>((mix >> 5) % 12);
  const int day = 1 + static_cast<int>((mix >> 9) % 28);
  const int hour = static_cast<int>((mix >> 14) % 24), minute = static_cast<int>((mix >> 19) % 60);
  const int second = 2 * static_cast<int>((mix >> 25) % 30);
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return {top, folder, name, 1 + (mix >> 7) % 512, morval::test::PackDate(year, month, day),
          morval::test::PackTime(hour, minute, second), std::mktime(&tm)};
}

std::string LongNameOf(const FileShape& f) {
  return "Quarterly figures " + f.name.substr(1, 7) + (f.name.ends_with("TXT") ? " notes.txt" : " table.dat");
}

int MakeImage(const std::string& path, int files, bool long_names) {
  using morval::test::FatImageBuilder;
  const int folders = (files + kFilesPerFolder - 1) / kFilesPerFolder;
  // One cluster a file, the directories' records (five a long-named entry), and room.
  const std::uint64_t records = static_cast<std::uint64_t>(files + 3 * folders) * (long_names ? 5 : 1);
  const std::uint64_t sectors = (static_cast<std::uint64_t>(files) + records / 16 + 4 * folders) * 11 / 10 + 70000;
  morval::test::FatLayout layout = morval::test::FatLayout::Default(32);
  layout.sectors_per_cluster = 1;
  layout.total_sectors = static_cast<std::uint32_t>(sectors);
  FatImageBuilder b(layout);
  b.Label("BENCH");
  std::string top, folder;
  for (int i = 0; i < files; ++i) {
    const FileShape f = ShapeOf(i);
    if (f.top != top) {
      top = f.top;
      if (long_names) b.LongName("", "Year folder " + top);
      b.Dir(top);
    }
    if (f.top + "\\" + f.folder != folder) {
      folder = f.top + "\\" + f.folder;
      if (long_names) b.LongName(top, "Month folder " + f.folder);
      b.Dir(folder);
    }
    if (long_names) b.LongName(folder, LongNameOf(f));
    b.File(folder + "\\" + f.name, {.size = f.size, .time = f.time, .date = f.date});
  }
  b.WriteTo(path);
  return 0;
}

int MakeFlatImage(const std::string& path, int files) {
  morval::test::FatLayout layout = morval::test::FatLayout::Default(32);
  layout.sectors_per_cluster = 1;
  layout.total_sectors = static_cast<std::uint32_t>(files) * 2 + 80000;
  morval::test::FatImageBuilder b(layout);
  b.Dir("BIG");
  for (int i = 0; i < files; ++i) {
    const FileShape f = ShapeOf(i);
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.DAT", i);
    b.File(std::string("BIG\\") + name, {.attr = 0, .size = f.size, .time = f.time, .date = f.date});
  }
  b.WriteTo(path);
  return 0;
}

// A host file of the shape's size and stamp; false when it cannot be made whole.
bool WriteHostFile(const std::string& path, const FileShape& f) {
  static char content[512];
  std::memset(content, 'x', sizeof content);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const timespec stamps[2] = {{f.host_time, 0}, {f.host_time, 0}};
  const bool made = ::write(fd, content, f.size) == static_cast<ssize_t>(f.size) && ::futimens(fd, stamps) == 0;
  ::close(fd);
  return made;
}

int MakeFlatHost(const std::string& root, int files) {
  if (::mkdir(root.c_str(), 0755) != 0) return 1;
  for (int i = 0; i < files; ++i) {
    const FileShape f = ShapeOf(i);
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.DAT", i);
    if (!WriteHostFile(root + "/" + name, f)) return 1;
  }
  return 0;
}

int MakeHostTree(const std::string& root, int files) {
  if (::mkdir(root.c_str(), 0755) != 0) return 1;
  std::string top, folder;
  for (int i = 0; i < files; ++i) {
    const FileShape f = ShapeOf(i);
    if (f.top != top) {
      top = f.top;
      if (::mkdir((root + "/" + top).c_str(), 0755) != 0) return 1;
    }
    if (root + "/" + top + "/" + f.folder != folder) {
      folder = root + "/" + top + "/" + f.folder;
      if (::mkdir(folder.c_str(), 0755) != 0) return 1;
    }
    if (!WriteHostFile(folder + "/" + f.name, f)) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc > 1 ? argv[1] : "";
  if (kind == "image" && argc == 5) return MakeImage(argv[2], std::atoi(argv[3]), std::strcmp(argv[4], "long") == 0);
  if (kind == "host" && argc == 4) return MakeHostTree(argv[2], std::atoi(argv[3]));
  if (kind == "flat" && argc == 4) return MakeFlatImage(argv[2], std::atoi(argv[3]));
  if (kind == "flathost" && argc == 4) return MakeFlatHost(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: make_find_fixture image IMAGE FILES short|long | host DIR FILES | flat IMAGE FILES"
                       " | flathost DIR FILES\n");
  return 2;
}
