// Modification runs over 100,000 files, on a FAT32 image and on a host folder, checked
// entry by entry afterwards by other tools, with nothing else changed.
//
// MORVAL_LOAD_FILES sets another number of files (at least 8), for a quicker look.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "support/bounded_run.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/host_folder.h"
#include "support/run_checks.h"

namespace morval::test {
namespace {

// The sanitizer build runs the whole count too, in under a minute.
constexpr int kDefaultFiles = 100'000;

int LoadFileCount() {
  if (const char* text = std::getenv("MORVAL_LOAD_FILES")) {
    const int n = std::atoi(text);
    if (n >= 8) return n;
  }
  return kDefaultFiles;
}

// Four kinds of file, a quarter each, and what "+A-R" makes of them.
struct FileGroup {
  const char* stem;
  std::uint8_t before;
  std::uint8_t after;
  const char* mattrib_after;  // the letters mattrib shows afterwards, in "RHSA" order
};
constexpr FileGroup kGroups[] = {
    {"A", 0x00, 0x20, "A"},
    {"B", 0x01, 0x20, "A"},
    {"C", 0x06, 0x26, "HSA"},
    {"D", 0x21, 0x20, "A"},
};
constexpr char kSwitches[] = "+A-R";

std::string GroupFileName(const FileGroup& g, int i) {
  char name[16];
  std::snprintf(name, sizeof name, "%s%04d.DAT", g.stem, i);
  return name;
}

// The builder's FAT32 (34 MB of 512-byte clusters), the files spread over directories
// below a FAT directory's most (65,536 entries), each directory one run.
constexpr int kFilesPerDirectory = 60'000;

FatImageBuilder LoadImage(int files, bool after) {
  FatImageBuilder b(32);
  b.Label("LOADTEST");
  b.File("KEEP.TXT", {.attr = 0x00, .size = 5000});
  const int directories = (files + kFilesPerDirectory - 1) / kFilesPerDirectory;
  for (int d = 1; d <= directories; ++d) {
    const std::string dir = "D" + std::to_string(d);
    b.Dir(dir);
    const int here = std::min(kFilesPerDirectory, files - (d - 1) * kFilesPerDirectory);
    for (const FileGroup& g : kGroups) {
      const int count = here / 4 + (&g == &kGroups[0] ? here % 4 : 0);
      b.Files(dir, g.stem, count, {.attr = after ? g.after : g.before, .size = 0});
    }
  }
  return b;
}

int DirectoriesFor(int files) { return (files + kFilesPerDirectory - 1) / kFilesPerDirectory; }

// mattrib's letters for every file of an image directory, by name.
std::map<std::string, std::string> MattribOfDirectory(const std::string& image, const std::string& dir) {
  const ToolRun r = RunTool("mattrib -i " + ShellQuote(image) + " '::/" + dir + "/*'");
  std::map<std::string, std::string> letters;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find("::/");
    if (at == std::string::npos) continue;
    std::string name = line.substr(line.rfind('/') + 1);
    if (name == "." || name == "..") continue;
    std::string flags;
    for (char letter : std::string("RHSA"))
      if (line.substr(0, at).find(letter) != std::string::npos) flags += letter;
    letters[name] = flags;
  }
  return letters;
}

int ReportLines(const std::string& out) {
  int lines = 0;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.size() > 16 && line.find(".DAT ") != std::string::npos) ++lines;
  return lines;
}

TEST(Load, AModificationRunOverAHundredThousandFilesOnAFat32Image) {
  const int files = LoadFileCount();
  ScratchDir dir;
  const std::string image = dir.Path("load.img");
  LoadImage(files, false).WriteTo(image);
  const std::vector<std::uint8_t> expected = LoadImage(files, true).Build();

  int reported = 0;
  for (int d = 1; d <= DirectoriesFor(files); ++d) {
    const std::string pattern = "D" + std::to_string(d) + "\\*.*";
    const ProgramRun run = RunBounded(MorvalOn(image, {pattern, kSwitches}));
    ASSERT_TRUE(ReportedItsEnd(run, RunKind::kModification, pattern));
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    reported += ReportLines(run.out);
  }
  EXPECT_EQ(reported, files);

  // Byte for byte what the builder makes with the new attributes: only the attribute
  // bytes of the files changed, each to its new value.
  const std::vector<std::uint8_t> after = ReadFileBytes(image);
  ASSERT_EQ(after.size(), expected.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < after.size(); ++i) differing += after[i] != expected[i];
  EXPECT_EQ(differing, 0u) << "bytes that differ from the image built with the new attributes";

  // mtools reads every entry back with its new attribute.
  std::size_t seen = 0;
  for (int d = 1; d <= DirectoriesFor(files); ++d) {
    const auto letters = MattribOfDirectory(image, "D" + std::to_string(d));
    seen += letters.size();
    for (const auto& [name, flags] : letters) {
      const FileGroup* group = nullptr;
      for (const FileGroup& g : kGroups)
        if (name[0] == g.stem[0]) group = &g;
      ASSERT_NE(group, nullptr) << name;
      EXPECT_EQ(flags, group->mattrib_after) << name;
    }
  }
  EXPECT_EQ(seen, static_cast<std::size_t>(files));
  EXPECT_EQ(RunTool("fsck.fat -n " + ShellQuote(image)).exit_code, 0);
}

