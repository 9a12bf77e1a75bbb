// Disks as today's tools make them: sfdisk's GPT (EFI system, basic data and a Linux
// partition) and MBR with logical partitions, file systems by mkfs.fat --offset, files by
// mtools at the partition's offset. Each kind of partition is listed, changed and
// searched; mtools and fsck.fat read the change back, and no byte but the changed
// attribute bytes differs.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/bounded_run.h"
#include "support/fat_test_env.h"

namespace morval::test {
namespace {

using test::ReadFileBytes;
using test::RunTool;
using test::ScratchDir;
using test::ShellQuote;

// Sector numbers go to sfdisk, to mkfs.fat --offset and into the Kind table, but mtools' @@
// offsets and indexes into the image are bytes, so each crossing multiplies by this: sector 2048
// is byte 1048576.
constexpr std::uint64_t kSector = 512;

// Runs the script inside the scratch folder; joined with &&, it does not start if the cd fails. A
// failure is recorded with EXPECT, as ASSERT cannot be used in a function that returns a value, so
// the test goes on and later checks may fail as a consequence.
std::string Sh(const ScratchDir& dir, const std::string& script) {
  const test::ToolRun r = RunTool("cd " + ShellQuote(dir.path()) + " && " + script);
  EXPECT_EQ(r.exit_code, 0) << script << "\n" << r.output;
  return r.output;
}

// A GPT disk of 48 MiB: 1 EFI system (FAT32 "EFI"), 2 basic data (FAT16 "DATA"), 3 Linux.
// The types are named as sfdisk names them, so their GUIDs come from util-linux's table.
void MakeGptDisk(const ScratchDir& dir) {
  // The partitions lie end to end: 2048 + 69632 = 71680, and 71680 + 16384 = 88064. mkfs.fat takes
  // --offset in sectors but the size in 1 KiB blocks, half the sector count: 69632 sectors are
  // 34816 blocks. One sector per cluster keeps the first partition above the 65525 clusters FAT32
  // needs; two would leave about half of that. A changed start or size must also be changed in
  // kKinds.
  Sh(dir,
     "truncate -s 48M gpt.img && printf 'label: gpt\\n"
     "start=2048, size=69632, type=\"EFI System\"\\n"
     "start=71680, size=16384, type=\"Microsoft basic data\"\\n"
     "start=88064, size=8192, type=\"Linux filesystem\"\\n' | sfdisk -q gpt.img"
     " && mkfs.fat -F 32 -s 1 -n EFI -i 12345678 --offset 2048 gpt.img 34816"
     " && mkfs.fat -F 16 -s 1 -n DATA -i 12345679 --offset 71680 gpt.img 8192");
}

// An MBR disk of 32 MiB: 1 FAT16 "PRIMARY", 2 extended, 5 FAT12 "LOGICAL5", 6 FAT16 "LOGICAL6".
void MakeMbrDisk(const ScratchDir& dir) {
  // Logical partitions are numbered from 5 however many primary entries are in use. Each starts
  // 2048 sectors after what precedes it (18432 + 2048 = 20480, and 20480 + 4096 + 2048 = 26624),
  // which leaves room for the extended boot record that describes it. The last one ends at 43008,
  // inside the extended partition's end at 59392.
  Sh(dir,
     "truncate -s 32M mbr.img && printf 'label: dos\\n"
     "start=2048, size=16384, type=6\\nstart=18432, size=40960, type=f\\n"
     "start=20480, size=4096, type=1\\nstart=26624, size=16384, type=e\\n' | sfdisk -q mbr.img"
     " && mkfs.fat -F 16 -s 1 -n PRIMARY -i 1 --offset 2048 mbr.img 8192"
     " && mkfs.fat -F 12 -n LOGICAL5 -i 2 --offset 20480 mbr.img 2048"
     " && mkfs.fat -F 16 -s 1 -n LOGICAL6 -i 3 --offset 26624 mbr.img 8192");
}

// Puts ONE.TXT in the root and TWO.TXT and NOTE.DOC in SUB, so *.TXT matches two files on the
// partition and SUB\*.* matches two others of its three. The offset is in bytes and must be the
// start of a file system that mkfs.fat has already made.
void Fill(const ScratchDir& dir, const std::string& image, std::uint64_t offset) {
  const std::string at = "-i " + image + "@@" + std::to_string(offset) + " ";
  Sh(dir, "echo one > one.txt && mcopy " + at + "one.txt ::ONE.TXT && mmd " + at + "::SUB && mcopy " + at +
              "one.txt ::SUB/TWO.TXT && mcopy " + at + "one.txt ::SUB/NOTE.DOC");
}

// Runs in the scratch folder, so images can be given by bare name and the messages compared below
// hold "mbr.img" and not a folder that differs from run to run.
ProgramRun Morval(const ScratchDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), MORVAL_BINARY);
  return RunBounded(args, {.cwd = dir.path()});
}

