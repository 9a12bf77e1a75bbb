// F6, the disk report, on built and mtools-made FAT images, a big FAT32 image, a host
// folder and a drive with no disk in it.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <regex>
#include <string>

#include "browser/commands.h"
#include "browser/key_loop.h"
#include "platform/console/text_output.h"
#include "support/browser_rig.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/golden_screen.h"
#include "support/host_folder.h"

namespace morval::test {
namespace {

constexpr std::int64_t kTwoGigabytes = 2147483647;

// The rows of the report with the value written as the report writes it.
std::string SizeRow(std::int64_t bytes) { return "      Disk Maximum storage is " + FormatField(bytes, 10); }
std::string FreeRow(std::int64_t bytes) { return "   Current Free Disk space is " + FormatField(bytes, 10); }
std::string SectorRow(std::int64_t bytes) { return "Number of Bytes per Sector is " + FormatField(bytes, 10); }
std::string ClusterRow(std::int64_t sectors) { return " Number of Sectors/Cluster is " + FormatField(sectors, 10); }
constexpr const char* kMemoryRow = "   DOS system memory size  is     640000";
constexpr const char* kVersionRow = "       Current Dos Version is       5. 0";
constexpr const char* kPromptRow = "                           PRESS ANY KEY TO CONTINUE";

// The figure of a report row: its columns 31 to 40.
std::int64_t FigureOf(const std::string& row) { return row.size() < 40 ? -999 : std::stoll(row.substr(30, 10)); }

class DiskInfoReportTest : public testing::Test {
 protected:
  // The report from the main screen, left with one key; true when it returned.
  bool Report(BrowserRig& rig, std::string_view keys = "x") {
    rig.DrawMainScreen();
    rig.Type(keys);
    return !rig.RunUntilKeysRunOut([&] { DiskInfoReport(rig.program); });
  }
  void ExpectFixedRows(const BrowserRig& rig, const std::string& dir) {
    EXPECT_EQ(rig.Row(4), "   MORVAL DISK DATA SERVICE");
    EXPECT_EQ(rig.Row(5), "");
    EXPECT_EQ(rig.Row(6), "  Current Disk \\ Directory is   " + dir);
    EXPECT_EQ(rig.Row(11), kMemoryRow);
    EXPECT_EQ(rig.Row(12), kVersionRow);
    for (int row = 13; row <= 23; ++row) EXPECT_EQ(rig.Row(row), "") << row;
    EXPECT_EQ(rig.Row(24), kPromptRow);
    EXPECT_EQ(rig.Row(25), "");
  }

