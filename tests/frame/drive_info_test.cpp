// --info against the file system tools' own readings: fsck.fat -n -v (dosfstools),
// minfo (mtools) and fsstat (sleuthkit), on whole images and on partitions of an MBR
// and of a GPT disk, each made by mkfs.fat and partitioned by sfdisk.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "support/fat_test_env.h"
#include "support/shell.h"

namespace morval::test {
namespace {

// The lines of drive A's block, label to value.
std::map<std::string, std::string> InfoOfDriveA(const std::string& text) {
  std::map<std::string, std::string> rows;
  std::istringstream in(text);
  bool in_a = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("drive ", 0) == 0) in_a = line == "drive A:";
    if (!in_a || line.size() < 27 || line[0] != ' ') continue;
    std::string label = line.substr(2, 24);
    while (!label.empty() && label.back() == ' ') label.pop_back();
    rows[label] = line.substr(26);
  }
  return rows;
}

// The first group of `pattern` in `text`, "" when it is not there.
std::string Find(const std::string& text, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
}

struct InfoCase {
  const char* what;
  int fat_bits;
  std::uint64_t kilobytes;  // of the file system
  const char* table;        // "" for a whole disk, else sfdisk's label: "dos" or "gpt"
};

class DriveInfo : public ::testing::TestWithParam<InfoCase> {};