// One FAT partition to test: where it lies is needed here because mtools, dd and the byte
// comparison find it without reading the partition table.
struct Kind {
  const char* what;
  const char* image;
  int partition;
  std::uint64_t first_sector;
  std::uint64_t sectors;
};

// The starts and sizes repeat the sfdisk scripts above and must change with them. GPT partition 3
// and the extended partition 2 are left out, since no FAT is made in them.
constexpr Kind kKinds[] = {
    {"GPT EFI system, FAT32", "gpt.img", 1, 2048, 69632},
    {"GPT basic data, FAT16", "gpt.img", 2, 71680, 16384},
    {"MBR primary, FAT16", "mbr.img", 1, 2048, 16384},
    {"MBR logical, FAT12", "mbr.img", 5, 20480, 4096},
    {"MBR logical, FAT16", "mbr.img", 6, 26624, 16384},
};

TEST(PartitionedDisks, ListChangeAndFindOnEveryKindOfPartition) {
  ScratchDir dir;
  MakeGptDisk(dir);
  MakeMbrDisk(dir);
  // Every partition is filled before the first snapshot, so the comparison below sees just what
  // the program wrote and nothing from mtools.
  for (const Kind& k : kKinds) Fill(dir, k.image, k.first_sector * kSector);
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.what);
    const std::string image = dir.Path(k.image);
    const std::string partition = "A:=" + std::to_string(k.partition);
    // Taken anew for each kind, because kinds share an image: by the time partition 2 of gpt.img
    // is tested, the image already carries the change made in partition 1.
    const std::vector<std::uint8_t> before = ReadFileBytes(image);

    const ProgramRun listing = Morval(dir, {"--drive", std::string("A:=") + k.image, "--partition", partition, "*.*"});
    EXPECT_EQ(listing.exit_code, 0) << listing.Describe();
    EXPECT_NE(listing.out.find("ONE.TXT         Attr\n"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("SUB             <Dir>\n"), std::string::npos) << listing.out;

    const ProgramRun change =
        Morval(dir, {"--drive", std::string("A:=") + k.image, "--partition", partition, "SUB\\*.*", "+R+H"});
    EXPECT_EQ(change.exit_code, 0) << change.Describe();
    const ProgramRun find =
        Morval(dir, {"--drive", std::string("A:=") + k.image, "--partition", partition, "*.TXT", "/F"});
    EXPECT_EQ(find.exit_code, 0) << find.Describe();
    // ONE.TXT and SUB\TWO.TXT. The second was made hidden by the step before, so the count also
    // shows that the search reports hidden files.
    EXPECT_NE(find.out.find("Total of 2 files found"), std::string::npos) << find.out;

    const std::string at = image + "@@" + std::to_string(k.first_sector * kSector);
    EXPECT_EQ(test::MattribLetters(at, "SUB\\TWO.TXT"), "RHA");
    EXPECT_EQ(test::MattribLetters(at, "SUB\\NOTE.DOC"), "RHA");
    EXPECT_EQ(test::MattribLetters(at, "ONE.TXT"), "A");
    // fsck.fat works on a file system that starts at byte 0, so the partition is copied out first.
    // With -n it changes nothing, and Sh fails the test if it ends with an error. dd cuts part.img
    // off before writing, so a smaller partition keeps no tail of a larger one.
    Sh(dir, "dd if=" + std::string(k.image) + " of=part.img bs=512 skip=" + std::to_string(k.first_sector) +
                " count=" + std::to_string(k.sectors) + " status=none && fsck.fat -n part.img");

    // Exactly the two attribute bytes changed, inside the partition, by +R+H.
    const std::vector<std::uint8_t> after = ReadFileBytes(image);
    // Must stop the test here: the loop indexes both vectors by the size of one.
    ASSERT_EQ(after.size(), before.size());
    int changed = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (after[i] == before[i]) continue;
      ++changed;
      EXPECT_GE(i, k.first_sector * kSector);
      EXPECT_LT(i, (k.first_sector + k.sectors) * kSector);
      // A directory record is 32 bytes with its attributes at byte 11, and partitions start on
      // sector boundaries, so the remainder holds for the whole image. Read-only is 0x01 and
      // hidden 0x02: a file with just the archive bit goes from 0x20 to 0x23.
      EXPECT_EQ(i % 32, 11u) << i;
      EXPECT_EQ(after[i], before[i] | 0x03) << i;
    }
    EXPECT_EQ(changed, 2);
  }
}

