// Containers told by their signatures, and the locks and time limits of the disks QEMU
// serves: a writer has a container alone, readers share it, the browser takes it alone
// only for a change; a server that stops answering is a drive that is not ready, in
// bounded time. The parts that serve need qemu-nbd and nbdkit (scripts/setup-deps).
#include "platform/disk/container.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/disk/nbd_device.h"
#include "platform/fat/fat_volume.h"
#include "support/bounded_run.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"

namespace morval::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes WithText(Bytes bytes, std::size_t at, std::string_view text) {
  if (bytes.size() < at + text.size()) bytes.resize(at + text.size());
  std::memcpy(bytes.data() + at, text.data(), text.size());
  return bytes;
}

Bytes Sector() { return Bytes(512, 0); }

Bytes VhdFooter(std::uint8_t disk_type, std::size_t size = 512) {
  Bytes footer = WithText(Bytes(size, 0), 0, "conectix");
  footer[63] = disk_type;  // 60: big-endian 32 bits
  return footer;
}

TEST(Containers, EachIsToldByItsSignatureAndAnyOtherImageIsNone) {
  Bytes fat = WithText(Sector(), 0, "\xeb\x3c\x90MSDOS5.0");
  fat[510] = 0x55;
  fat[511] = 0xaa;
  Bytes qcow1 = WithText(Sector(), 0, std::string_view("QFI\xfb\0\0\0\x01", 8));
  Bytes qcow2 = WithText(Sector(), 0, std::string_view("QFI\xfb\0\0\0\x03", 8));
  Bytes sparse_vmdk = WithText(Sector(), 0, "KDMV");
  Bytes stream_vmdk = sparse_vmdk;
  stream_vmdk[77] = 1;  // deflate
  struct Case {
    const char* what;
    Bytes head, tail;
    const char* format;  // nullptr: no container
    bool fixed_vhd = false;
    bool read_only = false;
  } cases[] = {
      {"a FAT boot sector", fat, Sector(), nullptr},
      {"an empty file", {}, {}, nullptr},
      {"zeros", Sector(), Sector(), nullptr},
      {"qcow2", qcow2, Sector(), "qcow2"},
      {"the old qcow", qcow1, Sector(), "qcow"},
      {"qcow2's magic alone, cut short", WithText({}, 0, "QFI\xfb"), {}, nullptr},
      {"a fixed VHD: raw disk, then the footer", fat, VhdFooter(2), "vpc", true},
      {"a dynamic VHD", VhdFooter(3), VhdFooter(3), "vpc"},
      {"a differencing VHD", VhdFooter(4), VhdFooter(4), "vpc"},
      {"a dynamic VHD whose last footer was lost", VhdFooter(3), Sector(), "vpc"},
      {"an old VHD with a 511-byte footer", fat, VhdFooter(2, 511), "vpc", true},
      {"'conectix' elsewhere in the last sector", fat, WithText(Sector(), 8, "conectix"), nullptr},
      {"VHDX", WithText(Sector(), 0, "vhdxfile"), Sector(), "vhdx"},
      {"VDI", WithText(WithText(Sector(), 0, "<<< Oracle VM VirtualBox Disk Image >>>\n"), 64, "\x7f\x10\xda\xbe"),
       Sector(), "vdi"},
      {"VDI's signature at the wrong place", WithText(Sector(), 0, "\x7f\x10\xda\xbe"), Sector(), nullptr},
      {"a sparse VMDK", sparse_vmdk, Sector(), "vmdk"},
      {"a stream-optimised VMDK", stream_vmdk, Sector(), "vmdk", false, true},
      {"an ESX sparse VMDK", WithText(Sector(), 0, "COWD"), Sector(), "vmdk"},
      {"a VMDK descriptor file", WithText({}, 0, "# Disk DescriptorFile\nversion=1\n"), {}, "vmdk"},
  };
  for (const Case& c : cases) {
    std::optional<disk::Container> found = disk::RecogniseContainer(c.head, c.tail);
    if (c.format == nullptr) {
      EXPECT_FALSE(found.has_value()) << c.what << ": " << found->format;
      continue;
    }
    ASSERT_TRUE(found.has_value()) << c.what;
    EXPECT_EQ(found->format, c.format) << c.what;
    EXPECT_EQ(found->fixed_vhd, c.fixed_vhd) << c.what;
    EXPECT_EQ(!found->read_only_because.empty(), c.read_only) << c.what;
    EXPECT_TRUE(found->name.starts_with("a ")) << c.what << ": " << found->name;
  }
}

