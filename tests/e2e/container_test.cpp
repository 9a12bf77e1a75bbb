// Virtual machines' disks as qemu-img makes them, and disks that qemu-nbd and nbdkit
// serve: every container lists, finds and shows its partitions as its raw disk does; a
// change made in the container is, converted back to raw, the very change made on the
// raw disk, and qemu-img check finds the container clean. Containers QEMU only reads, a
// damaged one, a missing qemu-nbd, read-only exports and a server that goes away mid-run
// each end with a status and a reason. Skipped where qemu-nbd is not installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "platform/disk/nbd_device.h"
#include "support/bounded_run.h"
#include "support/fat_test_env.h"
#include "support/run_checks.h"
#include "support/tmux_session.h"

namespace morval::test {
namespace {

constexpr std::uint64_t kFirstPartitionOffset = 2048 * 512;

std::string Sh(const ScratchDir& dir, const std::string& script) {
  const ToolRun r = RunTool("cd " + ShellQuote(dir.path()) + " && " + script);
  EXPECT_EQ(r.exit_code, 0) << script << "\n" << r.output;
  return r.output;
}

#define SKIP_WITHOUT_QEMU_NBD()                                                       \
  do {                                                                                \
    std::string missing;                                                              \
    if (!disk::ContainersCanBeOpened(missing)) GTEST_SKIP() << missing;               \
    if (RunTool("command -v qemu-img").exit_code != 0) GTEST_SKIP() << "no qemu-img"; \
  } while (0)

// raw.img: an MBR disk of 24 MiB, 1 FAT16 "FIRST" with files and a folder, 2 FAT12 "SECOND".
void MakeRawDisk(const ScratchDir& dir) {
  const std::string at = "-i raw.img@@" + std::to_string(kFirstPartitionOffset) + " ";
  Sh(dir,
     "truncate -s 24M raw.img && printf 'label: dos\\nstart=2048, size=32768, type=6\\n"
     "start=34816, size=8192, type=1\\n' | sfdisk -q raw.img"
     " && mkfs.fat -F 16 -s 1 -n FIRST -i 1 --offset 2048 raw.img 16384"
     " && mkfs.fat -F 12 -n SECOND -i 2 --offset 34816 raw.img 4096"
     " && echo one > one.txt && mcopy " +
         at + "one.txt ::ONE.TXT && mmd " + at + "::SUB && mcopy " + at + "one.txt ::SUB/TWO.TXT && mcopy " + at +
         "one.txt ::SUB/NOTE.DOC && mattrib " + at + "-a ::ONE.TXT");
}

// The first partition of a disk image, as mtools names it.
std::string InFirstPartition(const ScratchDir& dir, const std::string& image) {
  return dir.Path(image) + "@@" + std::to_string(kFirstPartitionOffset);
}

ProgramRun Morval(const ScratchDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), MORVAL_BINARY);
  return RunBounded(args, {.cwd = dir.path()});
}

// Standard output of a run with the image's name taken out (--partitions names it).
std::string OutputOf(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& name) {
  const ProgramRun run = Morval(dir, args);
  EXPECT_EQ(run.exit_code, 0) << run.Describe();
  EXPECT_EQ(run.err, "") << name;
  std::string out = run.out;
  for (std::size_t at; (at = out.find(name)) != std::string::npos;) out.replace(at, name.size(), "DISK");
  return out;
}

struct Kind {
  const char* what;
  const char* file;
  const char* format;            // qemu-img's -f: a fixed VHD is not told from a raw disk by its start
  const char* make;              // run in the scratch folder, from raw.img (or base.qcow2)
  bool checkable;                // qemu-img check knows the format
  bool whole_cylinders = false;  // a VHD's disk is rounded up to whole cylinders
};

std::string AfterFirstLine(const std::string& text) { return text.substr(text.find('\n') + 1); }