TEST(PartitionedDisks, TwoDrivesOnOneImageShareItAndOnePartitionIsNotGivenTwice) {
  ScratchDir dir;
  MakeMbrDisk(dir);
  Fill(dir, "mbr.img", 2048 * kSector);
  Fill(dir, "mbr.img", 20480 * kSector);
  const std::string logical5 = dir.Path("mbr.img") + "@@" + std::to_string(20480 * kSector);
  // mcopy leaves the archive bit set; with it cleared, +R alone must give exactly "R" below.
  Sh(dir, "mattrib -i " + ShellQuote(logical5) + " -a ::ONE.TXT");
  const ProgramRun both = Morval(dir, {"--drive", "C:=mbr.img", "--partition", "C:=1", "--drive", "D:=mbr.img",
                                       "--partition", "D:=5", "D:*.TXT", "+R"});
  EXPECT_EQ(both.exit_code, 0) << both.Describe();
  EXPECT_EQ(test::MattribLetters(logical5, "ONE.TXT"), "R");

  const ProgramRun listing = Morval(dir, {"--drive", "C:=mbr.img", "--partition", "C:=1", "--drive", "D:=mbr.img",
                                          "--partition", "D:=6", "D:*.*"});
  EXPECT_NE(listing.out.find("LOGICAL6        <Label>"), std::string::npos) << listing.Describe();
  // The first FAT partition by default is partition 1: given to C: and D: both.
  const ProgramRun twice =
      Morval(dir, {"--drive", "C:=mbr.img", "--drive", "D:=mbr.img", "--partition", "D:=1", "D:*.*"});
  // C: has no --partition and falls to partition 1, which D: asks for by number, so the clash
  // shows only once the default has been worked out.
  EXPECT_EQ(twice.exit_code, 2);
  EXPECT_EQ(twice.out, "");
  EXPECT_EQ(twice.err, "morval: drive D: mbr.img: partition 1 is given to both C: and D:\n");
}

TEST(PartitionedDisks, ACorruptPrimaryGptIsReadThroughTheBackupAndSaysSo) {
  ScratchDir dir;
  MakeGptDisk(dir);
  Fill(dir, "gpt.img", 71680 * kSector);
  // The primary header is sector 1, byte 512. Bytes 20 to 23 are reserved but covered by the
  // header's CRC32, so the signature stays good and the checksum alone gives the damage away. The
  // backup is in the last sector: 48 MiB is 98304 sectors, hence 98303.
  Sh(dir, "printf 'XXXX' | dd of=gpt.img bs=1 seek=$((512 + 20)) conv=notrunc status=none");
  const ProgramRun listing = Morval(dir, {"--drive", "A:=gpt.img", "--partition", "A:=2", "*.*"});
  EXPECT_EQ(listing.exit_code, 0) << listing.Describe();
  EXPECT_NE(listing.out.find("ONE.TXT"), std::string::npos);
  EXPECT_EQ(listing.err,
            "morval: gpt.img: the primary GPT header is damaged (header CRC32 does not match); read the backup header "
            "at sector 98303\n");
}