// The whole device is probed at its two ends, as a file would be.
TEST(Containers, ADeviceIsProbedAtItsFirstAndLastBytes) {
  Bytes disk(64 * 1024, 0);
  const Bytes footer = VhdFooter(2);
  std::copy(footer.begin(), footer.end(), disk.end() - 512);
  auto device = disk::MakeMemoryDevice(disk, disk::DeviceAccess::kReadOnly);
  std::optional<disk::Container> found = disk::RecogniseContainer(*device);
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(found->fixed_vhd);
  auto tiny = disk::MakeMemoryDevice(Bytes{'Q', 'F'}, disk::DeviceAccess::kReadOnly);
  EXPECT_FALSE(disk::RecogniseContainer(*tiny).has_value());
}

TEST(Containers, OnlyTheNbdSchemesAreUris) {
  for (const char* uri :
       {"nbd://host/export", "nbds://host/", "nbd+unix:///?socket=/s", "nbds+unix:///e?socket=/s", "nbd+vsock://2/"})
    EXPECT_TRUE(disk::IsNbdUri(uri)) << uri;
  for (const char* path : {"disk.img", "/srv/nbd/disk.img", "nbd:/x", "nbd", "NBD://host/", "./nbd://x", "http://x/"})
    EXPECT_FALSE(disk::IsNbdUri(path)) << path;
}

// Skips the test unless containers can be opened here, naming what is missing.
#define SKIP_WITHOUT_QEMU_NBD()                                                       \
  do {                                                                                \
    std::string missing;                                                              \
    if (!disk::ContainersCanBeOpened(missing)) GTEST_SKIP() << missing;               \
    if (RunTool("command -v qemu-img").exit_code != 0) GTEST_SKIP() << "no qemu-img"; \
  } while (0)

std::string MakeQcow2(const ScratchDir& dir, const std::string& name = "disk.qcow2") {
  const std::string raw = dir.Path("disk.img");
  FatImageBuilder b(12);
  b.File("A.TXT");
  b.WriteTo(raw);
  const std::string qcow2 = dir.Path(name);
  const ToolRun made = RunTool("qemu-img convert -O qcow2 " + ShellQuote(raw) + " " + ShellQuote(qcow2));
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return qcow2;
}

std::string AttributesIn(const ScratchDir& dir, const std::string& qcow2) {
  const std::string back = dir.Path("back.img");
  EXPECT_EQ(RunTool("qemu-img convert -O raw " + ShellQuote(qcow2) + " " + ShellQuote(back)).exit_code, 0);
  return MattribLetters(back, "A.TXT");
}

// As for a raw image: readers share a container, a writer has it alone.
TEST(Containers, AWriterHasAContainerAloneAndReadersShareIt) {
  SKIP_WITHOUT_QEMU_NBD();
  ScratchDir dir;
  const std::string qcow2 = MakeQcow2(dir);
  std::string why;
  Result<std::unique_ptr<Volume>> writer = fat::OpenFatImage(qcow2, {}, &why);
  ASSERT_TRUE(writer.ok()) << why;
  EXPECT_FALSE(fat::OpenFatImage(qcow2, {.read_only = true}, &why).ok());
  EXPECT_EQ(why.rfind("image is in use by another program", 0), 0u) << why;
  writer->reset();
  Result<std::unique_ptr<Volume>> reader = fat::OpenFatImage(qcow2, {.read_only = true}, &why);
  ASSERT_TRUE(reader.ok()) << why;
  EXPECT_TRUE(fat::OpenFatImage(qcow2, {.use = disk::ImageUse::kRead}).ok());
  EXPECT_FALSE(fat::OpenFatImage(qcow2, {}, &why).ok());
  reader->reset();
  EXPECT_TRUE(fat::OpenFatImage(qcow2, {}).ok());
}

