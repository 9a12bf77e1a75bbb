// A change made for a found entry goes to that entry: names read from an image are data,
// never paths; twins are two entries; a slot another program has filled since the search
// is left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "cmdline/run_command_line.h"
#include "platform/console/stdout_output.h"
#include "platform/dos/disk_services.h"
#include "platform/dos/program_exit.h"
#include "platform/dos/runtime_error.h"
#include "platform/fat/fat_volume.h"
#include "platform/host/host_volume.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/host_folder.h"
#include "support/loop_device.h"
#include "support/program_fixture.h"

namespace morval::test {
namespace {

constexpr std::size_t kRootEntryBytes = 32;

// A root record with exactly these 11 name bytes.
std::array<std::uint8_t, 32> Record(const char (&eleven)[12], std::uint8_t attr = 0x20) {
  std::array<std::uint8_t, 32> r{};
  std::memcpy(r.data(), eleven, 11);
  r[11] = attr;
  return r;
}

// The attribute byte of the root record whose 11 name bytes are `eleven` (FAT12 root
// of the builder's floppy), or -1.
int AttrByteOf(const std::vector<std::uint8_t>& image, const std::string& eleven) {
  const std::size_t root = 512 * (1 + 2 * 9);  // boot sector, two FATs of 9 sectors
  for (std::size_t at = root; at < root + 224 * kRootEntryBytes; at += kRootEntryBytes) {
    if (std::memcmp(image.data() + at, eleven.data(), 11) == 0) return image[at + 11];
  }
  return -1;
}

struct BinaryRun {
  std::string out;
  int exit_code = -1;
};

BinaryRun RunIn(const std::string& cwd, const std::string& args) {
  const std::string out = cwd + "/../stdout.txt";
  const std::string command =
      "cd " + ShellQuote(cwd) + " && " + MORVAL_BINARY + " " + args + " </dev/null >" + ShellQuote(out) + " 2>/dev/null";
  const int status = std::system(command.c_str());
  const auto bytes = ReadFileBytes(out);
  return {std::string(bytes.begin(), bytes.end()), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode;
}

// `volume` as drive `letter`, made the current drive.
void MountCurrent(Dos& dos, char letter, Result<std::unique_ptr<Volume>> volume) {
  ASSERT_TRUE(volume.ok()) << volume.status().code();
  dos.Mount(letter, std::move(volume.value()));
  dos.SelectDrive(letter);
}

// Names that would be paths if read again: a drive prefix into the host's working
// directory, a way up out of it, a directory separator into a folder of the image; and
// twins that differ in case, which only a foreign writer stores.
TEST(FoundEntries, HostileNamesChangeTheirOwnEntriesAndNothingElse) {
  ScratchDir dir;
  const std::string work = dir.Path("work");
  std::filesystem::create_directory(work);
  WriteText(work + "/victim.txt", "v");
  WriteText(dir.Path("v.txt"), "v");
  const mode_t victim_mode = ModeOf(work + "/victim.txt"), up_mode = ModeOf(dir.Path("v.txt"));

  FatImageBuilder b(12);
  b.Raw("", Record("C:VICTIMTXT"));
  b.Raw("", Record("C:..\\V  TXT"));
  b.Raw("", Record("D\\C     TXT"));
  b.Dir("D");
  b.File("D\\C.TXT");
  b.Raw("", Record("A       TXT"));
  b.Raw("", Record("a       txt", 0x24));  // a twin of its own: system as well
  b.Raw("", Record("\x01*?|    TXT"));
  const std::string image = dir.Path("a.img");
  b.WriteTo(image);

  const BinaryRun run = RunIn(work, "--drive A:=" + ShellQuote(image) + " 'a:*.*' +R+H");
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("C:VICTIM.TXT    R/O,Hidden,& Attr\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("D\\C.TXT         R/O,Hidden,& Attr\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nA.TXT           R/O,Hidden,& Attr\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\na.txt           R/O,Sys,Hidden,& Attr\n"), std::string::npos) << run.out;

  const auto after = ReadFileBytes(image);
  for (const char* eleven : {"C:VICTIMTXT", "C:..\\V  TXT", "D\\C     TXT", "A       TXT", "\x01*?|    TXT"}) {
    EXPECT_EQ(AttrByteOf(after, eleven), 0x23) << eleven;
  }
  EXPECT_EQ(AttrByteOf(after, "a       txt"), 0x27);
  EXPECT_EQ(MattribLetters(image, "D\\C.TXT"), "A");  // the file in folder D is not the entry D\C.TXT
  EXPECT_EQ(ModeOf(work + "/victim.txt"), victim_mode);
  EXPECT_EQ(GetfattrDosAttrib(work + "/victim.txt"), "");
  EXPECT_EQ(ModeOf(dir.Path("v.txt")), up_mode);
  EXPECT_EQ(GetfattrDosAttrib(dir.Path("v.txt")), "");
}

// Another program (mtools takes no lock) deletes the file a search found and writes a
// new one into its slot: the change answers 2 and leaves the newcomer's byte alone, and
// the next search sees the image as it is now.
TEST(FoundEntries, ASlotFilledByAnotherProgramSinceTheSearchIsLeftAlone) {
  ScratchDir dir;
  const std::string image = dir.Path("a.img");
  MakeImageWithMtools(image, 12, {}, {{"A.TXT", "a"}, {"KEEP.TXT", "k"}});
  Dos dos;
  MountCurrent(dos, 'A', fat::OpenFatImage(image, {}));

  FindRecord found;
  dos.FindFirstEntry("A.TXT", AttrAnyEntry, found);
  ASSERT_EQ(dos.FindStatus, 0);
  RunTool("mdel -i " + ShellQuote(image) + " ::A.TXT");
  const std::string b_txt = dir.Path("B.TXT");
  WriteText(b_txt, "b");
  RunTool("mcopy -i " + ShellQuote(image) + " " + ShellQuote(b_txt) + " ::B.TXT");
  const auto before = ReadFileBytes(image);

  dos.ChangeFoundAttr(found, AttrReadOnly | AttrHidden);
  EXPECT_EQ(dos.FindStatus, 2);
  EXPECT_EQ(ReadFileBytes(image), before);
  EXPECT_EQ(MattribLetters(image, "B.TXT"), "A");

  // What was read before the other program wrote is forgotten.
  FindRecord fresh;
  dos.FindFirstEntry("A.TXT", AttrAnyEntry, fresh);
  EXPECT_EQ(dos.FindStatus, 18);
  dos.FindFirstEntry("B.TXT", AttrAnyEntry, fresh);
  ASSERT_EQ(dos.FindStatus, 0);
  dos.ChangeFoundAttr(fresh, AttrHidden | AttrArchive);
  EXPECT_EQ(dos.FindStatus, 0);
  EXPECT_EQ(MattribLetters(image, "B.TXT"), "HA");
}

// The offset in `image` of the live record whose 11 name bytes are `eleven`, or npos.
std::size_t RecordOffsetOf(const std::vector<std::uint8_t>& image, const std::string& eleven) {
  for (std::size_t at = 0; at + 32 <= image.size(); at += 32) {
    if (std::memcmp(image.data() + at, eleven.data(), 11) == 0 && (image[at + 11] & 0x3F) != 0x0F) return at;
  }
  return std::string::npos;
}

// Another writer's bytes into the image file at `offset`, as a raw editor stores them.
void PatchImage(const std::string& image, std::size_t offset, std::vector<std::uint8_t> bytes) {
  std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Between the search and the write another program changes the record the search found.
// The write reads the record again and compares what the change was worked out from:
// the name, the first cluster (bits 16-31 at offset 20 on FAT32 alone; FAT12 and FAT16
// keep other data there) and the attribute byte. A change that would undo another
// program's bits, or land on another file, is left undone and answers 2.
TEST(FoundEntries, TheWriteChecksWhatTheSearchFoundOfTheRecord) {
  const auto hidden_by_mattrib = [](const std::string& image, std::size_t) {
    RunTool("mattrib -i " + ShellQuote(image) + " +h ::X.TXT");
  };
  const auto bytes_at = [](std::size_t field, std::vector<std::uint8_t> bytes) {
    return [field, bytes](const std::string& image, std::size_t record) { PatchImage(image, record + field, bytes); };
  };
  const auto nothing = [](const std::string&, std::size_t) {};
  struct Case {
    const char* what;
    int fat_bits;
    std::uint32_t first_cluster;  // 0: where the builder puts it
    std::function<void(const std::string& image, std::size_t record)> meanwhile;
    int status;
    std::uint8_t byte_after;
  } cases[] = {
      {"nothing changed", 12, 0, nothing, 0, 0x21},
      {"mattrib +h: its bit stays", 12, 0, hidden_by_mattrib, 2, 0x22},
      {"a raw writer sets system", 16, 0, bytes_at(11, {0x24}), 2, 0x24},
      {"first cluster rewritten (offset 26)", 12, 0, bytes_at(26, {0x77, 0x01}), 2, 0x20},
      {"renamed in place", 12, 0, bytes_at(0, {'Y'}), 2, 0x20},
      {"deleted", 12, 0, bytes_at(0, {0xE5}), 2, 0x20},
      {"FAT32, first cluster above 65,535", 32, 70'000, nothing, 0, 0x21},
      {"FAT32, its high word rewritten (offset 20)", 32, 70'000, bytes_at(20, {0x02, 0x00}), 2, 0x20},
      {"FAT16 keeps no cluster at offset 20", 16, 0, bytes_at(20, {0x5A, 0xA5}), 0, 0x21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    FatLayout layout = FatLayout::Default(c.fat_bits);
    if (c.fat_bits == 32) layout.total_sectors = 150'000;  // room for clusters past 65,535
    FatImageBuilder b(layout);
    b.File("KEEP.TXT", {.size = 10});
    b.File("X.TXT", {.size = 10});
    if (c.first_cluster != 0) b.SetFirstCluster("X.TXT", c.first_cluster).SetFatEntry(c.first_cluster, 0x0FFFFFFF);
    const std::string image = dir.Path("a.img");
    b.WriteTo(image);
    const std::size_t record = RecordOffsetOf(ReadFileBytes(image), "X       TXT");
    ASSERT_NE(record, std::string::npos);
    Dos dos;
    MountCurrent(dos, 'A', fat::OpenFatImage(image, {}));

    FindRecord found;
    dos.FindFirstEntry("X.TXT", AttrAnyEntry, found);
    ASSERT_EQ(dos.FindStatus, 0);
    c.meanwhile(image, record);
    const auto before = ReadFileBytes(image);
    dos.ChangeFoundAttr(found, AttrReadOnly | AttrArchive);
    EXPECT_EQ(dos.FindStatus, c.status);
    const auto after = ReadFileBytes(image);
    EXPECT_EQ(after[record + 11], c.byte_after);
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (i != record + 11 && after[i] != before[i]) {
        ADD_FAILURE() << "byte " << i << " written besides the attribute byte";
        break;
      }
    }
  }
}

// On a host folder the change goes to the host file the listing's alias stood for; a
// file that has taken that name since is not the entry found.
TEST(FoundEntries, AHostFileReplacedSinceTheSearchIsLeftAlone) {
  ScratchDir dir;
  const std::string root = dir.Path("root");
  std::filesystem::create_directory(root);
  WriteText(root + "/long file name.txt", "x");
  Dos dos;
  MountCurrent(dos, 'C', host::OpenHostFolder(root));

  FindRecord found;
  dos.FindFirstEntry("*.TXT", AttrAnyEntry, found);
  ASSERT_EQ(dos.FindStatus, 0);
  dos.ChangeFoundAttr(found, AttrHidden | AttrArchive);
  EXPECT_EQ(dos.FindStatus, 0);
  EXPECT_EQ(GetfattrDosAttrib(root + "/long file name.txt"), "0x22");

  WriteText(root + "/other", "y");
  std::filesystem::rename(root + "/other", root + "/long file name.txt");
  dos.ChangeFoundAttr(found, AttrSystem | AttrArchive);
  EXPECT_EQ(dos.FindStatus, 2);
  EXPECT_EQ(GetfattrDosAttrib(root + "/long file name.txt"), "");
}

// In a run, what a host listing read of an entry stands for the change's own look only
// while nothing has happened since: here the volume itself makes the file read-only in
// between, and the change that clears read-only then must see the mode as it is now,
// not as the listing read it.
TEST(FoundEntries, AHostListingsReadIsNotTakenForTheChangeAfterAnotherChange) {
  ScratchDir dir;
  const std::string root = dir.Path("root");
  std::filesystem::create_directory(root);
  WriteText(root + "/a.txt", "a");
  Dos dos;
  MountCurrent(dos, 'C', host::OpenHostFolder(root));
  FindRecord any;
  dos.FindFirstEntry("*.*", AttrAnyEntry, any);
  ASSERT_EQ(dos.FindStatus, 0);
  dos.BeginChanges(any, ChangeRunHooks{[] { return kOk; }, nullptr});

  FindRecord found;
  dos.FindFirstEntry("A.TXT", AttrAnyEntry, found);  // read in the run
  ASSERT_EQ(dos.FindStatus, 0);
  dos.SetFileAttr("A.TXT", AttrReadOnly | AttrArchive);
  ASSERT_EQ(dos.FindStatus, 0);
  ASSERT_EQ(ModeOf(root + "/a.txt") & 0222, 0u);
  dos.ChangeFoundAttr(found, AttrArchive);
  EXPECT_EQ(dos.FindStatus, 0);
  EXPECT_EQ(dos.EndChanges(any), kOk);
  EXPECT_NE(ModeOf(root + "/a.txt") & 0200, 0u) << "read-only left set";
}

}  // namespace
}  // namespace morval::test

namespace morval::test {
namespace {

// Standard output whose file takes `room` bytes and then refuses the rest, as a full
// disk does: the failed write stops the program with run-time error 101.
class OutputThatFills final : public TextOutput {
 public:
  explicit OutputThatFills(std::size_t room) : room_(room) {}
  void Write(std::string_view text) override { pending_ += text; }
  void EndLine() override { pending_ += '\n'; }
  void Flush() override {
    const std::size_t taken = std::min(pending_.size(), room_ - written_.size());
    written_ += pending_.substr(0, taken);
    const bool refused = taken < pending_.size();
    pending_.clear();
    if (refused) RuntimeErrorStop(kDiskWriteError, "standard output");
  }
  const std::string& written() const { return written_; }

 private:
  std::size_t room_;
  std::string pending_, written_;
};

struct ProgramEnded {
  int code;
};

int LinesEndingIn(const std::string& text, std::string_view tail) {
  int n = 0;
  for (std::size_t at = 0; (at = text.find(tail, at)) != std::string::npos; at += tail.size()) ++n;
  return n;
}

// The report of a modification run fills its disk part way through. A sector's lines go
// out once it is written: every change reported is on the image, and of those whose lines
// did not reach the file whole, only the last written sector's (16 records of 512 bytes)
// may be; nothing after it is changed.
TEST(ModificationRunReport, AReportWriteThatFailsPartWayLeavesNothingUnreportedOnTheImage) {
  ProgramWithDrives p;
  FatImageBuilder b(16);
  b.Dir("BIG");
  b.Files("BIG", "F", 2000, {.attr = 0x00});
  const std::string image = p.MountBuilt('A', b);
  p.program.dos.SelectDrive('A');
  OutputThatFills out(10'000);
  p.program.out = &out;
  SetExitHook([](int code) { throw ProgramEnded{code}; });
  try {
    RunCommandLine(p.program, {"BIG\\*.*", "+A"});
    ADD_FAILURE() << "the run went on after its report failed";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.code, 101);
  }
  SetExitHook(nullptr);
  p.Unmount();

  const int reported = LinesEndingIn(out.written(), " Attr\n");
  const std::string listing = RunTool("mattrib -i " + ShellQuote(image) + " '::/BIG/*'").output;
  int changed = 0;
  for (std::size_t at = 0, end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = listing.substr(at, end - at);
    if (line.substr(0, line.find("::")).find('A') != std::string::npos) ++changed;
  }
  EXPECT_GT(reported, 0);
  EXPECT_GE(changed, reported) << "a change reported is not on the image";
  EXPECT_LE(changed, reported + 16) << "more than one sector's changes went unreported";
}

// Standard output that keeps what it is given and, at its `at`-th flush, lets another
// program write the image (a reader holding the report back while mtools runs).
class OutputThatWaits final : public TextOutput {
 public:
  OutputThatWaits(int at, std::function<void()> meanwhile) : at_(at), meanwhile_(std::move(meanwhile)) {}
  void Write(std::string_view text) override { text_ += text; }
  void EndLine() override { text_ += '\n'; }
  void Flush() override {
    if (++flushes_ == at_) meanwhile_();
  }
  const std::string& text() const { return text_; }

 private:
  int at_;
  std::function<void()> meanwhile_;
  int flushes_ = 0;
  std::string text_;
};

// A modification run writes a directory sector once for all its changes, read again
// right before: another program's change to that sector made since the search survives
// it, a neighbour's as well as one to an entry the run changes, which then fails (2) and
// stops the run there. The report is flushed before the first change and after each
// sector; at those moments mtools (which takes no lock) changes the image.
TEST(ModificationRunReport, AnotherProgramsChangeToTheSectorSurvivesItsWrite) {
  struct Case {
    const char* what;
    int at_flush;
    const char* tool;      // run on the image then
    const char* tool_args;
    int exit_code;
    int changed;           // F0001 ... F00nn get the archive bit
    const char* failed;    // the file whose change fails, or null
    const char* failed_letters;
  } cases[] = {
      {"a neighbour the run leaves alone", 1, "mattrib", "+h ::KEEP.TXT", 0, 40, nullptr, nullptr},
      {"an entry of the sector the run holds", 1, "mattrib", "+h ::F0005.DAT", 2, 4, "F0005.DAT", "H"},
      {"an entry of the next sector, its first sector reported", 2, "mattrib", "+h ::F0020.DAT", 2, 19, "F0020.DAT",
       "H"},
      {"an entry deleted", 1, "mdel", "::F0003.DAT", 2, 2, "F0003.DAT", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramWithDrives p;
    FatImageBuilder b(12);  // root sectors of 16 records: KEEP.TXT F0001-F0015, F0016-F0031, F0032-F0040
    b.File("KEEP.TXT");
    b.Files("", "F", 40, {.attr = 0x00});
    const std::string image = p.MountBuilt('A', b);
    p.program.dos.SelectDrive('A');
    OutputThatWaits out(c.at_flush,
                        [&] { RunTool(std::string(c.tool) + " -i " + ShellQuote(image) + " " + c.tool_args); });
    p.program.out = &out;
    EXPECT_EQ(RunCommandLine(p.program, {"F*.DAT", "+A"}), c.exit_code) << out.text();
    p.Unmount();

    EXPECT_EQ(LinesEndingIn(out.text(), "       Attr\n"), c.changed) << out.text();
    for (int i = 1; i <= 40; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%04d.DAT", i);
      if (c.failed != nullptr && std::string(name) == c.failed) {
        EXPECT_NE(out.text().find(std::string("\n") + name + "       File not found...\n"), std::string::npos) << out.text();
        if (c.failed_letters != nullptr) {
          EXPECT_EQ(MattribLetters(image, name), c.failed_letters);
        }
        continue;
      }
      EXPECT_EQ(MattribLetters(image, name), i <= c.changed ? "A" : "") << name;
    }
    EXPECT_EQ(MattribLetters(image, "KEEP.TXT"), c.at_flush == 1 && c.exit_code == 0 ? "HA" : "A");
  }
}

// The disk becomes write-protected between the search and the first sector's write (a
// loop device set read-only while the report is held back): the sector's write fails,
// the first change of the sector is reported with its status (150: no message), and
// the run ends there with nothing written.
TEST(ModificationRunReport, ADiskWriteProtectedBeforeTheSectorIsWrittenStopsTheRunUnchanged) {
  ScratchDir dir;
  const std::string image = dir.Path("a.img");
  FatImageBuilder b(12);
  b.Files("", "F", 20, {.attr = 0x00});
  b.WriteTo(image);
  const auto before = ReadFileBytes(image);
  LoopDevice loop(image);
  if (loop.path().empty()) GTEST_SKIP() << "no loop device to be had";
  ProgramWithDrives p;
  p.MountFile('A', loop.path());
  p.program.dos.SelectDrive('A');
  OutputThatWaits out(1, [&] { RunTool("blockdev --setro " + ShellQuote(loop.path())); });
  p.program.out = &out;
  EXPECT_EQ(RunCommandLine(p.program, {"*.DAT", "+A"}), 150);
  p.Unmount();
  EXPECT_EQ(out.text(), std::string(kBanner) + "Modifying files that match *.DAT\nF0001.DAT       \n");
  EXPECT_EQ(ReadFileBytes(image), before);
}

// The run's compare-and-set at the volume: three changes held in one sector, the third
// entry deleted and its slot filled with another file between the hold and the write.
// The sector is written with the first two; the third is settled as 2 and the
// newcomer keeps its byte.
TEST(ModificationRunReport, AnEntryReplacedBetweenTheHoldAndTheWriteIsSettledAs2) {
  ScratchDir dir;
  const std::string image = dir.Path("a.img");
  FatImageBuilder b(12);
  b.Files("", "F", 3, {.attr = 0x00});
  b.WriteTo(image);
  Dos dos;
  MountCurrent(dos, 'A', fat::OpenFatImage(image, {}));
  std::vector<Status> settled;
  FindRecord found;
  dos.FindFirstEntry("*.DAT", AttrAnyEntry, found);
  dos.BeginChanges(found, ChangeRunHooks{nullptr, [&](std::span<const Status> s) {
                                           settled.assign(s.begin(), s.end());
                                           return kOk;
                                         }});
  for (int i = 0; i < 3; ++i, dos.FindNextEntry(found)) {
    ASSERT_EQ(dos.FindStatus, 0);
    dos.ChangeFoundAttr(found, AttrHidden);
    EXPECT_EQ(dos.FindStatus, kHeld.code());
  }
  EXPECT_TRUE(settled.empty()) << "written before the run asked";
  RunTool("mdel -i " + ShellQuote(image) + " ::F0003.DAT");
  const std::string newcomer = dir.Path("NEW.DAT");
  WriteText(newcomer, "n");
  RunTool("mcopy -i " + ShellQuote(image) + " " + ShellQuote(newcomer) + " ::NEW.DAT");
  EXPECT_EQ(dos.EndChanges(found), kOk);  // what the run's `settled` answered
  EXPECT_EQ(settled, (std::vector<Status>{kOk, kOk, DosError::kFileNotFound}));
  dos.Mount('A', nullptr);
  EXPECT_EQ(MattribLetters(image, "F0001.DAT"), "H");
  EXPECT_EQ(MattribLetters(image, "F0002.DAT"), "H");
  EXPECT_EQ(MattribLetters(image, "NEW.DAT"), "A");
}

// The same on a host folder, where each change is durable when it is made: its report
// line goes out before the next file is looked at, so a failed write stops the run
// before the next change. Every file reported whole is changed, and at most one more:
// the one whose line the failed write cut.
TEST(ModificationRunReport, AReportWriteThatFailsPartWayStopsTheHostRunAtTheNextFile) {
  ProgramWithDrives p;
  HostFolder folder;
  if (!folder.HasUserXattrs()) GTEST_SKIP() << "no user extended attributes on /tmp";
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) folder.File("F" + std::to_string(1000 + i) + ".DAT");
  auto volume = host::OpenHostFolder(folder.path());
  ASSERT_TRUE(volume.ok());
  p.program.dos.Mount('D', std::move(volume.value()));
  p.Enter("D:\\");
  OutputThatFills out(3'000);
  p.program.out = &out;
  SetExitHook([](int code) { throw ProgramEnded{code}; });
  try {
    RunCommandLine(p.program, {"*.*", "+H"});
    ADD_FAILURE() << "the run went on after its report failed";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.code, 101);
  }
  SetExitHook(nullptr);

  const int reported = LinesEndingIn(out.written(), "Hidden & Attr\n");
  int changed = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "F" + std::to_string(1000 + i) + ".DAT";
    char value[16] = {};
    const ssize_t n = ::getxattr((folder / name).c_str(), "user.DOSATTRIB", value, sizeof value - 1);
    const bool hidden = n > 0 && std::string(value, static_cast<std::size_t>(n)) == "0x22";
    // Reported lines come in the order of the names: the changed files are the first ones.
    if (hidden) {
      ++changed;
      EXPECT_LE(i, reported) << name << " changed after the report failed";
    }
  }
  EXPECT_GT(reported, 0);
  EXPECT_GE(changed, reported);
  EXPECT_LE(changed, reported + 1);
}

}  // namespace
}  // namespace morval::test