// sfdisk keeps the boot code of sector 0: an MBR disk once formatted whole still carries
// "FAT16   " where a FAT16 BPB names its type. The table is read, and partition 1 mounted.
TEST(PartitionedDisks, AnMbrWhoseBootCodeKeepsAFatMarkMountsItsPartition) {
  ScratchDir dir;
  // Byte 54 is where a FAT16 boot sector holds its type text. The @@1M given to mcopy is sector
  // 2048 in bytes.
  Sh(dir,
     "truncate -s 40M mbr.img && echo 'start=2048, size=65536, type=6' | sfdisk -q mbr.img"
     " && mkfs.fat -F 16 -n DATA --offset 2048 mbr.img 32768 >/dev/null"
     " && printf 'FAT16   ' | dd of=mbr.img bs=1 seek=54 conv=notrunc status=none"
     " && echo one | mcopy -i mbr.img@@1M - ::ONE.TXT");
  const ProgramRun listing = Morval(dir, {"--drive", "A:=mbr.img", "*.*"});
  EXPECT_EQ(listing.exit_code, 0) << listing.Describe();
  EXPECT_NE(listing.out.find("ONE.TXT"), std::string::npos) << listing.out;
  EXPECT_EQ(listing.err, "");
}

// Returns the stored text. With MORVAL_UPDATE_GOLDEN set, even to nothing, the actual output is
// stored first and then read back, so the caller compares it with itself and passes. The temporary
// stream closes at the end of its statement, before the file is read. A golden file that does not
// exist reads as empty text and fails against real output.
std::string Golden(const std::string& name, const std::string& actual) {
  const auto path = std::filesystem::path(MORVAL_SOURCE_DIR) / "tests" / "golden" / (name + ".txt");
  if (std::getenv("MORVAL_UPDATE_GOLDEN") != nullptr) std::ofstream(path) << actual;
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PartitionedDisks, ThePartitionListOfEachKindOfDisk) {
  ScratchDir dir;
  MakeGptDisk(dir);
  MakeMbrDisk(dir);
  // A file of x bytes has neither a boot signature nor a usable BPB: its bytes per sector read as
  // 0x7878, or 30840, which is none of the four sizes the message lists.
  Sh(dir, "mkfs.fat -C -n FLOPPY -i 4 floppy.img 1440 && head -c 100000 /dev/zero | tr '\\0' 'x' > notes.txt");
  for (const char* name : {"gpt", "mbr", "floppy"}) {
    const ProgramRun list = Morval(dir, {"--partitions", std::string(name) + ".img"});
    EXPECT_EQ(list.exit_code, 0) << list.Describe();
    EXPECT_EQ(list.err, "");
    EXPECT_EQ(list.out, Golden(std::string("partitions_") + name, list.out)) << name;
  }
  const ProgramRun neither = Morval(dir, {"--partitions", "notes.txt"});
  EXPECT_EQ(neither.exit_code, 2);
  EXPECT_EQ(neither.out, "");
  EXPECT_EQ(neither.err,
            "morval: notes.txt: no partition table, and not a FAT file system (bytes per sector is not 512, 1024, 2048 "
            "or 4096)\n");
  // The exit code is the same 2 as for a file without partitions; the message is what tells them
  // apart.
  const ProgramRun missing = Morval(dir, {"--partitions", "none.img"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.err, "morval: none.img: cannot open: No such file or directory\n");
}

}  // namespace
}  // namespace morval::test