// The browser's qemu-nbd reads; a change takes the container alone and writes through a
// qemu-nbd that writes, until Flush shares it again.
TEST(Containers, AChangeTakesASharedContainerAloneUntilItIsFlushed) {
  SKIP_WITHOUT_QEMU_NBD();
  ScratchDir dir;
  const std::string qcow2 = MakeQcow2(dir);
  std::string why;
  Result<std::unique_ptr<Volume>> browser = fat::OpenFatImage(qcow2, {.use = disk::ImageUse::kReadThenWrite}, &why);
  ASSERT_TRUE(browser.ok()) << why;
  {
    Result<std::unique_ptr<Volume>> other = fat::OpenFatImage(qcow2, {.use = disk::ImageUse::kRead}, &why);
    ASSERT_TRUE(other.ok()) << why;
    EXPECT_EQ((*browser)->SetAttributes({}, "A.TXT", 0x21), Status(DosError::kAccessDenied));
  }
  EXPECT_EQ(AttributesIn(dir, qcow2), "A");
  EXPECT_TRUE((*browser)->SetAttributes({}, "A.TXT", 0x21).ok());
  EXPECT_FALSE(fat::OpenFatImage(qcow2, {.use = disk::ImageUse::kRead}).ok());
  EXPECT_TRUE((*browser)->Flush().ok());
  EXPECT_TRUE(fat::OpenFatImage(qcow2, {.use = disk::ImageUse::kRead}).ok());
  EXPECT_EQ(AttributesIn(dir, qcow2), "RA");
  // After the change it reads again through a reader's qemu-nbd.
  EXPECT_EQ(ListDirectory(**browser, {}).Names(), std::vector<std::string>{"A.TXT"});
}