TEST_P(DriveInfo, AgreesWithFsckMinfoAndFsstat) {
  const InfoCase& c = GetParam();
  ScratchDir dir;
  const std::string disk = dir.Path("disk.img");
  const std::uint64_t start_sector = *c.table ? 2048 : 0;
  const std::string bits = std::to_string(c.fat_bits);
  const std::string kb = std::to_string(c.kilobytes);
  if (*c.table) {
    ASSERT_EQ(RunTool("truncate -s " + std::to_string(c.kilobytes + 2048) + "K " + ShellQuote(disk)).exit_code, 0);
    const std::string type = std::string(c.table) == "gpt" ? "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7" : "6";
    const ToolRun parted = RunTool("printf 'label: " + std::string(c.table) + "\\nstart=2048, size=" +
                                   std::to_string(c.kilobytes * 2) + ", type=" + type + "\\n' | sfdisk -q " +
                                   ShellQuote(disk));
    ASSERT_EQ(parted.exit_code, 0) << parted.output;
  }
  const ToolRun made = RunTool("mkfs.fat " + std::string(*c.table ? "--offset 2048 " : "-C ") + "-F " + bits +
                               " -n 'INFO TEST' " + ShellQuote(disk) + " " + kb);
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const std::string mtools_disk = ShellQuote(disk + (*c.table ? "@@1M" : ""));
  ASSERT_EQ(RunTool("head -c 100000 /dev/urandom > " + dir.Path("f") + " && mcopy -i " + mtools_disk + " " +
                    dir.Path("f") + " ::F")
                .exit_code,
            0);

  const auto text = RunShell(std::string(MORVAL_BINARY) + " --drive A:=" + ShellQuote(disk) + " --info");
  ASSERT_TRUE(text.has_value());
  auto ours = InfoOfDriveA(*text);
  EXPECT_EQ(ours["file system"], "FAT" + bits);
  EXPECT_EQ(ours["label"], "INFO TEST");
  EXPECT_EQ(ours["boot sector label"], "INFO TEST");

  // fsck.fat reads a file system from its first byte: a partition is cut out for it.
  std::string fs_image = disk;
  if (*c.table) {
    fs_image = dir.Path("part.img");
    ASSERT_EQ(RunTool("dd if=" + ShellQuote(disk) + " of=" + ShellQuote(fs_image) + " bs=512 skip=2048 count=" +
                      std::to_string(c.kilobytes * 2) + " status=none")
                  .exit_code,
              0);
  }
  const ToolRun fsck = RunTool("fsck.fat -n -v " + ShellQuote(fs_image));
  const std::string clusters = Find(fsck.output, R"((\d+) data clusters)");
  EXPECT_EQ(ours["clusters total"], clusters) << fsck.output;
  const std::string used = Find(fsck.output, R"((\d+)/\d+ clusters)");
  ASSERT_FALSE(used.empty()) << fsck.output;
  const std::uint64_t free = std::stoull(clusters) - std::stoull(used);
  EXPECT_EQ(ours["counted free clusters"], std::to_string(free));
  const std::uint64_t cluster_bytes = std::stoull(Find(fsck.output, R"((\d+) bytes per cluster)"));
  EXPECT_EQ(ours["bytes total"], std::to_string(std::stoull(clusters) * cluster_bytes));
  EXPECT_EQ(ours["bytes per sector"], Find(fsck.output, R"((\d+) bytes per logical sector)"));
  EXPECT_EQ(std::stoull(ours["bytes per sector"]) * std::stoull(ours["sectors per cluster"]), cluster_bytes);

  const ToolRun minfo = RunTool("minfo -i " + mtools_disk);
  const std::string serial = Find(minfo.output, R"(serial number: ([0-9A-F]{8}))");
  ASSERT_EQ(serial.size(), 8u) << minfo.output;
  EXPECT_EQ(ours["serial number"], serial.substr(0, 4) + "-" + serial.substr(4));
  EXPECT_EQ(ours["bytes per sector"], Find(minfo.output, R"(sector size: (\d+) bytes)"));
  EXPECT_EQ(ours["sectors per cluster"], Find(minfo.output, R"(cluster size: (\d+) sectors)"));

  const ToolRun fsstat = RunTool("fsstat -o " + std::to_string(start_sector) + " " + ShellQuote(disk));
  const std::string volume_id = Find(fsstat.output, R"(Volume ID: 0x([0-9a-f]+))");  // without leading zeros
  ASSERT_FALSE(volume_id.empty()) << fsstat.output;
  EXPECT_EQ(std::stoul(serial, nullptr, 16), std::stoul(volume_id, nullptr, 16));
  EXPECT_EQ(std::to_string(std::stoull(clusters) + 1), Find(fsstat.output, R"(Total Cluster Range: 2 - (\d+))"));
  EXPECT_NE(fsstat.output.find("Volume Label (Root Directory): INFO TEST"), std::string::npos) << fsstat.output;
  if (c.fat_bits == 32) {
    // FSInfo's count as stored, which mtools keeps right; fsstat gives it in sectors.
    EXPECT_EQ(std::to_string(std::stoull(ours["FSInfo free clusters"]) * std::stoull(ours["sectors per cluster"])),
              Find(fsstat.output, R"(Free Sector Count \(FS Info\): (\d+))"));
    EXPECT_EQ(ours["FSInfo free clusters"], Find(minfo.output, R"(free clusters=(\d+))"));
  } else {
    EXPECT_EQ(ours["FSInfo free clusters"], "-");
  }

  if (*c.table) {
    EXPECT_EQ(ours["partition scheme"], std::string(c.table) == "gpt" ? "GPT" : "MBR");
    EXPECT_EQ(ours["partition number"], "1");
    EXPECT_EQ(ours["partition start"], std::to_string(start_sector * 512));
    EXPECT_EQ(ours["partition length"], std::to_string(c.kilobytes * 1024));
  } else {
    EXPECT_EQ(ours["partition scheme"], "-");
  }
  // DOS sees the disk through 16-bit counts: never more than 65535 clusters, and the
  // bytes those give never more than the true ones.
  EXPECT_LE(std::stoull(ours["DOS clusters total"]), 65535u);
  EXPECT_LE(std::stoull(ours["DOS bytes total"]), std::stoull(ours["bytes total"]));
  if (std::stoull(ours["clusters total"]) <= 65535) {
    EXPECT_EQ(ours["DOS clusters total"], ours["clusters total"]);
    EXPECT_EQ(ours["DOS bytes free"], ours["bytes free"]);
  }

  // The same figures as one object a drive, valid against the schema.
  const auto json = RunShell(std::string(MORVAL_BINARY) + " --drive A:=" + ShellQuote(disk) + " --info --json > " +
                             dir.Path("info.jsonl") + " && " + JsonCheckPython() +
                             " -c 'import json,jsonschema,sys\n"
                             "v=jsonschema.Draft202012Validator(json.load(open(sys.argv[1])))\n"
                             "for l in open(sys.argv[2]):\n"
                             "  o=json.loads(l); v.validate(o); v.validate(o, v.schema[\"$defs\"][\"driveInfo\"])\n"
                             "  print(o[\"drive\"], o[\"clusters_total\"], o[\"counted_free\"], o[\"serial\"])' " +
                             ShellQuote(std::string(MORVAL_SOURCE_DIR) + "/docs/morval-json.schema.json") + " " +
                             dir.Path("info.jsonl"));
  ASSERT_TRUE(json.has_value());
  EXPECT_NE(json->find("A " + clusters + " " + std::to_string(free) + " " + ours["serial number"] + "\n"),
            std::string::npos)
      << *json;
}

INSTANTIATE_TEST_SUITE_P(Images, DriveInfo,
                         ::testing::Values(InfoCase{"fat12", 12, 4096, ""}, InfoCase{"fat16", 16, 65536, ""},
                                           InfoCase{"fat32", 32, 65536, ""},
                                           InfoCase{"fat32_3gb", 32, 3 * 1024 * 1024, ""},
                                           InfoCase{"mbr", 16, 65536, "dos"}, InfoCase{"gpt", 32, 65536, "gpt"}),
                         [](const auto& param_info) { return std::string(param_info.param.what); });