constexpr Kind kKinds[] = {
    {"qcow2", "disk.qcow2", "qcow2", "qemu-img convert -O qcow2 raw.img disk.qcow2", true},
    {"qcow2 over a backing file", "over.qcow2", "qcow2",
     "qemu-img convert -O qcow2 raw.img base.qcow2 && qemu-img create -q -f qcow2 -b base.qcow2 -F qcow2 over.qcow2",
     true},
    {"qcow2, compressed", "packed.qcow2", "qcow2", "qemu-img convert -c -O qcow2 raw.img packed.qcow2", true},
    {"VHD, dynamic", "disk.vhd", "vpc", "qemu-img convert -O vpc raw.img disk.vhd", false, true},
    {"VHD, fixed", "fixed.vhd", "vpc", "qemu-img convert -O vpc -o subformat=fixed raw.img fixed.vhd", false, true},
    {"VHDX", "disk.vhdx", "vhdx", "qemu-img convert -O vhdx raw.img disk.vhdx", true},
    {"VDI", "disk.vdi", "vdi", "qemu-img convert -O vdi raw.img disk.vdi", true},
    {"VMDK, monolithic sparse", "disk.vmdk", "vmdk", "qemu-img convert -O vmdk raw.img disk.vmdk", true},
    {"VMDK, split in 2 GB extents", "split.vmdk", "vmdk",
     "qemu-img convert -O vmdk -o subformat=twoGbMaxExtentSparse raw.img split.vmdk", true},
    {"VMDK, descriptor and flat extent", "flat.vmdk", "vmdk",
     "qemu-img convert -O vmdk -o subformat=monolithicFlat raw.img flat.vmdk", true},
};

TEST(ContainerDisks, EveryKindListsFindsAndChangesAsItsRawDiskDoes) {
  SKIP_WITHOUT_QEMU_NBD();
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.what);
    ScratchDir dir;
    MakeRawDisk(dir);
    Sh(dir, k.make);
    const std::string raw = "raw.img", box = k.file;
    auto on = [](const std::string& image, std::vector<std::string> params) {
      params.insert(params.begin(), {"--drive", "A:=" + image});
      return params;
    };
    for (const std::vector<std::string>& params :
         {std::vector<std::string>{"*.*"}, {"SUB\\*.*"}, {"*.*", "/F"}, {"*.DOC", "/F"}})
      EXPECT_EQ(OutputOf(dir, on(box, params), box), OutputOf(dir, on(raw, params), raw)) << params.front();
    const std::string box_table = OutputOf(dir, {"--partitions", box}, box);
    const std::string raw_table = OutputOf(dir, {"--partitions", raw}, raw);
    if (k.whole_cylinders) {
      EXPECT_EQ(AfterFirstLine(box_table), AfterFirstLine(raw_table));
    } else {
      EXPECT_EQ(box_table, raw_table);
    }
    EXPECT_EQ(OutputOf(dir, {"--drive", "A:=" + box, "--partition", "A:=2", "*.*"}, box),
              OutputOf(dir, {"--drive", "A:=" + raw, "--partition", "A:=2", "*.*"}, raw));

    const std::string base_before = Sh(dir, "test ! -f base.qcow2 || md5sum base.qcow2");
    for (const std::string& image : {raw, box}) {
      const ProgramRun change = Morval(dir, {"--drive", "A:=" + image, "SUB\\*.*", "+R+H"});
      EXPECT_EQ(change.exit_code, 0) << change.Describe();
      EXPECT_EQ(change.err, "");
    }
    // The container, made raw again, holds the raw disk's bytes byte for byte (a VHD's
    // disk ends on a whole cylinder: the bytes past the raw disk's end are zeros).
    Sh(dir, std::string("qemu-img convert -f ") + k.format + " -O raw " + box + " back.img");
    const std::string size = Sh(dir, "stat -c %s raw.img | tr -d '\\n'");
    EXPECT_EQ(RunTool("cd " + ShellQuote(dir.path()) + " && cmp -l -n " + size + " raw.img back.img").output, "");
    EXPECT_EQ(Sh(dir, "tail -c +$(( $(stat -c %s raw.img) + 1 )) back.img | tr -d '\\0' | wc -c"), "0\n");
    EXPECT_EQ(MattribLetters(InFirstPartition(dir, "back.img"), "SUB\\TWO.TXT"), "RHA");
    if (k.checkable) {
      EXPECT_EQ(RunTool("cd " + ShellQuote(dir.path()) + " && qemu-img check -q " + box).exit_code, 0);
    }
    EXPECT_EQ(Sh(dir, "test ! -f base.qcow2 || md5sum base.qcow2"), base_before) << "the backing file was written";
  }
}