// A disk of bytes that differ from place to place (so that a read at the wrong offset
// shows), its size no multiple of the 512 KB a container's read window holds.
Bytes PatternDisk(std::size_t size) {
  Bytes bytes(size);
  std::uint32_t x = 12345;
  for (std::uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return bytes;
}

constexpr std::size_t kWindow = 512u << 10;
constexpr std::size_t kPatternSize = 5 * kWindow + 3 * 512;

// qemu-img's command that makes each kind from raw.img, keeping its size to the byte.
constexpr std::array<std::pair<const char*, const char*>, 2> kBoxes{{
    {"disk.qcow2", "qemu-img convert -f raw -O qcow2 raw.img disk.qcow2"},
    {"disk.vhd", "qemu-img convert -f raw -O vpc -o subformat=dynamic,force_size=on raw.img disk.vhd"},
}};

std::shared_ptr<disk::BlockDevice> OpenBox(const ScratchDir& dir, const std::string& file, disk::ImageUse use) {
  std::string why;
  Result<disk::OpenedImage> opened = disk::OpenImage(dir.Path(file), use, why);
  EXPECT_TRUE(opened.ok()) << why;
  return opened.ok() ? opened->device : nullptr;
}

std::string MakeBox(const ScratchDir& dir, const Bytes& raw, const char* make) {
  std::ofstream(dir.Path("raw.img"), std::ios::binary).write(reinterpret_cast<const char*>(raw.data()),
                                                             static_cast<std::streamsize>(raw.size()));
  const ToolRun made = RunTool("cd " + ShellQuote(dir.path()) + " && " + make);
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return made.output;
}

struct Range {
  std::uint64_t offset;
  std::size_t length;
};

// Reads of every length and place, in several orders, so that they find their windows
// kept, missing, half of them kept, or dropped to make room; and sweeps close enough
// for the windows to pay and far enough apart for reads to go straight to the disk.
TEST(ContainerReads, EveryReadIsTheRawDisksBytesAcrossWindowEdgesAndAtTheEnd) {
  SKIP_WITHOUT_QEMU_NBD();
  const Bytes raw = PatternDisk(kPatternSize);
  const std::uint64_t end = raw.size();
  const std::vector<Range> reads = {
      {0, 512},
      {kWindow - 100, 200},             // across the first edge
      {2 * kWindow - 4096, 8192},       // across the second
      {3 * kWindow - 1, 2},             // a byte on each side
      {100, kWindow},                   // a window's length over two windows
      {end - 512, 512},                 // the last sector, in the clipped last window
      {end - 300, 300},                 // up to the last byte
      {end - kWindow - 10, kWindow},    // into the clipped window
      {1000, kWindow + 1},              // longer than a window: straight to the disk
      {end - 3 * kWindow, 3 * kWindow}, // to the end, straight
      {4 * kWindow, 1},
  };
  struct Sweep {
    std::uint64_t stride;
    std::size_t length;
  };
  const Sweep sweeps[] = {{4096, 4096}, {3 * 512, 700}, {300 * 1024, 3000}, {700 * 1024, 512}, {kWindow, kWindow}};
  for (const auto& [file, make] : kBoxes) {
    SCOPED_TRACE(file);
    ScratchDir dir;
    MakeBox(dir, raw, make);
    std::shared_ptr<disk::BlockDevice> device = OpenBox(dir, file, disk::ImageUse::kRead);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->Size(), end);
    auto check = [&](const Range& r) {
      Bytes got(r.length, 0xee);
      ASSERT_TRUE(device->Read(r.offset, got).ok()) << r.offset << "+" << r.length;
      EXPECT_TRUE(std::equal(got.begin(), got.end(), raw.begin() + static_cast<std::ptrdiff_t>(r.offset)))
          << r.offset << "+" << r.length;
    };
    for (const Range& r : reads) check(r);
    for (auto r = reads.rbegin(); r != reads.rend(); ++r) check(*r);
    for (const Sweep& s : sweeps)
      for (std::uint64_t at = 0; at + s.length <= end; at += s.stride) check({at, s.length});
    // Past the end is damage, and does not stop the reads that follow.
    Bytes sector(512);
    EXPECT_EQ(device->Read(end - 256, sector), Status(DosError::kGeneralFailure));
    EXPECT_EQ(device->Read(end + kWindow, sector), Status(DosError::kGeneralFailure));
    check({end - 512, 512});
  }
}

