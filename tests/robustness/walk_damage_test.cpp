// The find's own walk on trees whose directories lie about where they are: each is 162
// in the walk (the path resolver has its own tests). On a host folder, a bind mount of a
// folder inside itself is a way back up; a nested mount whose root has an ancestor's
// inode number on another device is not.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/bounded_run.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/host_folder.h"
#include "support/run_checks.h"
#include "support/shell.h"

namespace morval::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint16_t Le16At(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }

// Points the dot entry `name11` ("." or "..", padded) whose first cluster is `now` at
// `cluster` instead; false when no such entry is in the image.
bool RepointDot(Bytes& image, const char* name11, std::uint16_t now, std::uint16_t cluster) {
  for (std::size_t at = 0; at + 32 <= image.size(); at += 32) {
    if (std::memcmp(&image[at], name11, 11) != 0 || image[at + 11] != 0x10 || Le16At(image, at + 26) != now) continue;
    image[at + 26] = static_cast<std::uint8_t>(cluster);
    image[at + 27] = static_cast<std::uint8_t>(cluster >> 8);
    return true;
  }
  return false;
}

struct WalkCase {
  const char* what;
  std::function<Bytes()> build;
};

Bytes Tree(const std::function<void(FatImageBuilder&)>& damage, const std::function<void(FatImageBuilder&, Bytes&)>& patch = {}) {
  FatImageBuilder b(12);
  b.File("TOP.TXT");
  b.Dir("A");
  b.Dir("A\\B");
  b.File("A\\B\\DEEP.TXT");
  b.Dir("C");
  b.File("C\\INC.TXT");
  damage(b);
  Bytes image = b.Build();
  if (patch) patch(b, image);
  return image;
}

std::uint16_t Cluster(const FatImageBuilder& b, const char* path) {
  return static_cast<std::uint16_t>(b.FirstClusterOf(path));
}

TEST(WalkDamage, DirectoriesThatLieAboutWhereTheyAreAre162InTheFind) {
  const WalkCase cases[] = {
      {"a \".\" that names another cluster",
       [] {
         return Tree([](FatImageBuilder&) {},
                     [](FatImageBuilder& b, Bytes& image) {
                       EXPECT_TRUE(RepointDot(image, ".          ", Cluster(b, "C"), Cluster(b, "A")));
                     });
       }},
      {"a \"..\" below the root that names a cluster other than its parent",
       [] {
         return Tree([](FatImageBuilder&) {},
                     [](FatImageBuilder& b, Bytes& image) {
                       EXPECT_TRUE(RepointDot(image, "..         ", Cluster(b, "A"), Cluster(b, "C")));
                     });
       }},
      {"two entries sharing one first cluster", [] { return Tree([](FatImageBuilder& b) { b.PointAt("C", "A"); }); }},
      // Held twice: the cluster is above the walk, and its ".." is not the directory the
      // walk stands in; without both the find would walk the loop to its depth cap.
      {"a directory whose first cluster is an ancestor's",
       [] {
         FatImageBuilder b(12);
         b.Dir("A");
         b.Dir("A\\B");
         b.Dir("A\\B\\UP");
         b.Build();
         b.SetFirstCluster("A\\B\\UP", b.FirstClusterOf("A"));
         return b.Build();
       }},
  };
  ScratchDir dir;
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string image = dir.Path("walk.img");
    WriteImageFile(image, c.build());
    for (const char* pattern : {"*.TXT", "A\\*.*"}) {
      const ProgramRun run = RunBounded(MorvalOn(image, {pattern, "/F"}));
      ASSERT_TRUE(EndedCleanly(run)) << run.Describe();
      EXPECT_EQ(run.exit_code, 162) << pattern << "\n" << run.Describe();
      EXPECT_TRUE(EndsWithRuntimeError(run.out, 162)) << run.out;
    }
  }
}

// Runs `script` as root in a mount namespace of its own; false where that cannot be had.
bool InOwnMountNamespace(const std::string& script) {
  return RunTool("unshare -m sh -ec " + ShellQuote(script) + " 2>&1").exit_code == 0;
}

TEST(WalkDamage, HostMountsAreToldApartByDeviceAndInode) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  if (!InOwnMountNamespace("mount -t tmpfs none /mnt && umount /mnt")) GTEST_SKIP() << "no mounts to be had here";
  HostFolder folder;
  const std::string f = ShellQuote(folder.path());
  const std::string morval = ShellQuote(MORVAL_BINARY);
  const struct {
    const char* what;
    std::string setup;
    int exit_code;
    const char* found;
  } cases[] = {
      // a/b shows a again: the same device and inode as a folder above it.
      {"a bind mount of a folder inside itself",
       "mkdir -p " + f + "/a/b && touch " + f + "/a/in.txt && mount --bind " + f + "/a " + f + "/a/b", 162, "IN.TXT"},
      // Two tmpfs roots: inode 1 both, on two devices.
      {"a nested mount whose root has an ancestor's inode number",
       "mkdir -p " + f + "/t && mount -t tmpfs none " + f + "/t && mkdir -p " + f + "/t/x/y && mount -t tmpfs none " +
           f + "/t/x/y && touch " + f + "/t/x/y/bottom.txt && test $(stat -c %i " + f + "/t) = $(stat -c %i " + f +
           "/t/x/y)",
       0, "BOTTOM.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string script = c.setup + "; " + morval + " --drive D:=" + f + " '*.TXT' /F >" + f +
                               "/out.txt 2>&1 || echo $? >" + f + "/code.txt; umount -R " + f + "/a/b " + f +
                               "/t 2>/dev/null || true";
    ASSERT_TRUE(InOwnMountNamespace(script)) << c.what;
    const Bytes code = ReadFileBytes(folder / "code.txt");
    const Bytes out = ReadFileBytes(folder / "out.txt");
    const std::string out_text(out.begin(), out.end());
    EXPECT_EQ(code.empty() ? 0 : std::stoi(std::string(code.begin(), code.end())), c.exit_code) << out_text;
    EXPECT_NE(out_text.find(c.found), std::string::npos) << out_text;
    ::unlink((folder / "code.txt").c_str());
    ::unlink((folder / "out.txt").c_str());
  }
}

}  // namespace
}  // namespace morval::test