// A modification run over a folder of 3,000 entries (96 KB of directory, read and
// written through the container's read windows) leaves the container, made raw again,
// with the raw disk's bytes after the same run, and fsck.fat finds it clean.
TEST(ContainerDisks, AModificationRunOnAContainerLeavesTheRawRunsBytes) {
  SKIP_WITHOUT_QEMU_NBD();
  struct Box {
    const char* file;
    const char* format;
    const char* make;
  } boxes[] = {
      {"disk.qcow2", "qcow2", "qemu-img convert -O qcow2 raw.img disk.qcow2"},
      {"disk.vhd", "vpc", "qemu-img convert -O vpc -o subformat=dynamic,force_size=on raw.img disk.vhd"},
  };
  for (const Box& b : boxes) {
    SCOPED_TRACE(b.file);
    ScratchDir dir;
    Sh(dir,
       "mkdir -p t/SUB && for i in $(seq 1 3000); do echo $i > t/F$i.TXT; done && for i in $(seq 1 50); do : > "
       "t/SUB/E$i.DAT; done && truncate -s 64M raw.img && mkfs.fat -F 32 -n BOX raw.img >/dev/null"
       " && MTOOLS_NO_VFAT=1 mcopy -s -i raw.img t/* :: && mattrib -i raw.img -a '::*' '::SUB/*'");
    Sh(dir, b.make);
    for (const std::string& image : {std::string("raw.img"), std::string(b.file)}) {
      for (const std::vector<std::string>& change : {std::vector<std::string>{"*.*", "+A"}, {"SUB\\*.*", "+R+H"}}) {
        std::vector<std::string> args = {"--drive", "A:=" + image};
        args.insert(args.end(), change.begin(), change.end());
        const ProgramRun run = Morval(dir, args);
        EXPECT_EQ(run.exit_code, 0) << image << " " << change.front() << "\n" << run.Describe();
        EXPECT_EQ(run.err, "");
      }
    }
    Sh(dir, std::string("qemu-img convert -f ") + b.format + " -O raw " + b.file + " back.img");
    EXPECT_EQ(RunTool("cd " + ShellQuote(dir.path()) + " && cmp raw.img back.img").output, "");
    const ToolRun fsck = RunTool("fsck.fat -n " + ShellQuote(dir.Path("back.img")));
    EXPECT_EQ(fsck.exit_code, 0) << fsck.output;
    EXPECT_EQ(MattribLetters(dir.Path("back.img"), "F2999.TXT"), "A");
    EXPECT_EQ(MattribLetters(dir.Path("back.img"), "SUB\\E50.DAT"), "RH");
  }
}