// Writes of every size and place, each read back at once through windows kept from
// before; the container, made raw again, holds the raw disk with exactly those writes.
TEST(ContainerReads, AReadAfterAWriteSeesItAndTheContainerHoldsExactlyTheWrites) {
  SKIP_WITHOUT_QEMU_NBD();
  const Bytes raw = PatternDisk(kPatternSize);
  const std::uint64_t end = raw.size();
  struct Write {
    std::uint64_t offset;
    std::size_t length;
  };
  const Write writes[] = {
      {512, 512},                          // inside a kept window
      {kWindow - 1000, 2000},              // across an edge, both windows kept
      {2 * kWindow + 4096, kWindow + 8192},  // longer than a window, over three
      {end - 512, 512},                    // the last sector
      {3 * kWindow + 77, 1},               // in a window not kept
  };
  for (const auto& [file, make] : kBoxes) {
    SCOPED_TRACE(file);
    ScratchDir dir;
    MakeBox(dir, raw, make);
    Bytes expected = raw;
    {
      std::shared_ptr<disk::BlockDevice> device = OpenBox(dir, file, disk::ImageUse::kWrite);
      ASSERT_NE(device, nullptr);
      ASSERT_TRUE(device->Writable());
      Bytes all(end);
      for (std::uint64_t at = 0; at < 3 * kWindow; at += 4096)  // the first windows kept
        ASSERT_TRUE(device->Read(at, std::span(all).subspan(at, 4096)).ok());
      std::uint8_t mark = 1;
      for (const Write& w : writes) {
        const Bytes data(w.length, mark++);
        ASSERT_TRUE(device->Write(w.offset, data).ok()) << w.offset;
        std::copy(data.begin(), data.end(), expected.begin() + static_cast<std::ptrdiff_t>(w.offset));
        // The write and a window's worth around it, read back.
        const std::uint64_t from = w.offset > kWindow / 2 ? w.offset - kWindow / 2 : 0;
        const std::uint64_t to = std::min<std::uint64_t>(end, w.offset + w.length + kWindow / 2);
        for (std::uint64_t at = from; at < to; at += 1024) {
          const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(1024, to - at));
          Bytes got(length);
          ASSERT_TRUE(device->Read(at, got).ok()) << at;
          ASSERT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + static_cast<std::ptrdiff_t>(at)))
              << "after the write at " << w.offset << ", the read at " << at;
        }
      }
      ASSERT_TRUE(device->Sync().ok());
    }
    const ToolRun back = RunTool("cd " + ShellQuote(dir.path()) + " && qemu-img convert -O raw " + file + " back.img");
    ASSERT_EQ(back.exit_code, 0) << back.output;
    const Bytes held = ReadFileBytes(dir.Path("back.img"));
    ASSERT_EQ(held.size(), expected.size());
    EXPECT_TRUE(held == expected);
  }
}

// The browser's container: windows kept through its reader's qemu-nbd, a change through
// a writer's, then reads through a reader's again: each read sees the change.
TEST(ContainerReads, TheBrowsersReadsSeeItsChangeThroughEveryConnection) {
  SKIP_WITHOUT_QEMU_NBD();
  const Bytes raw = PatternDisk(kPatternSize);
  ScratchDir dir;
  MakeBox(dir, raw, kBoxes[0].second);
  std::shared_ptr<disk::BlockDevice> device = OpenBox(dir, kBoxes[0].first, disk::ImageUse::kReadThenWrite);
  ASSERT_NE(device, nullptr);
  Bytes got(4096);
  ASSERT_TRUE(device->Read(kWindow, got).ok());
  const Bytes change(600, 0x5a);
  ASSERT_TRUE(device->Write(kWindow + 1000, change).ok());
  Bytes expected(raw.begin() + static_cast<std::ptrdiff_t>(kWindow),
                 raw.begin() + static_cast<std::ptrdiff_t>(kWindow + 4096));
  std::copy(change.begin(), change.end(), expected.begin() + 1000);
  ASSERT_TRUE(device->Read(kWindow, got).ok());
  EXPECT_TRUE(got == expected) << "through the writer";
  ASSERT_TRUE(device->Sync().ok());
  ASSERT_TRUE(device->Read(kWindow, got).ok());
  EXPECT_TRUE(got == expected) << "through the reader again";
}

// A program started here that serves a disk on a Unix socket, ended with the test.
class Server {
 public:
  // The program found on PATH: the runner takes a path.
  static std::vector<std::string> OnPath(std::vector<std::string> argv) {
    const ToolRun where = RunTool("command -v " + ShellQuote(argv[0]));
    if (where.exit_code == 0) argv[0] = where.output.substr(0, where.output.find('\n'));
    return argv;
  }