  ScratchDir scratch;
};

FatImageBuilder Floppy() {
  FatImageBuilder b(12);
  b.Label("REPORTS    ");
  b.File("COMMAND.COM", {.size = 47845});
  b.Dir("DOS");
  b.File("DOS\\README.TXT", {.size = 3000});
  return b;
}

TEST_F(DiskInfoReportTest, FloppyInTheColourScheme) {
  FatImageBuilder floppy = Floppy();
  floppy.WriteTo(scratch.Path("a.img"));
  BrowserRig rig;
  rig.MountImage('A', scratch.Path("a.img"));
  ASSERT_TRUE(rig.program.dos.ChangeDir("\\DOS").ok());
  ASSERT_TRUE(Report(rig));

  ExpectFixedRows(rig, "A:\\DOS");
  EXPECT_EQ(rig.Row(7), SizeRow(2847 * 512));
  EXPECT_EQ(rig.Row(8), FreeRow(std::int64_t{floppy.FreeClusters()} * 512));
  EXPECT_EQ(rig.Row(9), SectorRow(512));
  EXPECT_EQ(rig.Row(10), ClusterRow(1));
  // Rows 1 to 3 keep the listing's header.
  EXPECT_EQ(rig.Row(1).substr(0, 31), "Current Disk Directory ; A:\\DOS");
  EXPECT_EQ(rig.Row(2).substr(0, 8), "Filename");
  const Console& c = rig.console;
  EXPECT_EQ(c.CellAt(1, 4).attr, 0x0F);   // report: white on black
  EXPECT_EQ(c.CellAt(80, 23).attr, 0x0F);
  EXPECT_EQ(c.CellAt(1, 24).attr, 0x1F);  // prompt: white on blue
  EXPECT_EQ(c.CellAt(53, 24).attr, 0x1F);
  EXPECT_EQ(c.CellAt(54, 24).attr, 0x1E);  // the rest: the title's colours, cleared first
  EXPECT_EQ(c.CellAt(1, 25).attr, 0x1E);
  EXPECT_EQ(rig.program.state.LastKey, '\x01');
  ExpectScreenMatchesGolden(c.Cells(), "disk_info_floppy");
}

TEST_F(DiskInfoReportTest, FloppyInTheMonochromeScheme) {
  FatImageBuilder floppy = Floppy();
  floppy.WriteTo(scratch.Path("a.img"));
  BrowserRig rig(1);
  rig.MountImage('A', scratch.Path("a.img"));
  ASSERT_TRUE(Report(rig));
  ExpectFixedRows(rig, "A:\\");
  const Console& c = rig.console;
  EXPECT_EQ(c.CellAt(1, 24).attr, 0x0F);  // the prompt's 53 characters white on black
  EXPECT_EQ(c.CellAt(53, 24).attr, 0x0F);
  EXPECT_EQ(c.CellAt(54, 24).attr, 0x70);  // on a light grey row
  EXPECT_EQ(c.CellAt(80, 25).attr, 0x70);
  ExpectScreenMatchesGolden(c.Cells(), "disk_info_floppy_mono");
}

// mtools reads the same image: its geometry gives the size, its directory listing the
// free bytes.
struct MtoolsFigures {
  std::int64_t sector_bytes = 0, cluster_sectors = 0, total_bytes = 0, free_bytes = 0;
};

std::int64_t Field(const std::string& text, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(name + ": ([0-9]+)"))) throw std::runtime_error("minfo has no " + name);
  return std::stoll(m[1]);
}

MtoolsFigures FiguresByMtools(const std::string& image) {
  const std::string info = RunTool("minfo -i " + ShellQuote(image) + " ::").output;
  MtoolsFigures f;
  f.sector_bytes = Field(info, "sector size");
  f.cluster_sectors = Field(info, "cluster size");
  const std::int64_t root_sectors = (Field(info, "max available root directory slots") * 32 + f.sector_bytes - 1) / f.sector_bytes;
  const std::int64_t data_sectors = Field(info, "small size") - Field(info, "reserved \\(boot\\) sectors") -
                                    Field(info, "fats") * Field(info, "sectors per fat") - root_sectors;
  f.total_bytes = data_sectors / f.cluster_sectors * f.cluster_sectors * f.sector_bytes;
  std::smatch m;
  const std::string dir = RunTool("mdir -i " + ShellQuote(image) + " ::").output;
  if (!std::regex_search(dir, m, std::regex("([0-9 ]+) bytes free"))) throw std::runtime_error("mdir: " + dir);
  f.free_bytes = std::stoll(std::regex_replace(m[1].str(), std::regex(" "), ""));
  return f;
}

TEST_F(DiskInfoReportTest, FiguresAgreeWithMtoolsOnAFat16Image) {
  const std::string image = scratch.Path("c.img");
  MakeImageWithMtools(image, 16, {"GAMES"}, {{"GAMES\\SAVE.DAT", std::string(70000, 'x')}, {"A.TXT", "hello"}});
  const MtoolsFigures expected = FiguresByMtools(image);
  ASSERT_EQ(expected.cluster_sectors, 4);  // bytes per sector and sectors per cluster tell apart
  BrowserRig rig;
  rig.MountImage('C', image);
  ASSERT_TRUE(Report(rig));
  ExpectFixedRows(rig, "C:\\");
  EXPECT_EQ(rig.Row(7), SizeRow(expected.total_bytes));
  EXPECT_EQ(rig.Row(8), FreeRow(expected.free_bytes));
  EXPECT_EQ(rig.Row(9), SectorRow(512));
  EXPECT_EQ(rig.Row(10), ClusterRow(4));
}

