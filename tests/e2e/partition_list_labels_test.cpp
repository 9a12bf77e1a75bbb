// The partition list's label, as Windows and fatlabel read it: the root directory's
// label entry, whatever the boot sector's copy says; and what the list writes never
// carries the disk's control bytes, nor ends 0 when standard output failed.
#include <gtest/gtest.h>

#include "support/bounded_run.h"
#include "support/fat_test_env.h"

namespace morval::test {
namespace {

constexpr const char* kRootEntry = "9728";  // a 1.44 MB floppy of mkfs.fat: the root's first record
constexpr const char* kBootLabel = "43";

struct LabelCase {
  const char* what;
  const char* make;   // shell line that makes f.img
  const char* shown;  // the label the list shows, "" for none
};

std::string Patch(const char* offset, const char* printf_bytes) {
  return std::string(" && printf '") + printf_bytes + "' | dd of=f.img bs=1 seek=" + offset +
         " conv=notrunc status=none";
}

const std::string kFloppy = "mkfs.fat -C -n LABEL1 f.img 1440 >/dev/null";

const LabelCase kLabels[] = {
    {"as mkfs.fat writes it, in both places", "mkfs.fat -C -n LABEL1 f.img 1440 >/dev/null", "LABEL1"},
    {"relabelled in the root alone, as Windows does", nullptr, "LABEL2"},
    {"erased from the root, the boot sector still naming it", nullptr, ""},
    {"never given: the boot sector says NO NAME", "mkfs.fat -C f.img 1440 >/dev/null", ""},
    {"padded with NUL bytes, as busybox mkdosfs pads it", nullptr, "BUSYBOX"},
    {"with a space inside", "mkfs.fat -C -n 'MY DISK' f.img 1440 >/dev/null", "MY DISK"},
    {"relabelled by dosfslabel", "mkfs.fat -C -n LABEL1 f.img 1440 >/dev/null && dosfslabel f.img NEWLABEL >/dev/null",
     "NEWLABEL"},
    {"relabelled by mlabel", "mkfs.fat -C -n LABEL1 f.img 1440 >/dev/null && mlabel -i f.img ::MLAB", "MLAB"},
    {"on FAT32, whose root is a cluster chain", "mkfs.fat -C -F 32 -n F32LABEL f.img 40000 >/dev/null", "F32LABEL"},
};

std::string MakeLine(const LabelCase& c) {
  const std::string what = c.what;
  if (c.make != nullptr) return c.make;
  if (what.starts_with("relabelled in the root")) return kFloppy + Patch(kRootEntry, "LABEL2     ");
  if (what.starts_with("erased")) return kFloppy + Patch(kRootEntry, "\\345");
  return kFloppy + Patch(kRootEntry, "BUSYBOX\\0\\0\\0\\0") + Patch(kBootLabel, "BUSYBOX\\0\\0\\0\\0");
}

ProgramRun Morval(const ScratchDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), MORVAL_BINARY);
  return RunBounded(args, {.cwd = dir.path()});
}

TEST(PartitionListLabels, TheLabelIsTheRootEntryAsFatlabelReadsIt) {
  for (const LabelCase& c : kLabels) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const ToolRun made = RunTool("cd " + ShellQuote(dir.path()) + " && " + MakeLine(c));
    ASSERT_EQ(made.exit_code, 0) << made.output;
    // The oracle: fatlabel prints the root's label, nothing when there is none.
    const ToolRun oracle = RunTool("fatlabel " + ShellQuote(dir.Path("f.img")) + " 2>/dev/null");
    std::string theirs = oracle.output;
    while (!theirs.empty() && (theirs.back() == '\n' || theirs.back() == ' ')) theirs.pop_back();
    EXPECT_EQ(theirs, c.shown) << "fatlabel disagrees with the case";
    const ProgramRun list = Morval(dir, {"--partitions", "f.img"});
    ASSERT_EQ(list.exit_code, 0) << list.Describe();
    const std::string fs = std::string(c.shown).empty() ? " (no label)\n" : std::string(" \"") + c.shown + "\"\n";
    EXPECT_TRUE(list.out.ends_with(fs)) << list.out;
  }
}

// The listing shows a NUL-padded label without the padding or a dot before it.
TEST(PartitionListLabels, ANulPaddedLabelIsListedWithoutItsPadding) {
  ScratchDir dir;
  const LabelCase& busybox = kLabels[4];
  const ToolRun made = RunTool("cd " + ShellQuote(dir.path()) + " && " + MakeLine(busybox));
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const ProgramRun listing = Morval(dir, {"--drive", "A:=f.img", "A:*.*"});
  ASSERT_EQ(listing.exit_code, 0) << listing.Describe();
  EXPECT_NE(listing.out.find("\nBUSYBOX "), std::string::npos) << listing.out;
  EXPECT_EQ(listing.out.find("BUSYBOX ."), std::string::npos) << listing.out;
  EXPECT_EQ(listing.out.find('\0'), std::string::npos);
  // The JSON report's label text and --info's two labels leave the padding out as well.
  const ProgramRun json = Morval(dir, {"--drive", "A:=f.img", "--json", "A:*.*"});
  EXPECT_NE(json.out.find("\"label\":\"BUSYBOX\"}"), std::string::npos) << json.out;
  const ProgramRun info = Morval(dir, {"--drive", "A:=f.img", "--info"});
  EXPECT_NE(info.out.find("  label                   BUSYBOX\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("  boot sector label       BUSYBOX\n"), std::string::npos) << info.out;
}

// Control bytes in both copies of the label (a window title, a bell, a screen clear)
// reach the terminal as the code page's glyphs, never as controls.
TEST(PartitionListLabels, AHostileLabelReachesTheTerminalAsGlyphs) {
  ScratchDir dir;
  const char* hostile = "\\033]0;PWN\\007\\033[J";  // 11 bytes
  const ToolRun made = RunTool("cd " + ShellQuote(dir.path()) + " && " + kFloppy + Patch(kRootEntry, hostile) +
                               Patch(kBootLabel, hostile));
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const ProgramRun list = Morval(dir, {"--partitions", "f.img"});
  ASSERT_EQ(list.exit_code, 0) << list.Describe();
  for (std::size_t i = 0; i < list.out.size(); ++i) {
    const auto b = static_cast<unsigned char>(list.out[i]);
    EXPECT_TRUE(b >= 0x20 || b == '\n') << "control byte " << int(b) << " at " << i;
    EXPECT_NE(b, 0x7F);
    // A C1 control in UTF-8: C2 80 .. C2 9F.
    if (b == 0xC2 && i + 1 < list.out.size()) {
      EXPECT_FALSE(static_cast<unsigned char>(list.out[i + 1]) < 0xA0) << "C1 control at " << i;
    }
  }
  EXPECT_NE(list.out.find("FAT12 \"\xE2\x86\x90]0;PWN"), std::string::npos) << list.out;  // ESC is U+2190 in 437
}

TEST(PartitionListLabels, AListThatCannotBeWrittenSaysSoAndEnds101) {
  ScratchDir dir;
  const ToolRun made = RunTool("cd " + ShellQuote(dir.path()) + " && " + kFloppy);
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const ToolRun full = RunTool("cd " + ShellQuote(dir.path()) + " && " + ShellQuote(MORVAL_BINARY) +
                               " --partitions f.img 2>&1 >/dev/full; echo \"exit $?\"");
  EXPECT_EQ(full.output, "morval: standard output: No space left on device\nexit 101\n");
}

}  // namespace
}  // namespace morval::test