// What QEMU will not write is a write-protected disk (150), said on standard error, and
// the container keeps its bytes; a read-only backing file is no reason: the change goes
// into the overlay.
TEST(ContainerDisks, AContainerQemuOnlyReadsIsWriteProtected) {
  SKIP_WITHOUT_QEMU_NBD();
  struct Case {
    const char* what;
    const char* make;
    const char* file;
    int status;
    const char* said;  // the line before the failure's, "" for none
  } cases[] = {
      {"a container whose mode has no write bit", "qemu-img convert -O qcow2 raw.img ro.qcow2 && chmod 444 ro.qcow2",
       "ro.qcow2", 150, ""},
      {"a stream-optimised VMDK", "qemu-img convert -O vmdk -o subformat=streamOptimized raw.img stream.vmdk",
       "stream.vmdk", 150,
       "morval: stream.vmdk: opened read-only: its grains are compressed (a stream-optimised VMDK), and QEMU cannot "
       "rewrite them\n"},
      {"an overlay on a read-only backing file",
       "cp raw.img base.img && chmod 444 base.img && qemu-img create -q -f qcow2 -b base.img -F raw over.qcow2",
       "over.qcow2", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    MakeRawDisk(dir);
    Sh(dir, c.make);
    const std::vector<std::uint8_t> before = ReadFileBytes(dir.Path(c.file));
    const ProgramRun change = Morval(dir, {"--drive", std::string("A:=") + c.file, "*.*", "+R"});
    EXPECT_EQ(change.exit_code, c.status) << change.Describe();
    if (c.status == 0) continue;
    EXPECT_EQ(change.err, std::string(c.said) + "morval: A:\\ONE.TXT: disk is write-protected\n");
    EXPECT_TRUE(before == ReadFileBytes(dir.Path(c.file)));
    // Reading is not writing.
    EXPECT_EQ(Morval(dir, {"--drive", std::string("A:=") + c.file, "*.*"}).exit_code, 0);
  }
}

// A damaged container is refused with the reason, and no byte of it changes.
TEST(ContainerDisks, ADamagedContainerIsRefusedWithItsReasonAndNotWritten) {
  SKIP_WITHOUT_QEMU_NBD();
  // The block table's first entry points far past the file's end.
  const std::string bad_block_table =
      "qemu-img convert -O vpc raw.img bat.vhd && python3 -c \"import struct\n"
      "f = open('bat.vhd', 'r+b'); f.seek(512 + 16); at = struct.unpack('>Q', f.read(8))[0]\n"
      "f.seek(at); f.write(struct.pack('>I', 0x00fffff0))\"";
  struct Case {
    const char* what;
    const char* make;
    const char* file;
    const char* reason;
  } cases[] = {
      {"a qcow2 cut inside its header", "qemu-img convert -O qcow2 raw.img cut.qcow2 && truncate -s 100 cut.qcow2",
       "cut.qcow2", "cut.qcow2: qemu-nbd cannot open a qcow2 container: qcow2 header too short"},
      {"a qcow2 cut short of its clusters",
       "qemu-img convert -O qcow2 raw.img short.qcow2 && truncate -s 200000 short.qcow2", "short.qcow2",
       "(the disk in a qcow2 container; qemu-img check tells whether the container is damaged)"},
      {"a VHD whose block table points past the file", bad_block_table.c_str(), "bat.vhd",
       "bat.vhd: qemu-nbd cannot open a VHD container: block-vpc: free_data_block_offset points after the end of "
       "file. The image has been truncated."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    MakeRawDisk(dir);
    Sh(dir, c.make);
    const std::vector<std::uint8_t> before = ReadFileBytes(dir.Path(c.file));
    const ProgramRun change = Morval(dir, {"--drive", std::string("A:=") + c.file, "*.*", "+R"});
    EXPECT_TRUE(RefusedTheMount(change));
    EXPECT_NE(change.err.find(c.reason), std::string::npos) << change.err;
    EXPECT_EQ(std::count(change.err.begin(), change.err.end(), '\n'), 1) << change.err;
    EXPECT_TRUE(before == ReadFileBytes(dir.Path(c.file)));
  }
}

// Without qemu-nbd a container is refused in one line that names the package; a raw
// image needs nothing more, and a fixed VHD is read as its raw disk without the footer.
TEST(ContainerDisks, WithoutQemuNbdAContainerIsRefusedAndAFixedVhdIsItsRawDisk) {
  SKIP_WITHOUT_QEMU_NBD();
  ScratchDir dir;
  MakeRawDisk(dir);
  Sh(dir,
     "qemu-img convert -O qcow2 raw.img disk.qcow2 && qemu-img convert -O vpc -o subformat=fixed raw.img fixed.vhd"
     " && mkdir bin && ln -s $(command -v mcopy) bin/mcopy");
  auto without = [&](const std::string& image, const std::string& change) {
    std::vector<std::string> argv = {"/usr/bin/env", "PATH=" + dir.Path("bin"), MORVAL_BINARY, "--drive", "A:=" + image,
                                     "*.*"};
    if (!change.empty()) argv.push_back(change);
    return RunBounded(argv, {.cwd = dir.path()});
  };
  const ProgramRun refused = without("disk.qcow2", "");
  EXPECT_TRUE(RefusedTheMount(refused));
  EXPECT_EQ(refused.err,
            "morval: drive A: disk.qcow2: a qcow2 container, and qemu-nbd is not installed (Debian package "
            "qemu-utils)\n");
  EXPECT_EQ(without("raw.img", "").exit_code, 0);

  // A footer with no disk before it (511 bytes, as the oldest footers are) is no VHD:
  // the file is an image too small to hold anything.
  Sh(dir, "python3 -c \"b = bytearray(511); b[0:8] = b'conectix'; b[63] = 2; open('tiny.vhd', 'wb').write(b)\"");
  const ProgramRun tiny = without("tiny.vhd", "");
  EXPECT_TRUE(RefusedTheMount(tiny));
  EXPECT_EQ(tiny.err,
            "morval: drive A: tiny.vhd: the image is too small (511 bytes) to hold a partition table or a file "
            "system\n");

  const std::string footer_before = Sh(dir, "tail -c 512 fixed.vhd | md5sum");
  const ProgramRun listing = without("fixed.vhd", "");
  EXPECT_EQ(listing.exit_code, 0) << listing.Describe();
  EXPECT_NE(listing.out.find("ONE.TXT"), std::string::npos);
  const ProgramRun change = without("fixed.vhd", "+S");
  EXPECT_EQ(change.exit_code, 0) << change.Describe();
  EXPECT_EQ(Sh(dir, "tail -c 512 fixed.vhd | md5sum"), footer_before);
  EXPECT_EQ(MattribLetters(InFirstPartition(dir, "fixed.vhd"), "ONE.TXT"), "S");

  // A fixed VHD whose footer is the oldest writers' 511 bytes: the whole disk before
  // it, its last byte too.
  Sh(dir, "head -c $(( $(stat -c %s fixed.vhd) - 512 )) fixed.vhd > old.vhd && tail -c 512 fixed.vhd | head -c 511 >> old.vhd");
  const auto disk_line = [&](const std::string& image) {
    const std::vector<std::string> argv = {"/usr/bin/env", "PATH=" + dir.Path("bin"), MORVAL_BINARY, "--partitions", image};
    const ProgramRun run = RunBounded(argv, {.cwd = dir.path()});
    EXPECT_EQ(run.exit_code, 0) << run.Describe();
    return run.out.substr(run.out.find(':'), run.out.find('\n') - run.out.find(':'));
  };
  EXPECT_EQ(disk_line("old.vhd"), disk_line("fixed.vhd"));
}

// The browser on a container reads it shared, as on a raw image: a listing and a find
// run beside it, a modification run is refused naming the browser; once the browser has
// ended, the change goes through.
TEST(ContainerDisks, ABrowserSharesItsContainerWithReadersAndNotWithAWriter) {
  SKIP_WITHOUT_QEMU_NBD();
  ScratchDir dir;
  MakeRawDisk(dir);
  Sh(dir, "qemu-img convert -O qcow2 raw.img disk.qcow2");
  const std::string box = dir.Path("disk.qcow2");
  TmuxSession browser({MORVAL_BINARY, "--drive", "A:=" + box});
  ASSERT_TRUE(browser.WaitForText("F8: Filefind")) << browser.Capture();
  EXPECT_TRUE(browser.WaitForText("ONE.TXT")) << browser.Capture();
  const ProgramRun listing = RunBounded(MorvalOn(box, {"*.*"}));
  EXPECT_EQ(listing.exit_code, 0) << listing.Describe();
  const ProgramRun find = RunBounded(MorvalOn(box, {"*.*", "/F"}));
  EXPECT_EQ(find.exit_code, 0) << find.Describe();
  const ProgramRun change = RunBounded(MorvalOn(box, {"*.*", "+R"}));
  EXPECT_TRUE(RefusedTheMount(change));
  EXPECT_TRUE(std::regex_search(change.err, std::regex("in use by another program \\(pid [0-9]+, morval\\)")))
      << change.err;
  browser.SendKeys({"F4"});
  EXPECT_EQ(browser.WaitForExit(), 0);
  EXPECT_EQ(RunBounded(MorvalOn(box, {"*.*", "+R"})).exit_code, 0);
  Sh(dir, "qemu-img convert -O raw disk.qcow2 back.img");
  EXPECT_EQ(MattribLetters(InFirstPartition(dir, "back.img"), "ONE.TXT"), "R");
}

// A program that keeps its container open as a running virtual machine would: MORVAL is
// refused and names why.
TEST(ContainerDisks, AContainerAVirtualMachineHoldsIsInUse) {
  SKIP_WITHOUT_QEMU_NBD();
  ScratchDir dir;
  MakeRawDisk(dir);
  Sh(dir, "qemu-img convert -O qcow2 raw.img vm.qcow2");
  const std::string socket = dir.Path("vm.sock");
  RunningProgram vm(
      {Sh(dir, "command -v qemu-nbd | tr -d '\\n'"), "-t", "-k", socket, "-f", "qcow2", dir.Path("vm.qcow2")});
  for (int i = 0; i < 500 && ::access(socket.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::vector<std::uint8_t> before = ReadFileBytes(dir.Path("vm.qcow2"));
  for (const std::vector<std::string>& params : {std::vector<std::string>{"*.*", "+R"}, {"*.*"}}) {
    std::vector<std::string> args = {"--drive", "A:=vm.qcow2"};
    args.insert(args.end(), params.begin(), params.end());
    const ProgramRun run = Morval(dir, args);
    EXPECT_TRUE(RefusedTheMount(run));
    EXPECT_NE(run.err.find("vm.qcow2: image is in use by another program (Failed to get "), std::string::npos)
        << run.err;
  }
  EXPECT_TRUE(before == ReadFileBytes(dir.Path("vm.qcow2")));
}

// A disk qemu-nbd serves on a Unix socket: listed, changed and searched; served
// read-only, every change is 150 and the disk keeps its bytes.
TEST(NbdExports, AServedDiskIsListedChangedAndSearchedAndAReadOnlyOneIsWriteProtected) {
  SKIP_WITHOUT_QEMU_NBD();
  ScratchDir dir;
  MakeRawDisk(dir);
  const std::string qemu_nbd = Sh(dir, "command -v qemu-nbd | tr -d '\\n'");
  const std::string socket = dir.Path("nbd.sock");
  const std::string uri = "nbd+unix:///?socket=" + socket;
  auto serve = [&](bool read_only) {
    std::vector<std::string> argv = {qemu_nbd, "-t", "-k", socket, "-f", "raw", dir.Path("raw.img")};
    if (read_only) argv.push_back("-r");
    auto server = std::make_unique<RunningProgram>(argv);
    for (int i = 0; i < 500 && ::access(socket.c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return server;
  };
  {
    auto server = serve(true);
    const std::vector<std::uint8_t> before = ReadFileBytes(dir.Path("raw.img"));
    const ProgramRun listing = Morval(dir, {"--drive", "A:=" + uri, "*.*"});
    EXPECT_EQ(listing.exit_code, 0) << listing.Describe();
    EXPECT_NE(listing.out.find("ONE.TXT"), std::string::npos);
    const ProgramRun change = Morval(dir, {"--drive", "A:=" + uri, "*.*", "+H"});
    EXPECT_EQ(change.exit_code, 150) << change.Describe();
    EXPECT_EQ(change.err, "morval: " + uri +
                              ": the server exports it read-only\nmorval: A:\\ONE.TXT: disk is "
                              "write-protected\n");
    EXPECT_TRUE(before == ReadFileBytes(dir.Path("raw.img")));
    server->Signal(SIGTERM);
    (void)server->Wait();
    ::unlink(socket.c_str());
  }
  auto server = serve(false);
  const ProgramRun change = Morval(dir, {"--drive", "A:=" + uri, "SUB\\*.*", "+H"});
  EXPECT_EQ(change.exit_code, 0) << change.Describe();
  const ProgramRun find = Morval(dir, {"--drive", "A:=" + uri, "*.*", "/F"});
  EXPECT_EQ(find.exit_code, 0) << find.Describe();
  EXPECT_NE(find.out.find("Total of 4 files found"), std::string::npos) << find.out;
  EXPECT_EQ(OutputOf(dir, {"--partitions", uri}, uri), OutputOf(dir, {"--partitions", "raw.img"}, "raw.img"));
  server->Signal(SIGTERM);
  (void)server->Wait();
  EXPECT_EQ(MattribLetters(InFirstPartition(dir, "raw.img"), "SUB\\TWO.TXT"), "HA");
}

// A server that wants TLS (nbdkit with a pre-shared key): the nbds URI with the key
// file lists the disk; the plain URI is refused with libnbd's reason.
TEST(NbdExports, AServerThatWantsTlsIsReadThroughAnNbdsUriWithItsKey) {
  SKIP_WITHOUT_QEMU_NBD();
  if (RunTool("command -v nbdkit").exit_code != 0) GTEST_SKIP() << "nbdkit is not installed";
  ScratchDir dir;
  MakeRawDisk(dir);
  Sh(dir, "echo alice:$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \\n') > keys.psk && chmod 600 keys.psk");
  const std::string socket = dir.Path("tls.sock");
  RunningProgram server({Sh(dir, "command -v nbdkit | tr -d '\\n'"), "-f", "-U", socket, "--tls=require",
                         "--tls-psk=" + dir.Path("keys.psk"), "file", dir.Path("raw.img")});
  for (int i = 0; i < 500 && ::access(socket.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const ProgramRun listing = Morval(
      dir, {"--drive", "A:=nbds+unix://alice@/?socket=" + socket + "&tls-psk-file=" + dir.Path("keys.psk"), "*.*"});
  EXPECT_EQ(listing.exit_code, 0) << listing.Describe();
  EXPECT_NE(listing.out.find("ONE.TXT"), std::string::npos) << listing.out;
  const ProgramRun plain = Morval(dir, {"--drive", "A:=nbd+unix:///?socket=" + socket, "*.*"});
  EXPECT_TRUE(RefusedTheMount(plain));
  EXPECT_NE(plain.err.find("server requires TLS"), std::string::npos) << plain.err;
}

// The server goes away in mid-find: each folder lies 600 KB from the last, so that the
// find reads each on its own; nbdkit's delay filter makes every read slow and its log
// filter tells when the find has begun (the mount takes a dozen reads). The find stops
// with 152 and says why, at once.
TEST(NbdExports, AServerKilledInMidFindEndsTheRunWithStatusAndMessage) {
  SKIP_WITHOUT_QEMU_NBD();
  if (RunTool("command -v nbdkit").exit_code != 0) GTEST_SKIP() << "nbdkit is not installed";
  ScratchDir dir;
  MakeRawDisk(dir);
  const std::string at = "-i raw.img@@" + std::to_string(kFirstPartitionOffset) + " ";
  Sh(dir, "head -c 600000 /dev/zero > big && for i in $(seq 1 20); do mmd " + at + "::D$i && mcopy " + at +
              "big ::D$i/BIG.DAT; done");
  // Killed, the server is gone at once; ended, it first answers what is in flight with
  // ESHUTDOWN.
  for (const int sig : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(sig == SIGKILL ? "killed" : "ended");
    const std::string socket = dir.Path("slow.sock"), log = dir.Path("requests.log");
    ::unlink(socket.c_str());
    ::unlink(log.c_str());
    RunningProgram server({Sh(dir, "command -v nbdkit | tr -d '\\n'"), "-f", "-U", socket, "--filter=log",
                           "--filter=delay", "file", dir.Path("raw.img"), "logfile=" + log, "rdelay=100ms"});
    for (int i = 0; i < 500 && ::access(socket.c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string uri = "nbd+unix:///?socket=" + socket;
    auto reads = [&] { return std::stoi(Sh(dir, "grep -c ' Read ' requests.log || true")); };
    RunningProgram find({MORVAL_BINARY, "--drive", "A:=" + uri, "*.*", "/F"});
    for (int i = 0; i < 1000 && reads() < 16; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server.Signal(sig);
    const ProgramRun run = find.Wait();
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 152) << run.Describe();
    EXPECT_NE(run.err.find("morval: " + uri + ": the NBD server stopped answering: "), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;  // that, and the find's own
    EXPECT_EQ(run.out.find("Total of"), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace morval::test
