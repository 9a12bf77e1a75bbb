// Disks no file system of ours claims, made by their own tools: each gets one line that
// names what it holds, for a drive and in the partition list, whole and as a partition
// of an MBR disk; exit 2, and not a byte of the image changes.
#include <gtest/gtest.h>

#include "support/bounded_run.h"
#include "support/fat_test_env.h"

namespace morval::test {
namespace {

struct Foreign {
  const char* name;
  const char* make;   // shell line that writes `name` in the scratch folder
  const char* holds;  // what the message must say
  bool as_partition;  // also copied into partition 1 of an MBR disk
};

const Foreign kForeign[] = {
    {"ntfs.img", "truncate -s 8M ntfs.img && mkfs.ntfs -q -F -f ntfs.img", "holds an NTFS file system", true},
    {"ext4.img", "truncate -s 8M ext4.img && mkfs.ext4 -q -F ext4.img", "holds an ext4 file system", true},
    {"cd.iso", "mkdir -p cd && echo hi > cd/a.txt && xorriso -as mkisofs -quiet -o cd.iso cd",
     "holds an ISO 9660 file system", true},
    {"disk.qcow2", "qemu-img create -q -f qcow2 disk.qcow2 8M", "qcow2 container", false},
    {"dynamic.vhd", "qemu-img create -q -f vpc dynamic.vhd 8M", "a VHD container", false},
    {"fixed.vhd", "qemu-img create -q -f vpc -o subformat=fixed fixed.vhd 8M", "a fixed VHD container", false},
    {"zeros.img", "truncate -s 4M zeros.img", "holds only zeros", true},
    {"empty.img", ": > empty.img", "the image is empty", false},
    {"short.img", "head -c 100 /dev/urandom > short.img", "the image is too small (100 bytes)", false},
};

ProgramRun Morval(const ScratchDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), MORVAL_BINARY);
  return RunBounded(args, {.cwd = dir.path()});
}

// The run fails with exit 2 and one line on standard error that says `holds`, and the
// image is as it was.
void ExpectOneLineNaming(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& image,
                         const std::string& holds) {
  const std::vector<std::uint8_t> before = ReadFileBytes(dir.Path(image));
  const ProgramRun r = Morval(dir, args);
  EXPECT_EQ(r.exit_code, 2) << r.Describe();
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(holds), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_EQ(r.err.find("bytes per sector"), std::string::npos) << r.err;
  EXPECT_TRUE(ReadFileBytes(dir.Path(image)) == before) << image << " changed";
}

// libblkid is loaded when a disk's bytes are claimed by no probe of ours (a FAT run never
// maps it: Startup.ACommandLineRunOnAnImageMapsNoLibraryItDoesNotUse): an ext4 image is
// still named, and the loader's own trace shows the library mapped then.
TEST(ForeignDisks, LibblkidIsLoadedToNameBytesNoProbeClaims) {
  ScratchDir dir;
  const ToolRun made = RunTool("cd " + ShellQuote(dir.path()) + " && truncate -s 8M ext4.img && mkfs.ext4 -q -F ext4.img");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const ProgramRun ext4 = RunBounded({"/usr/bin/env", "LD_DEBUG=files", MORVAL_BINARY, "--drive", "A:=ext4.img", "A:*.*"},
                                     {.cwd = dir.path()});
  EXPECT_EQ(ext4.exit_code, 2) << ext4.Describe();
  EXPECT_NE(ext4.err.find("file=libblkid.so.1"), std::string::npos) << ext4.err;
  EXPECT_NE(ext4.err.find("holds an ext4 file system"), std::string::npos) << ext4.err;
}

TEST(ForeignDisks, EachKindIsNamedForADriveAndInThePartitionList) {
  for (const Foreign& f : kForeign) {
    SCOPED_TRACE(f.name);
    ScratchDir dir;
    const ToolRun made = RunTool("cd " + ShellQuote(dir.path()) + " && " + f.make);
    ASSERT_EQ(made.exit_code, 0) << made.output;
    ExpectOneLineNaming(dir, {"--drive", std::string("A:=") + f.name, "A:*.*"}, f.name, f.holds);
    ExpectOneLineNaming(dir, {"--drive", std::string("A:=") + f.name, "A:*.*", "+R"}, f.name, f.holds);
    ExpectOneLineNaming(dir, {"--partitions", f.name}, f.name, f.holds);
  }
}

// Inside a partition the list names it on that partition's line and ends 0; the drive
// of that partition fails as the whole image would, naming the partition.
TEST(ForeignDisks, EachKindIsNamedAsAPartition) {
  for (const Foreign& f : kForeign) {
    if (!f.as_partition) continue;
    SCOPED_TRACE(f.name);
    ScratchDir dir;
    const std::string script = std::string(f.make) +
                               " && truncate -s 16M disk.img"
                               " && echo 'start=2048,size=20480,type=7' | sfdisk -q disk.img"
                               " && dd if=" + f.name + " of=disk.img bs=512 seek=2048 conv=notrunc status=none";
    const ToolRun made = RunTool("cd " + ShellQuote(dir.path()) + " && " + script);
    ASSERT_EQ(made.exit_code, 0) << made.output;
    const ProgramRun list = Morval(dir, {"--partitions", "disk.img"});
    EXPECT_EQ(list.exit_code, 0) << list.Describe();
    EXPECT_NE(list.out.find(std::string("HPFS/NTFS/exFAT  ") + f.holds), std::string::npos) << list.out;
    ExpectOneLineNaming(dir, {"--drive", "A:=disk.img", "--partition", "A:=1", "A:*.*"}, "disk.img",
                        std::string("partition 1: ") + f.holds);
    ExpectOneLineNaming(dir, {"--drive", "A:=disk.img", "A:*.*"}, "disk.img",
                        std::string("no partition holds a file system MORVAL reads (partition 1 ") + f.holds);
  }
}

// A FAT whose boot sector says FAT but whose BPB is broken is FAT's to explain: the drive
// names that damage, not the list of what every partition holds.
TEST(ForeignDisks, ADamagedFatIsNamedBeforeWhatTheOtherPartitionsHold) {
  ScratchDir dir;
  const ToolRun made = RunTool(
      "cd " + ShellQuote(dir.path()) +
      " && truncate -s 24M disk.img && printf 'start=2048,size=16384,type=83\\nstart=18432,size=16384,type=6\\n'"
      " | sfdisk -q disk.img && truncate -s 8M ext4.img && mkfs.ext4 -q -F ext4.img"
      " && dd if=ext4.img of=disk.img bs=512 seek=2048 conv=notrunc status=none"
      " && mkfs.fat -F 16 -s 1 --offset 18432 disk.img 8192 >/dev/null"
      " && printf '\\003' | dd of=disk.img bs=1 seek=$((18432 * 512 + 13)) conv=notrunc status=none");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  ExpectOneLineNaming(dir, {"--drive", "A:=disk.img", "A:*.*"}, "disk.img",
                      "disk.img: partition 2: not a FAT file system (sectors per cluster is not a power of two)\n");
  const ProgramRun list = Morval(dir, {"--partitions", "disk.img"});
  EXPECT_NE(list.out.find("holds an ext4 file system"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("06 FAT16  not a FAT file system (sectors per cluster is not a power of two)"),
            std::string::npos)
      << list.out;
}

}  // namespace
}  // namespace morval::test