// A 4 GB FAT32 disk does not fit the 16-bit registers: the clusters grow until the count
// fits, and the byte totals stop at the largest multiple of a cluster under 2 GB.
TEST_F(DiskInfoReportTest, BigFat32ImageShowsClampedFigures) {
  const std::string image = scratch.Path("big.img");
  const ToolRun made = RunTool("mkfs.fat -C -F 32 -s 8 -i 1234ABCD " + ShellQuote(image) + " 4194304");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  BrowserRig rig;
  rig.MountImage('D', image);
  ASSERT_TRUE(Report(rig));
  ExpectFixedRows(rig, "D:\\");
  EXPECT_EQ(rig.Row(9), SectorRow(512));
  EXPECT_EQ(rig.Row(10), ClusterRow(128));  // 8 sectors doubled four times
  EXPECT_EQ(rig.Row(7), SizeRow(32767 * 65536));
  EXPECT_EQ(rig.Row(8), FreeRow(32767 * 65536));
}

TEST_F(DiskInfoReportTest, HostFolderShowsItsPathAndFiguresWithin2Gigabytes) {
  HostFolder folder;
  folder.Dir("Program Files");
  folder.File("Program Files/tool.exe", "x");
  BrowserRig rig;
  rig.MountFolder('C', folder.path());
  ASSERT_TRUE(rig.program.dos.ChangeDir("PROGRA~1").ok());
  ASSERT_TRUE(Report(rig));
  ExpectFixedRows(rig, "C:\\PROGRA~1");
  EXPECT_EQ(rig.Row(9), SectorRow(512));

  const std::int64_t size = FigureOf(rig.Row(7)), free = FigureOf(rig.Row(8));
  const std::int64_t cluster = FigureOf(rig.Row(9)) * FigureOf(rig.Row(10));
  ASSERT_GT(cluster, 0);
  EXPECT_LE(size, kTwoGigabytes);
  EXPECT_LE(free, size);
  EXPECT_EQ(size % cluster, 0);
  EXPECT_EQ(free % cluster, 0);
  struct statvfs fs {};
  ASSERT_EQ(::statvfs(folder.path().c_str(), &fs), 0);
  const auto host_total = static_cast<std::uint64_t>(fs.f_blocks) * fs.f_frsize;
  if (host_total > static_cast<std::uint64_t>(kTwoGigabytes)) {
    EXPECT_GT(size + cluster, kTwoGigabytes) << "a big disk shows as 2 GB";
  } else {
    EXPECT_EQ(static_cast<std::uint64_t>(size), host_total / cluster * cluster);
  }

  // The figures change with the host's free space (the listing's totals show it too); the
  // rest of the screen does not.
  ScreenCells cells = rig.console.Cells();
  for (int column = 40; column <= 80; ++column) cells[0][column - 1].ch = '#';
  for (int row = 7; row <= 10; ++row)
    for (int column = 31; column <= 40; ++column) cells[row - 1][column - 1].ch = '#';
  ExpectScreenMatchesGolden(cells, "disk_info_host_folder");
}

TEST_F(DiskInfoReportTest, DriveWithoutADiskShowsMinusOneAndFFFFh) {
  BrowserRig rig;
  rig.MountEmpty('A');
  ASSERT_TRUE(Report(rig));
  ExpectFixedRows(rig, "A:\\");
  EXPECT_EQ(rig.Row(7), SizeRow(-1));
  EXPECT_EQ(rig.Row(8), FreeRow(-1));
  EXPECT_EQ(rig.Row(10), ClusterRow(65535));
}

// The report reads one key value: a function key's scan code is left for the key loop,
// which takes it for an ordinary key, so F1 does not start its command.
TEST_F(DiskInfoReportTest, FunctionKeyThatEndsTheReportDoesNotRunItsCommand) {
  FatImageBuilder floppy = Floppy();
  floppy.WriteTo(scratch.Path("a.img"));
  BrowserRig rig;
  rig.MountImage('A', scratch.Path("a.img"));
  ASSERT_TRUE(Report(rig, "F1"));
  EXPECT_TRUE(rig.console.KeyWaiting());  // the held scan code of F1
  rig.Type("F5");
  EXPECT_EQ(WaitForCommandKey(rig.program), 63);
}

}  // namespace
}  // namespace morval::test
