/*
 * Builds the report of the drives as one string. Each letter from A to Z that has a volume is
 * asked for its facts, and RowsOf turns them into rows of key, label and value. AppendText and
 * AppendJson both render those same rows, so the two forms agree in content and order. An unknown
 * value keeps its row and shows as "-" or null, but the DOS rows are left out together when there
 * are no such figures.
 */
#include "frame/drive_info.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/console/json_text.h"
#include "platform/dos/cp437.h"
#include "platform/dos/disk_services.h"
#include "platform/dos/failure_report.h"
#include "platform/dos/volume.h"

namespace morval {
namespace {

// A value of one line: a number, a text, or none (null; "-" in the text).
using Value = std::variant<std::monostate, std::uint64_t, std::string>;

// The key and label are views, so they must refer to text that outlives the row, as the literals
// here do; the value owns its string.
struct Row {
  std::string_view key;    // the JSON key
  std::string_view label;  // the text's words
  Value value;
};

// For texts held in the code page, which both output forms need as UTF-8.
Value Text(const std::string& cp437_text) {
  std::string utf8;
  cp437::AppendAsUtf8(utf8, cp437_text);
  return utf8;
}

// A count of 0 stays a number; only an absent one becomes none.
Value Optional(const std::optional<std::uint64_t>& n) { return n ? Value(*n) : Value(); }

// The buffer holds exactly eight digits, the dash and the terminator: 0x1A2B3C4D gives
// "1A2B-3C4D".
std::string SerialText(std::uint32_t serial) {
  char text[10];
  std::snprintf(text, sizeof text, "%04X-%04X", serial >> 16, serial & 0xFFFF);
  return text;
}

// The figures F6 shows: those the DOS call gives, cluster size doubled until the counts
// fit its 16-bit registers.
struct DosFigures {
  std::uint64_t sectors_per_cluster = 0, free_clusters = 0, bytes_per_sector = 0, total_clusters = 0;
};
std::optional<DosFigures> ScaledForDos(const DiskFigures& f) {
  DosRegs regs;
  ScaleFiguresForRegisters(f, regs);
  // The DOS free-space call marks failure with FFFF in AX, so this is not a number of sectors per
  // cluster.
  if (regs.ax == 0xFFFF) return std::nullopt;
  return DosFigures{regs.ax, regs.bx, regs.cx, regs.dx};
}

std::vector<Row> RowsOf(const VolumeFacts& facts) {
  const DiskFigures& f = facts.figures;
  // With 512-byte sectors and 4 sectors per cluster this is 2048, so 1000 free clusters are
  // 2048000 bytes free.
  const std::uint64_t cluster_bytes = f.bytes_per_sector * f.sectors_per_cluster;
  // The four partition rows all depend on the scheme: without one, their numbers would look like
  // real figures. The free count stored in FSInfo and the counted one keep separate rows, so a
  // difference between them can be seen.
  std::vector<Row> rows = {
      {"file_system", "file system", facts.file_system.empty() ? Value() : Value(facts.file_system)},
      {"label", "label", facts.label.empty() ? Value() : Text(facts.label)},
      {"boot_label", "boot sector label", facts.boot_label.empty() ? Value() : Text(facts.boot_label)},
      {"serial", "serial number", facts.serial ? Value(SerialText(*facts.serial)) : Value()},
      {"partition_scheme", "partition scheme", facts.partition_scheme.empty() ? Value() : Value(facts.partition_scheme)},
      {"partition_number", "partition number", facts.partition_scheme.empty() ? Value() : Value(std::uint64_t(facts.partition_number))},
      {"partition_start", "partition start", facts.partition_scheme.empty() ? Value() : Value(facts.partition_start)},
      {"partition_length", "partition length", facts.partition_scheme.empty() ? Value() : Value(facts.partition_length)},
      {"bytes_per_sector", "bytes per sector", f.bytes_per_sector},
      {"sectors_per_cluster", "sectors per cluster", f.sectors_per_cluster},
      {"clusters_total", "clusters total", f.total_clusters},
      {"clusters_free", "clusters free", f.free_clusters},
      {"bytes_total", "bytes total", f.total_clusters * cluster_bytes},
      {"bytes_free", "bytes free", f.free_clusters * cluster_bytes},
      {"fsinfo_free", "FSInfo free clusters", facts.fsinfo_free ? Value(std::uint64_t{*facts.fsinfo_free}) : Value()},
      {"counted_free", "counted free clusters", Optional(facts.counted_free)},
  };
  if (const auto dos = ScaledForDos(f)) {
    // The DOS counts are in clusters that may have been enlarged, so their byte totals need this
    // size and not `cluster_bytes`.
    const std::uint64_t dos_cluster = dos->sectors_per_cluster * dos->bytes_per_sector;
    rows.push_back({"dos_sectors_per_cluster", "DOS sectors per cluster", dos->sectors_per_cluster});
    rows.push_back({"dos_bytes_per_sector", "DOS bytes per sector", dos->bytes_per_sector});
    rows.push_back({"dos_clusters_total", "DOS clusters total", dos->total_clusters});
    rows.push_back({"dos_clusters_free", "DOS clusters free", dos->free_clusters});
    rows.push_back({"dos_bytes_total", "DOS bytes total", dos->total_clusters * dos_cluster});
    rows.push_back({"dos_bytes_free", "DOS bytes free", dos->free_clusters * dos_cluster});
  }
  return rows;
}

std::string ValueText(const Value& v) {
  if (const auto* n = std::get_if<std::uint64_t>(&v)) return std::to_string(*n);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return "-";
}

// Labels in one column, values from the same column on, as minfo aligns them.
void AppendText(std::string& out, char letter, const std::vector<Row>& rows) {
  constexpr std::size_t kValueColumn = 26;
  out += std::string("drive ") + letter + ":\n";
  for (const Row& row : rows) {
    std::string line = "  " + std::string(row.label);
    // The longest label, "DOS sectors per cluster", takes 25 columns with its indent and so gets
    // one blank. A longer one would still get a blank but push its value out of the column.
    line.resize(std::max(kValueColumn, line.size() + 1), ' ');
    out += line + ValueText(row.value) + "\n";
  }
}

void AppendJson(std::string& out, char letter, const std::vector<Row>& rows) {
  JsonObject o;
  o.Add("drive", std::string_view(&letter, 1));
  for (const Row& row : rows) {
    if (const auto* n = std::get_if<std::uint64_t>(&row.value)) {
      o.AddJson(row.key, std::to_string(*n));  // past the 63 bits of the object's numbers
    } else if (const auto* s = std::get_if<std::string>(&row.value)) {
      o.Add(row.key, std::string_view(*s));
    } else {
      o.AddNull(row.key);
    }
  }
  out.append(o.Text()).append("\n");
}

}  // namespace

std::string DriveInfoReport(Dos& dos, bool json) {
  std::string out;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    Volume* volume = dos.VolumeOf(letter);
    if (volume == nullptr) continue;
    auto facts = volume->Facts({});
    // A drive whose facts cannot be read gets a single error row, and the loop goes on to the next
    // letter.
    const std::vector<Row> rows = facts.ok() ? RowsOf(*facts)
                                             : std::vector<Row>{{"error", "error", Value(std::string(StatusReason(facts.status())))}};
    if (json) {
      AppendJson(out, letter, rows);
    } else {
      // Testing `out` instead of the letter keeps a blank line from coming first when A: is not
      // mounted. JSON gets none, as each of its lines must be an object.
      if (!out.empty()) out += "\n";  // a blank line between drives, a failed one too
      AppendText(out, letter, rows);
    }
  }
  return out;
}

}  // namespace morval