// FSInfo's count is shown as stored beside the counted one, wrong or not: a count FSInfo
// keeps that is no longer true is what a user of --info looks for.
TEST(DriveInfoFsInfo, AStaleCountShowsBesideTheCountedOne) {
  ScratchDir dir;
  const std::string img = dir.Path("fat32.img");
  ASSERT_EQ(RunTool("mkfs.fat -C -F 32 " + ShellQuote(img) + " 65536").exit_code, 0);
  // FSInfo lies in sector 1; its free count at 488.
  ASSERT_EQ(RunTool("printf '\\071\\060\\000\\000' | dd of=" + ShellQuote(img) +
                    " bs=1 seek=1000 conv=notrunc status=none")
                .exit_code,
            0);
  const auto text = RunShell(std::string(MORVAL_BINARY) + " --drive A:=" + ShellQuote(img) + " --info");
  ASSERT_TRUE(text.has_value());
  auto ours = InfoOfDriveA(*text);
  EXPECT_EQ(ours["FSInfo free clusters"], "12345");
  const ToolRun fsck = RunTool("fsck.fat -n -v " + ShellQuote(img));
  const std::uint64_t free = std::stoull(Find(fsck.output, R"((\d+) data clusters)")) -
                             std::stoull(Find(fsck.output, R"((\d+)/\d+ clusters)"));
  EXPECT_EQ(ours["counted free clusters"], std::to_string(free));
  // DOS is given FSInfo's count where it is plausible, as the volume does.
  EXPECT_EQ(ours["clusters free"], "12345");
}

}  // namespace
}  // namespace morval::test

namespace morval::test {
namespace {

// exFAT by mkfs.exfat: its serial, label and clusters as sleuthkit's fsstat reads them.
TEST(DriveInfoExfat, AgreesWithFsstat) {
  ScratchDir dir;
  const std::string img = dir.Path("ex.img");
  ASSERT_EQ(RunTool("truncate -s 64M " + ShellQuote(img) + " && mkfs.exfat -L CARD " + ShellQuote(img)).exit_code, 0);
  const auto text = RunShell(std::string(MORVAL_BINARY) + " --drive A:=" + ShellQuote(img) + " --info");
  ASSERT_TRUE(text.has_value());
  auto ours = InfoOfDriveA(*text);
  const ToolRun fsstat = RunTool("fsstat " + ShellQuote(img));
  EXPECT_EQ(ours["file system"], "exFAT");
  EXPECT_EQ(ours["label"], Find(fsstat.output, R"(Volume Label \(from root directory\): (\S+))"));
  // fsstat writes each of the serial's four bytes in hex without its leading zero.
  const std::string& serial = ours["serial number"];
  ASSERT_EQ(serial.size(), 9u) << *text;
  std::string as_fsstat;
  for (const std::size_t at : {0u, 2u, 5u, 7u}) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%lx", std::stoul(serial.substr(at, 2), nullptr, 16));
    as_fsstat += byte;
    if (at == 2) as_fsstat += '-';
  }
  EXPECT_EQ(Find(fsstat.output, R"(Volume Serial Number: ([0-9a-f]+-[0-9a-f]+))"), as_fsstat) << fsstat.output;
  EXPECT_EQ(std::stoull(ours["clusters total"]) + 1, std::stoull(Find(fsstat.output, R"(Cluster Range: 2 - (\d+))")));
  EXPECT_EQ(std::stoull(ours["bytes per sector"]) * std::stoull(ours["sectors per cluster"]),
            std::stoull(Find(fsstat.output, R"(Cluster Size: (\d+))")));
}

// exFAT in the first partition of a GPT disk, as sfdisk lays it out: where it lies is told.
TEST(DriveInfoExfat, APartitionSaysWhereItLies) {
  ScratchDir dir;
  const std::string img = dir.Path("gpt.img"), part = dir.Path("part.img");
  ASSERT_EQ(RunTool("truncate -s 40M " + ShellQuote(img) + " && echo 'start=2048, size=65536, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7' | "
                    "sfdisk -q -X gpt " + ShellQuote(img) + " && truncate -s 32M " + ShellQuote(part) +
                    " && mkfs.exfat -L 'Photos 2026' " + ShellQuote(part) + " >/dev/null && dd if=" + ShellQuote(part) + " of=" +
                    ShellQuote(img) + " bs=512 seek=2048 conv=notrunc status=none")
                .exit_code,
            0);
  const auto text = RunShell(std::string(MORVAL_BINARY) + " --drive A:=" + ShellQuote(img) + " --info");
  ASSERT_TRUE(text.has_value());
  auto ours = InfoOfDriveA(*text);
  EXPECT_EQ(ours["file system"], "exFAT") << *text;
  EXPECT_EQ(ours["partition scheme"], "GPT") << *text;
  EXPECT_EQ(ours["partition number"], "1");
  EXPECT_EQ(ours["partition start"], std::to_string(2048 * 512));
  EXPECT_EQ(ours["partition length"], std::to_string(65536 * 512));
  EXPECT_EQ(ours["label"], "Photos 2026");  // whole, not split as a name and extension
}

}  // namespace
}  // namespace morval::test