std::string DosattribText(std::uint8_t attr) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%x", attr);
  return text;
}

// What a host file is without user.DOSATTRIB: archive, and read-only by its mode.
bool IsDefaultForAFile(std::uint8_t attr) { return (attr & ~0x01) == 0x20; }

// Host files: group B and D read-only by their mode, the rest of each byte in
// user.DOSATTRIB (D has none, so its archive bit is the default one).
struct HostFileState {
  mode_t mode;
  std::string dosattrib;  // empty: none
  struct timespec mtime;
  off_t size;
};

HostFileState StateOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  char buf[64];
  const ssize_t n = ::lgetxattr(path.c_str(), "user.DOSATTRIB", buf, sizeof buf);
  return {static_cast<mode_t>(st.st_mode & 07777), n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "",
          st.st_mtim, st.st_size};
}

TEST(Load, AModificationRunOverAHundredThousandFilesInAHostFolder) {
  HostFolder folder;
  if (!folder.HasUserXattrs()) GTEST_SKIP() << "the temp file system keeps no user extended attributes";
  const int files = LoadFileCount();
  const std::string dir = folder / "MANY";
  folder.Dir("MANY");
  folder.File("KEEP.TXT", "keep", 0644);
  ::setxattr((folder / "KEEP.TXT").c_str(), "user.DOSATTRIB", "0x0", 3, 0);

  struct Planned {
    std::string name;
    const FileGroup* group;
  };
  std::vector<Planned> planned;
  const mode_t mask = ::umask(022);
  ::umask(mask);
  for (const FileGroup& g : kGroups) {
    const int count = files / 4 + (&g == &kGroups[0] ? files % 4 : 0);
    for (int i = 1; i <= count; ++i) {
      const std::string name = GroupFileName(g, i);
      const std::string path = dir + "/" + name;
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      ASSERT_GE(fd, 0) << path;
      if (const std::string text = DosattribText(g.before); !IsDefaultForAFile(g.before)) {
        ASSERT_EQ(::fsetxattr(fd, "user.DOSATTRIB", text.data(), text.size(), 0), 0);
      }
      ::close(fd);
      if (g.before & 0x01) ::chmod(path.c_str(), 0444);
      planned.push_back({name, &g});
    }
  }
  std::map<std::string, HostFileState> before;
  for (const Planned& p : planned) before[p.name] = StateOf(dir + "/" + p.name);
  const HostFileState keep_before = StateOf(folder / "KEEP.TXT");

  const ProgramRun run = RunBounded({MORVAL_BINARY, "--drive", "A:=" + folder.path(), "MANY\\*.*", kSwitches});
  ASSERT_TRUE(ReportedItsEnd(run, RunKind::kModification, "MANY\\*.*"));
  ASSERT_EQ(run.exit_code, 0) << run.Describe();
  EXPECT_EQ(ReportLines(run.out), files);

  // getfattr reads every file's attribute back; stat its mode; nothing else moved.
  const ToolRun dump = RunTool("cd " + ShellQuote(dir) + " && getfattr -R -d -m '^user\\.DOSATTRIB$' . 2>/dev/null");
  std::map<std::string, std::string> dumped;
  std::istringstream in(dump.output);
  std::string file;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# file: ", 0) == 0) file = line.substr(line.rfind('/') == std::string::npos ? 8 : line.rfind('/') + 1);
    if (line.rfind("user.DOSATTRIB=\"", 0) == 0) dumped[file] = line.substr(16, line.size() - 17);
  }
  const mode_t writable = 0666 & ~mask;
  for (const Planned& p : planned) {
    const HostFileState now = StateOf(dir + "/" + p.name);
    const HostFileState& was = before[p.name];
    // A byte the file has without the attribute (archive alone) needs none written.
    const bool none = IsDefaultForAFile(p.group->after) && was.dosattrib.empty();
    EXPECT_EQ(dumped.count(p.name) ? dumped[p.name] : "", none ? "" : DosattribText(p.group->after)) << p.name;
    EXPECT_EQ(now.mode, (was.mode & 0222) != 0 ? was.mode : writable) << p.name;
    EXPECT_EQ(now.size, was.size) << p.name;
    EXPECT_TRUE(now.mtime.tv_sec == was.mtime.tv_sec && now.mtime.tv_nsec == was.mtime.tv_nsec) << p.name;
  }
  DIR* listing = ::opendir(dir.c_str());
  std::size_t entries = 0;
  while (const dirent* e = ::readdir(listing)) entries += e->d_name[0] != '.';
  ::closedir(listing);
  EXPECT_EQ(entries, planned.size());
  const HostFileState keep_after = StateOf(folder / "KEEP.TXT");
  EXPECT_EQ(keep_after.dosattrib, keep_before.dosattrib);
  EXPECT_EQ(keep_after.mode, keep_before.mode);
}

}  // namespace
}  // namespace morval::test