  Server(std::vector<std::string> argv, const std::string& socket)
      : program_(OnPath(std::move(argv))), socket_(socket) {
    for (int i = 0; i < 500 && ::access(socket.c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  bool ready() const { return ::access(socket_.c_str(), F_OK) == 0; }
  void Signal(int sig) const { program_.Signal(sig); }
  // Stopped for good: SIGSTOP sent and the process seen stopped.
  void Stop() const {
    program_.Signal(SIGSTOP);
    const std::string stat = "/proc/" + std::to_string(program_.pid()) + "/stat";
    for (int i = 0; i < 500 && RunTool("cut -d' ' -f3 " + stat).output != "T\n"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string uri() const { return "nbd+unix:///?socket=" + socket_; }

 private:
  RunningProgram program_;
  std::string socket_;
};

// A container's qemu-nbd killed: the next read is a drive that is not ready, and so is
// every read after it, those of windows kept from before too.
TEST(ContainerReads, AfterItsQemuNbdIsGoneNoReadIsServedFromTheWindows) {
  SKIP_WITHOUT_QEMU_NBD();
  const Bytes raw = PatternDisk(kPatternSize);
  ScratchDir dir;
  MakeBox(dir, raw, kBoxes[0].second);
  std::shared_ptr<disk::BlockDevice> device = OpenBox(dir, kBoxes[0].first, disk::ImageUse::kRead);
  ASSERT_NE(device, nullptr);
  Bytes got(4096);
  ASSERT_TRUE(device->Read(0, got).ok());
  // The qemu-nbd this test's device started, by its id.
  const ToolRun child = RunTool("pgrep -P " + std::to_string(::getpid()) + " -x qemu-nbd");
  ASSERT_EQ(child.exit_code, 0) << child.output;
  ASSERT_EQ(std::count(child.output.begin(), child.output.end(), '\n'), 1) << child.output;
  ASSERT_EQ(::kill(std::stoi(child.output), SIGKILL), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(device->Read(3 * kWindow, got), Status(DosError::kDriveNotReady));
  EXPECT_EQ(device->Read(0, got), Status(DosError::kDriveNotReady));
  EXPECT_EQ(device->Read(100, got), Status(DosError::kDriveNotReady));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("qemu-nbd stopped answering"), std::string::npos) << said;
}

// A damaged container reads as the same container does when qemu-nbd serves it on a
// socket, where every read is a request of its own: the same bytes where they can be read,
// the same status where they cannot, though a window holds both kinds.
TEST(ContainerReads, ADamagedContainerFailsTheReadsItFailsWithoutWindows) {
  SKIP_WITHOUT_QEMU_NBD();
  const Bytes raw = PatternDisk(kPatternSize);
  // The L2 table's entries for the clusters (64 KB) named, moved off a cluster's start:
  // QEMU fails every read of them.
  auto misplace = [](const char* clusters) {
    return std::string(
               " && python3 -c \"import struct, sys\n"
               "f = open('disk.qcow2', 'r+b'); f.seek(40); l1 = struct.unpack('>Q', f.read(8))[0]\n"
               "f.seek(l1); l2 = struct.unpack('>Q', f.read(8))[0] & 0x00fffffffffffe00\n"
               "for c in [") +
           clusters +
           "]:\n"
           "  f.seek(l2 + 8 * c); e = struct.unpack('>Q', f.read(8))[0]; f.seek(l2 + 8 * c)\n"
           "  f.write(struct.pack('>Q', e | 0x200))\"";
  };
  const char* damaged[] = {"10", "0, 7", "9, 31, 32, 40"};
  for (const char* clusters : damaged) {
    SCOPED_TRACE(clusters);
    ScratchDir dir;
    MakeBox(dir, raw, (std::string(kBoxes[0].second) + misplace(clusters)).c_str());
    const std::string socket = dir.Path("nbd.sock");
    Server server({"qemu-nbd", "-r", "-f", "qcow2", "-k", socket, dir.Path("disk.qcow2")}, socket);
    ASSERT_TRUE(server.ready());
    std::vector<std::string> notes;
    std::string why;
    Result<std::shared_ptr<disk::BlockDevice>> served =
        disk::OpenNbdUri(server.uri(), disk::ImageUse::kRead, notes, why);
    ASSERT_TRUE(served.ok()) << why;
    std::shared_ptr<disk::BlockDevice> box = OpenBox(dir, "disk.qcow2", disk::ImageUse::kRead);
    ASSERT_NE(box, nullptr);
    int failed = 0, read = 0;
    testing::internal::CaptureStderr();
    for (std::uint64_t at = 0; at + 4096 <= raw.size(); at += 20 * 1024) {
      Bytes want(4096), got(4096);
      const Status expected = (*served)->Read(at, want);
      EXPECT_EQ(box->Read(at, got), expected) << at;
      if (expected.ok()) {
        EXPECT_TRUE(got == want) << at;
      }
      ++(expected.ok() ? read : failed);
    }
    (void)testing::internal::GetCapturedStderr();
    EXPECT_GT(failed, 0) << "the cut damaged nothing";
    EXPECT_GT(read, 0);
  }
}

// A server that stops answering in mid-run: the request waits no longer than its limit,
// says so once, and every later request fails at once.
TEST(NbdDisks, AServerThatStopsAnsweringIsADriveNotReadyInBoundedTime) {
  if (RunTool("command -v nbdkit").exit_code != 0) GTEST_SKIP() << "nbdkit is not installed";
  std::string missing;
  if (!disk::ContainersCanBeOpened(missing) && missing.find("libnbd") != std::string::npos) GTEST_SKIP() << missing;
  ScratchDir dir;
  const std::string raw = dir.Path("disk.img");
  FatImageBuilder(12).WriteTo(raw);
  const std::string socket = dir.Path("nbd.sock");
  Server server({"nbdkit", "-f", "-U", socket, "file", raw}, socket);
  ASSERT_TRUE(server.ready());
  std::vector<std::string> notes;
  std::string why;
  Result<std::shared_ptr<disk::BlockDevice>> device =
      disk::OpenNbdUri(server.uri(), disk::ImageUse::kRead, notes, why, 300);
  ASSERT_TRUE(device.ok()) << why;
  const Bytes bytes = ReadFileBytes(raw);
  EXPECT_EQ((*device)->Size(), bytes.size());
  EXPECT_FALSE((*device)->Writable());
  Bytes sector(512);
  ASSERT_TRUE((*device)->Read(0, sector).ok());
  EXPECT_TRUE(std::equal(sector.begin(), sector.end(), bytes.begin()));
  // A read past the end is damage, never asked of the server.
  EXPECT_EQ((*device)->Read(bytes.size() - 256, sector), Status(DosError::kGeneralFailure));

  server.Stop();
  testing::internal::CaptureStderr();
  EXPECT_EQ((*device)->Read(512, sector), Status(DosError::kDriveNotReady));
  EXPECT_EQ((*device)->Read(0, sector), Status(DosError::kDriveNotReady));
  const std::string said = testing::internal::GetCapturedStderr();
  server.Signal(SIGCONT);
  EXPECT_EQ(said, "morval: " + server.uri() + ": the NBD server did not answer within 300 ms\n");
}

TEST(NbdDisks, AServerThatIsNotThereIsRefusedWithLibnbdsWords) {
  std::string missing;
  if (!disk::ContainersCanBeOpened(missing) && missing.find("libnbd") != std::string::npos) GTEST_SKIP() << missing;
  ScratchDir dir;
  std::vector<std::string> notes;
  std::string why;
  const std::string uri = "nbd+unix:///?socket=" + dir.Path("nobody.sock");
  EXPECT_EQ(disk::OpenNbdUri(uri, disk::ImageUse::kRead, notes, why).status(), Status(DosError::kDriveNotReady));
  EXPECT_NE(why.find("No such file or directory"), std::string::npos) << why;
}

}  // namespace
}  // namespace morval::test
