/*
 * Builds FAT12, FAT16 and FAT32 images in memory, sound or with chosen damage, and can place them
 * on an MBR disk. The calls on the builder add nodes in directory order or note changes to make
 * later. Build then computes the geometry, assigns clusters, applies the FAT changes and writes
 * boot sector, FATs, directories and file data, ending with byte patches and truncation. Nodes
 * refer to each other by index, with 0 as the root, and paths are matched without regard to ASCII
 * case. Wrong use throws through Misuse.
 */
#include "support/fat_image_builder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace morval::test {
namespace {

constexpr std::size_t kRecord = 32;

void Put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  v[at] = static_cast<std::uint8_t>(x);
  v[at + 1] = static_cast<std::uint8_t>(x >> 8);
}
void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  Put16(v, at, x);
  Put16(v, at + 2, x >> 16);
}
void Put16(std::uint8_t* p, std::uint32_t x) {
  p[0] = static_cast<std::uint8_t>(x);
  p[1] = static_cast<std::uint8_t>(x >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t x) {
  Put16(p, x);
  Put16(p + 2, x >> 16);
}

[[noreturn]] void Misuse(const std::string& what) { throw std::invalid_argument("FatImageBuilder: " + what); }

// Touches a to z alone, so bytes above 127 in a path must match exactly.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// "README.TXT" -> "README  TXT"; a first byte E5 is stored as 05.
std::array<std::uint8_t, 11> StoredName(const std::string& name) {
  std::array<std::uint8_t, 11> out;
  out.fill(' ');
  // The two dot names have an empty base and would be refused by the check below.
  if (name == "." || name == "..") {
    std::memcpy(out.data(), name.data(), name.size());
    return out;
  }
  // Splits at the first dot, so a second one lands in the extension and is refused. Case is kept:
  // a lower-case name is stored in lower case, although lookups ignore it.
  std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos)
    Misuse("not an 8.3 name: " + name);
  std::memcpy(out.data(), base.data(), base.size());
  std::memcpy(out.data() + 8, ext.data(), ext.size());
  // E5 as a first byte marks a deleted entry, so a name that really begins with it is stored with
  // 05.
  if (out[0] == 0xE5) out[0] = 0x05;
  return out;
}

std::pair<std::string, std::string> SplitPath(const std::string& path) {
  std::size_t cut = path.rfind('\\');
  if (cut == std::string::npos) return {"", path};
  return {path.substr(0, cut), path.substr(cut + 1)};
}

// An 8-bit sum rotated right before each byte. Every long-name record carries it, which ties the
// records to the short entry that follows them.
std::uint8_t LongNameChecksum(const std::array<std::uint8_t, 11>& name) {
  std::uint8_t sum = 0;
  for (std::uint8_t c : name) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + c);
  return sum;
}

std::uint32_t EndOfChain(int bits) { return bits == 12 ? 0xFFF : bits == 16 ? 0xFFFF : 0x0FFFFFFF; }

}  // namespace

// `sequence` counts from 1, and part p carries the units from (p - 1) * 13 on. After the name
// comes one 0 and then FFFF: for 15 units, part 2 holds two units, the 0 and ten FFFF. A name of
// exactly 13 units fills its part and gets no 0. `for11` must point to 11 readable bytes and needs
// no terminator.
std::array<std::uint8_t, 32> LongNamePart(std::u16string_view units, int sequence, bool last, const char* for11) {
  static constexpr std::size_t kSlots[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  std::array<std::uint8_t, 11> short_name{};
  std::memcpy(short_name.data(), for11, 11);
  std::array<std::uint8_t, 32> r{};
  // 0x40 marks the part that ends the name, which is stored first in the directory.
  r[0] = static_cast<std::uint8_t>(sequence | (last ? 0x40 : 0));
  r[11] = 0x0F;
  r[13] = LongNameChecksum(short_name);
  for (std::size_t k = 0; k < 13; ++k) {
    const std::size_t at = static_cast<std::size_t>(sequence - 1) * 13 + k;
    const std::uint32_t unit = at < units.size() ? std::uint32_t{units[at]} : at == units.size() ? 0 : 0xFFFF;
    Put16(r.data() + kSlots[k], unit);
  }
  return r;
}

// The FAT12 row is a 1.44 MB floppy: 2880 sectors of 512 bytes. The FAT32 row has 68000 sectors so
// that about 66,900 clusters remain, because readers tell the width from the cluster count and
// FAT16 ends at 65,524.
FatLayout FatLayout::Default(int fat_bits) {
  switch (fat_bits) {
    case 12: return {12, 512, 1, 1, 2, 224, 2880, 0xF0};
    case 16: return {16, 512, 2, 4, 2, 512, 16384, 0xF8};
    case 32: return {32, 512, 1, 32, 2, 0, 68000, 0xF8};
    default: Misuse("FAT width must be 12, 16 or 32");
  }
}

// Byte offsets of the regions, which follow each other: reserved sectors, FATs, fixed root, data.
// The root begins where one more FAT would. For the FAT12 defaults that is sector 19, and data
// starts at sector 33 after 14 root sectors. FAT32 has no root sectors, so both offsets are the
// same.
struct FatImageBuilder::Geometry {
  FatLayout l;
  std::uint32_t fat_sectors = 0;
  std::uint32_t root_sectors = 0;
  std::uint32_t cluster_count = 0;
  std::uint32_t cluster_bytes = 0;
  std::uint64_t FatOffset(std::uint32_t i) const {
    return (static_cast<std::uint64_t>(l.reserved_sectors) + i * fat_sectors) * l.bytes_per_sector;
  }
  std::uint64_t RootOffset() const { return FatOffset(l.fat_count); }
  std::uint64_t DataOffset() const { return RootOffset() + static_cast<std::uint64_t>(root_sectors) * l.bytes_per_sector; }
  std::uint64_t ClusterOffset(std::uint32_t c) const { return DataOffset() + static_cast<std::uint64_t>(c - 2) * cluster_bytes; }
  std::uint64_t Bytes() const { return static_cast<std::uint64_t>(l.total_sectors) * l.bytes_per_sector; }
};

// A zero in these fields means the default for the width; bytes_per_sector and fat_count are taken
// as given. FAT32 forces root_entries to 0, since its root lives in clusters. An unknown width
// throws in Default before anything is set up.
FatImageBuilder::FatImageBuilder(const FatLayout& layout) : layout_(layout) {
  FatLayout d = FatLayout::Default(layout.fat_bits);
  auto or_default = [](std::uint32_t v, std::uint32_t def) { return v != 0 ? v : def; };
  layout_.sectors_per_cluster = or_default(layout.sectors_per_cluster, d.sectors_per_cluster);
  layout_.reserved_sectors = or_default(layout.reserved_sectors, d.reserved_sectors);
  layout_.root_entries = layout.fat_bits == 32 ? 0 : or_default(layout.root_entries, d.root_entries);
  layout_.total_sectors = or_default(layout.total_sectors, d.total_sectors);
  layout_.media = layout.media != 0 ? layout.media : d.media;
  // The root must be node 0: a parent index of 0 and the empty path both stand for it.
  Node root{Kind::kDir, {}, {}, {}, {}, {}, {}, 0, 0, 0};
  nodes_.push_back(root);
  paths_[""] = 0;
}

std::size_t FatImageBuilder::DirNode(const std::string& path) const {
  auto it = paths_.find(Upper(path));
  if (it == paths_.end() || nodes_[it->second].kind != Kind::kDir) Misuse("no directory " + path);
  return it->second;
}

std::size_t FatImageBuilder::NodeAt(const std::string& path) const {
  auto it = paths_.find(Upper(path));
  if (it == paths_.end()) Misuse("nothing at " + path);
  return it->second;
}

// The parent has to exist already. The order of the calls becomes the order of the records on
// disk, which long names depend on.
std::size_t FatImageBuilder::Add(const std::string& dir, Node node) {
  std::size_t parent = DirNode(dir);
  node.parent = parent;
  nodes_.push_back(std::move(node));
  std::size_t index = nodes_.size() - 1;
  nodes_[parent].children.push_back(index);
  return index;
}

FatImageBuilder& FatImageBuilder::Dir(const std::string& path, EntryFields fields) {
  auto [dir, name] = SplitPath(path);
  // Fills in an unset attribute only, so a caller can still ask for an explicit 0.
  if (!fields.attr) fields.attr = 0x10;
  Node n{Kind::kDir, StoredName(name), fields, {}, {}, {}, {}, 0, 0, 0};
  std::size_t index = Add(dir, n);
  // emplace keeps an existing path. A second entry of the same name is still written to the
  // directory, but the path goes on meaning the first.
  paths_.emplace(Upper(path), index);
  return *this;
}

FatImageBuilder& FatImageBuilder::File(const std::string& path, EntryFields fields) {
  auto [dir, name] = SplitPath(path);
  if (!fields.attr) fields.attr = 0x20;
  Node n{Kind::kFile, StoredName(name), fields, {}, {}, {}, {}, 0, 0, 0};
  std::size_t index = Add(dir, n);
  paths_.emplace(Upper(path), index);
  return *this;
}

FatImageBuilder& FatImageBuilder::Files(const std::string& dir, const std::string& stem, int count, EntryFields fields) {
  // Four digits follow the stem, and together they must fit the 8 characters of the base name.
  if (stem.size() > 4) Misuse("stem longer than 4: " + stem);
  for (int i = 1; i <= count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%04d.DAT", stem.c_str(), i);
    File(dir.empty() ? name : dir + "\\" + name, fields);
  }
  return *this;
}

// The text goes into a root record and, through label_, into the boot sector. No path is
// registered, so it cannot be looked up later.
FatImageBuilder& FatImageBuilder::Label(const std::string& eleven, EntryFields fields) {
  if (eleven.size() > 11) Misuse("label longer than 11: " + eleven);
  if (!fields.attr) fields.attr = 0x08;
  Node n{Kind::kLabel, {}, fields, {}, {}, {}, {}, 0, 0, 0};
  n.name.fill(' ');
  std::memcpy(n.name.data(), eleven.data(), eleven.size());
  label_ = eleven;
  Add("", n);
  return *this;
}

// Replaces the 11 stored bytes without the 8.3 checks, which makes otherwise refused names
// possible. The entry is still found under the path it was added with.
FatImageBuilder& FatImageBuilder::StoreName(const std::string& path, const std::string& eleven) {
  if (eleven.size() > 11) Misuse("stored name longer than 11: " + eleven);
  Node& n = nodes_[NodeAt(path)];
  n.name.fill(' ');
  std::memcpy(n.name.data(), eleven.data(), eleven.size());
  return *this;
}

// Writes a record with E5 as its first byte. It gets no path and no clusters, whatever size its
// fields state.
FatImageBuilder& FatImageBuilder::Deleted(const std::string& dir, const std::string& name, EntryFields fields) {
  if (!fields.attr) fields.attr = 0x20;
  Node n{Kind::kDeleted, StoredName(name), fields, {}, {}, {}, {}, 0, 0, 0};
  n.name[0] = 0xE5;
  Add(dir, n);
  return *this;
}

FatImageBuilder& FatImageBuilder::LongName(const std::string& dir, const std::string& ascii_name) {
  std::u16string units;
  // The cast keeps a byte above 127 from being sign-extended into a unit like FFE9.
  for (char c : ascii_name) units.push_back(static_cast<std::uint8_t>(c));
  return LongName(dir, units);
}

// Add the long name before the entry it belongs to: without `made_for`, the checksum is taken from
// the next entry that is not itself a long name. Giving 11 other bytes in `made_for` yields
// records that do not match their neighbour.
FatImageBuilder& FatImageBuilder::LongName(const std::string& dir, const std::u16string& units,
                                           const std::optional<std::string>& made_for) {
  if (units.empty() || units.size() > 255) Misuse("bad long name");
  if (made_for && made_for->size() != 11) Misuse("a long name is made for 11 name bytes");
  Node n{Kind::kLongName, {}, {}, units, {}, {}, {}, 0, 0, 0};
  if (made_for) {
    std::copy_n(made_for->begin(), 11, n.name.begin());
    n.made_for = true;
  }
  Add(dir, n);
  return *this;
}

FatImageBuilder& FatImageBuilder::Raw(const std::string& dir, const std::array<std::uint8_t, 32>& record) {
  Node n{Kind::kRaw, {}, {}, {}, record, {}, {}, 0, 0, 0};
  Add(dir, n);
  return *this;
}

// Paths for LoopChain, EndChainWith and PointAt are looked up during Build, so they may be named
// before they are added. SetFirstCluster and StoreName look theirs up at once.
FatImageBuilder& FatImageBuilder::LoopChain(const std::string& path) {
  loops_.push_back(Upper(path));
  return *this;
}
FatImageBuilder& FatImageBuilder::EndChainWith(const std::string& path, std::uint32_t value) {
  chain_ends_.emplace_back(Upper(path), value);
  return *this;
}
FatImageBuilder& FatImageBuilder::PointAt(const std::string& path, const std::string& target) {
  point_at_.emplace_back(Upper(path), Upper(target));
  return *this;
}
// Changes the cluster in the directory record alone. The node keeps the clusters it was given, and
// its data is written there.
FatImageBuilder& FatImageBuilder::SetFirstCluster(const std::string& path, std::uint32_t cluster) {
  nodes_[NodeAt(path)].first_cluster_override = cluster;
  return *this;
}
FatImageBuilder& FatImageBuilder::SetFatEntry(std::uint32_t cluster, std::uint32_t value) {
  fat_entries_.emplace_back(cluster, value);
  return *this;
}
// The offset counts from the start of the image and may lie beyond the boot sector. Patches go in
// after everything else is written, so they overwrite it, and FAT32's backup boot sector does not
// receive them.
FatImageBuilder& FatImageBuilder::PatchBoot(std::size_t offset, std::vector<std::uint8_t> bytes) {
  boot_patches_.emplace_back(offset, std::move(bytes));
  return *this;
}
FatImageBuilder& FatImageBuilder::PatchBoot16(std::size_t offset, std::uint16_t value) {
  return PatchBoot(offset, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
}
FatImageBuilder& FatImageBuilder::SetFsInfoFree(std::uint32_t value) {
  fsinfo_free_ = value;
  return *this;
}
FatImageBuilder& FatImageBuilder::TruncateTo(std::size_t bytes) {
  truncate_to_ = bytes;
  return *this;
}

// Must give the number of records WriteDirectory will write, because a directory's clusters are
// sized from it. A long name takes one record for each 13 units begun, so 14 units take two.
std::size_t FatImageBuilder::RecordCount(const Node& dir) const {
  std::size_t count = (&dir != &nodes_[0] && dir.fields.dots) ? 2 : 0;
  for (std::size_t c : dir.children) {
    const Node& n = nodes_[c];
    count += n.kind == Kind::kLongName ? (n.long_name.size() + 12) / 13 : 1;
  }
  return count;
}

FatImageBuilder::Geometry FatImageBuilder::Compute() const {
  Geometry g;
  g.l = layout_;
  const FatLayout& l = g.l;
  g.cluster_bytes = l.bytes_per_sector * l.sectors_per_cluster;
  g.root_sectors = (l.root_entries * 32 + l.bytes_per_sector - 1) / l.bytes_per_sector;
  // The FAT must hold an entry for every cluster, and its own size takes from the clusters.
  std::uint32_t fat_sectors = 1;
  // Starts with one FAT sector and grows it until it suffices. For the FAT32 defaults the first
  // pass has 67,966 clusters and needs 532 sectors; the second, with 66,904 clusters, needs 523
  // and stops. The FAT keeps its 532 sectors, so it may be a little larger than needed. The size
  // only grows and the clusters only shrink, so the loop ends.
  for (;;) {
    std::uint64_t meta = l.reserved_sectors + static_cast<std::uint64_t>(l.fat_count) * fat_sectors + g.root_sectors;
    if (meta >= l.total_sectors) Misuse("no room for data");
    std::uint64_t clusters = (l.total_sectors - meta) / l.sectors_per_cluster;
    // Two entries belong to no cluster, and the added byte covers the half byte that an odd count
    // of 12-bit entries leaves.
    std::uint64_t fat_bytes = (clusters + 2) * static_cast<std::uint64_t>(l.fat_bits) / 8 + 1;
    auto need = static_cast<std::uint32_t>((fat_bytes + l.bytes_per_sector - 1) / l.bytes_per_sector);
    if (need <= fat_sectors) {
      g.cluster_count = static_cast<std::uint32_t>(clusters);
      break;
    }
    fat_sectors = need;
  }
  g.fat_sectors = fat_sectors;
  return g;
}

// Gives nodes consecutive clusters in the order they were added, then applies the requested
// damage. On FAT32 the root comes first and so gets cluster 2, the number WriteBoot stores as the
// root cluster.
void FatImageBuilder::AssignClusters(const Geometry& g) {
  fat_.assign(g.cluster_count + 2, 0);
  std::uint32_t next = 2;
  const std::uint32_t eoc = EndOfChain(g.l.fat_bits);
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    Node& n = nodes_[i];
    n.first_cluster = 0;
    n.clusters = 0;
    std::uint64_t bytes = 0;
    // The root of FAT12 and FAT16 has its own fixed area and takes no clusters.
    if (n.kind == Kind::kDir && (i != 0 || g.l.fat_bits == 32))
      bytes = std::max<std::uint64_t>(1, RecordCount(n) * kRecord);
    else if (n.kind == Kind::kFile)
      bytes = n.fields.size;
    // Empty files and records that are neither file nor directory keep first cluster 0.
    if (bytes == 0) continue;
    n.clusters = static_cast<std::uint32_t>((bytes + g.cluster_bytes - 1) / g.cluster_bytes);
    if (next + n.clusters > g.cluster_count + 2) Misuse("the image is full");
    n.first_cluster = next;
    for (std::uint32_t k = 0; k + 1 < n.clusters; ++k) fat_[next + k] = next + k + 1;
    fat_[next + n.clusters - 1] = eoc;
    next += n.clusters;
  }
  // Entry 0 holds the media byte below ones: FF0 for a FAT12 floppy, FFF8 for FAT16 with media F8.
  fat_[0] = 0x0FFFFF00u & eoc;
  fat_[0] |= g.l.media;
  fat_[1] = eoc;
  // Counted before the damage below, so the free count describes the layout as first assigned.
  free_clusters_ = g.cluster_count - (next - 2);
  // From here on later steps win over earlier ones, and SetFatEntry has the last word. A file in
  // clusters 5, 6 and 7 loops by entry 7 becoming 5. The paths named for a loop or a chain end
  // must own at least one cluster.
  for (const std::string& path : loops_) {
    const Node& n = nodes_[NodeAt(path)];
    fat_[n.first_cluster + n.clusters - 1] = n.first_cluster;
  }
  for (const auto& [path, value] : chain_ends_) {
    const Node& n = nodes_[NodeAt(path)];
    fat_[n.first_cluster + n.clusters - 1] = value;
  }
  // Takes the cluster assigned to the target, not one set for it by an override, and leaves both
  // chains in the FAT as they are.
  for (const auto& [path, target] : point_at_) nodes_[NodeAt(path)].first_cluster_override = nodes_[NodeAt(target)].first_cluster;
  for (const auto& [cluster, value] : fat_entries_) {
    if (cluster >= fat_.size()) Misuse("FAT entry beyond the FAT");
    fat_[cluster] = value;
  }
}

void FatImageBuilder::WriteBoot(const Geometry& g, std::vector<std::uint8_t>& image) const {
  const FatLayout& l = g.l;
  bool fat32 = l.fat_bits == 32;
  image[0] = 0xEB;
  image[1] = fat32 ? 0x58 : 0x3C;
  image[2] = 0x90;
  std::memcpy(&image[3], "MORVALTS", 8);
  Put16(image, 11, l.bytes_per_sector);
  image[13] = static_cast<std::uint8_t>(l.sectors_per_cluster);
  Put16(image, 14, l.reserved_sectors);
  image[16] = static_cast<std::uint8_t>(l.fat_count);
  Put16(image, 17, l.root_entries);
  // The 16-bit field is used when the number fits; otherwise it stays 0, which sends readers to
  // the 32-bit one.
  if (l.total_sectors < 65536 && !fat32)
    Put16(image, 19, l.total_sectors);
  else
    Put32(image, 32, l.total_sectors);
  image[21] = l.media;
  if (!fat32) Put16(image, 22, g.fat_sectors);
  Put16(image, 24, 18);  // sectors per track
  Put16(image, 26, 2);   // heads
  // The fields from the drive number on are the same for all widths but start at 64 on FAT32,
  // where its extra fields come in between.
  std::size_t ext = fat32 ? 64 : 36;
  if (fat32) {
    Put32(image, 36, g.fat_sectors);
    Put32(image, 44, 2);  // root cluster: the first one laid out
    Put16(image, 48, 1);  // FSInfo
    Put16(image, 50, 6);  // backup boot sector
  }
  image[ext] = l.media == 0xF0 ? 0x00 : 0x80;
  image[ext + 2] = 0x29;
  Put32(image, ext + 3, 0x1234ABCD);
  std::string label = label_.empty() ? "NO NAME" : label_;
  std::memset(&image[ext + 7], ' ', 11);
  std::memcpy(&image[ext + 7], label.data(), label.size());
  const char* type = fat32 ? "FAT32   " : l.fat_bits == 16 ? "FAT16   " : "FAT12   ";
  std::memcpy(&image[ext + 18], type, 8);
  image[510] = 0x55;
  image[511] = 0xAA;
  if (fat32) {
    std::size_t info = l.bytes_per_sector;
    Put32(image, info, 0x41615252);
    Put32(image, info + 484, 0x61417272);
    // free_clusters_ comes from AssignClusters, so that has to run before. A value given to
    // SetFsInfoFree replaces it.
    Put32(image, info + 488, fsinfo_free_.value_or(free_clusters_));
    Put32(image, info + 492, 0xFFFFFFFF);
    Put32(image, info + 508, 0xAA550000);
    // Copies the boot sector and FSInfo to sectors 6 and 7, so FAT32 needs at least 8 reserved
    // sectors. It comes last so that the copy is complete.
    std::copy_n(image.begin(), 2 * l.bytes_per_sector, image.begin() + 6 * l.bytes_per_sector);
  }
}

void StoreFatEntry(std::vector<std::uint8_t>& fat, int fat_bits, std::uint32_t cluster, std::uint32_t value) {
  switch (fat_bits) {
    case 12: {
      // Two 12-bit entries share three bytes, and the shared middle byte must keep the neighbour's
      // half. Cluster 3 with value ABC starts at byte 4: its high half becomes C, and byte 5
      // becomes AB.
      const std::size_t at = cluster * 3 / 2;
      if (cluster % 2 == 0) {
        fat[at] = static_cast<std::uint8_t>(value);
        fat[at + 1] = static_cast<std::uint8_t>((fat[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
      } else {
        fat[at] = static_cast<std::uint8_t>((fat[at] & 0x0F) | ((value << 4) & 0xF0));
        fat[at + 1] = static_cast<std::uint8_t>(value >> 4);
      }
      break;
    }
    case 16: Put16(fat, cluster * 2, value); break;
    default: Put32(fat, cluster * 4, value); break;
  }
}

void FatImageBuilder::WriteFats(const Geometry& g, std::vector<std::uint8_t>& image) const {
  std::vector<std::uint8_t> fat(static_cast<std::size_t>(g.fat_sectors) * g.l.bytes_per_sector);
  for (std::uint32_t c = 0; c < fat_.size(); ++c) StoreFatEntry(fat, g.l.fat_bits, c, fat_[c]);
  // The FAT is encoded once and copied, so all copies are equal, damage included.
  for (std::uint32_t i = 0; i < g.l.fat_count; ++i) std::copy(fat.begin(), fat.end(), image.begin() + static_cast<std::ptrdiff_t>(g.FatOffset(i)));
}

// The cluster is passed separately because the dot records and overridden entries use another one
// than the node's own.
std::array<std::uint8_t, 32> FatImageBuilder::EntryRecord(const Node& n, std::uint32_t cluster) const {
  std::array<std::uint8_t, 32> r{};
  std::memcpy(r.data(), n.name.data(), 11);
  r[11] = n.fields.attr.value_or(0);
  Put16(r.data() + 14, n.fields.time);
  Put16(r.data() + 16, n.fields.date);
  Put16(r.data() + 18, n.fields.date);
  // Only FAT32 has the high half of the cluster here; on the other widths the bytes stay 0.
  if (layout_.fat_bits == 32) Put16(r.data() + 20, cluster >> 16);
  Put16(r.data() + 22, n.fields.time);
  Put16(r.data() + 24, n.fields.date);
  Put16(r.data() + 26, cluster & 0xFFFF);
  // A directory's size field is 0 by convention; its length follows from its chain.
  Put32(r.data() + 28, n.kind == Kind::kDir ? 0 : n.fields.size);
  return r;
}

void FatImageBuilder::WriteDirectory(const Geometry& g, std::size_t dir, std::vector<std::uint8_t>& image) const {
  const Node& d = nodes_[dir];
  std::vector<std::array<std::uint8_t, 32>> records;
  if (dir != 0 && d.fields.dots) {
    Node dot = d;
    dot.name = StoredName(".");
    records.push_back(EntryRecord(dot, d.first_cluster));
    dot.name = StoredName("..");
    // The parent's cluster is written as 0 when the parent is the root, on FAT32 as well, although
    // the root has a cluster there.
    records.push_back(EntryRecord(dot, d.parent == 0 ? 0 : nodes_[d.parent].first_cluster));
  }
  for (std::size_t i = 0; i < d.children.size(); ++i) {
    const Node& n = nodes_[d.children[i]];
    switch (n.kind) {
      case Kind::kLongName: {
        std::array<std::uint8_t, 11> next_name = n.name;
        // Passes over further long names to the entry behind them, so several long names in a row
        // all get that entry's checksum. With nothing behind, the checksum is that of 11 zero
        // bytes.
        for (std::size_t j = i + 1; j < d.children.size() && !n.made_for; ++j) {
          if (nodes_[d.children[j]].kind == Kind::kLongName) continue;
          const Node& next = nodes_[d.children[j]];
          if (next.kind == Kind::kRaw) {
            std::copy_n(next.raw.begin(), 11, next_name.begin());  // the raw record's own name
          } else {
            next_name = next.name;
          }
          break;
        }
        const std::size_t parts = (n.long_name.size() + 12) / 13;
        // Parts go in from last to first, as on disk: 30 units make parts 3, 2 and 1, and 3
        // carries the end mark.
        for (std::size_t p = parts; p > 0; --p)
          records.push_back(LongNamePart(n.long_name, static_cast<int>(p), p == parts,
                                         reinterpret_cast<const char*>(next_name.data())));
        break;
      }
      case Kind::kRaw: records.push_back(n.raw); break;
      default: records.push_back(EntryRecord(n, n.first_cluster_override.value_or(n.first_cluster))); break;
    }
  }
  std::uint64_t at;
  if (dir == 0 && g.l.fat_bits != 32) {
    // The fixed root cannot grow, and more records than root_entries would run into the data area.
    if (records.size() > g.l.root_entries) Misuse("the root directory is full");
    at = g.RootOffset();
  } else {
    // Writes straight on from the first cluster, which works because the clusters were assigned
    // consecutively. Loops and changed chain ends in the FAT do not affect where the records go.
    at = g.ClusterOffset(d.first_cluster);
  }
  for (const auto& r : records) {
    std::copy(r.begin(), r.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    at += kRecord;
  }
}

// AssignClusters has to run before the writers, which need its FAT, first clusters and free count.
// Patches come after all of them, and truncation last, so a patch may touch bytes that are then
// cut off.
std::vector<std::uint8_t> FatImageBuilder::Build() {
  Geometry g = Compute();
  cluster_count_ = g.cluster_count;
  AssignClusters(g);
  std::vector<std::uint8_t> image(static_cast<std::size_t>(g.Bytes()));
  WriteBoot(g, image);
  WriteFats(g, image);
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const Node& n = nodes_[i];
    if (n.kind == Kind::kDir) WriteDirectory(g, i, image);
    if (n.kind == Kind::kFile && n.first_cluster != 0) {
      auto start = static_cast<std::ptrdiff_t>(g.ClusterOffset(n.first_cluster));
      for (std::uint32_t k = 0; k < n.fields.size; ++k) image[static_cast<std::size_t>(start) + k] = static_cast<std::uint8_t>('A' + k % 26);
    }
  }
  for (const auto& [offset, bytes] : boot_patches_) {
    if (offset + bytes.size() > image.size()) Misuse("patch beyond the image");
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  // Shortens the image but never extends it; a larger value has no effect.
  if (truncate_to_ && *truncate_to_ < image.size()) image.resize(*truncate_to_);
  return image;
}

// Runs the geometry alone, so it can be asked before Build, for example to pick a cluster number
// past the end.
std::uint32_t FatImageBuilder::PlannedClusterCount() const { return Compute().cluster_count; }

// Reports the cluster assigned by the last Build, or 0 before one, and ignores overrides. The root
// of FAT12 and FAT16 has none and gives 0.
std::uint32_t FatImageBuilder::FirstClusterOf(const std::string& path) const {
  if (path.empty()) return layout_.fat_bits == 32 ? nodes_[0].first_cluster : 0;
  return nodes_[NodeAt(path)].first_cluster;
}

std::vector<std::uint8_t> BuildMbrDisk(const std::vector<MbrPartition>& partitions) {
  if (partitions.size() > 4) Misuse("an MBR has four entries");
  std::vector<std::uint8_t> disk(512);
  // The first partition starts at sector 2048, 1 MiB into the disk, unless it names its own place.
  std::uint64_t next = 2048;
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    const MbrPartition& p = partitions[i];
    std::uint32_t sectors = static_cast<std::uint32_t>((p.file_system.size() + 511) / 512);
    std::uint64_t first = p.first_sector != 0 ? p.first_sector : next;
    std::uint8_t* e = disk.data() + 446 + 16 * i;
    e[1] = 0xFE, e[2] = 0xFF, e[3] = 0xFF;  // CHS unused: LBA only
    e[4] = p.type;
    e[5] = 0xFE, e[6] = 0xFF, e[7] = 0xFF;
    Put32(e + 8, static_cast<std::uint32_t>(first));
    // The stated count may differ from the real size of the file system, which makes a partition
    // too long or too short for its contents.
    Put32(e + 12, p.sector_count.value_or(sectors));
    if (!p.file_system.empty()) {
      std::size_t at = static_cast<std::size_t>(first * 512);
      // Grows the disk as needed and never shrinks it, so partitions may be given in any order.
      // Gaps are filled with zeros.
      if (disk.size() < at + p.file_system.size()) disk.resize(at + p.file_system.size());
      std::copy(p.file_system.begin(), p.file_system.end(), disk.begin() + static_cast<std::ptrdiff_t>(at));
      // The boot sector repeats the partition's start at byte 28, so it is updated to match the
      // place chosen here.
      if (p.file_system.size() >= 512) Put32(disk, at + 28, static_cast<std::uint32_t>(first));  // hidden sectors
      // Rounds up to the next multiple of 2048: a floppy image at 2048 ends at 4928, and the next
      // partition starts at 6144. An entry without a file system does not move it.
      next = (first + sectors + 2047) / 2048 * 2048;
    }
  }
  disk[510] = 0x55;
  disk[511] = 0xAA;
  return disk;
}

void WriteImageFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Misuse("cannot create " + path);
  constexpr std::size_t kBlock = 4096;
  // Sets the full size first, so blocks of zeros can be skipped and read back as holes. O_TRUNC
  // has dropped any old contents that could show through there.
  bool ok = ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  for (std::size_t at = 0; ok && at < bytes.size(); at += kBlock) {
    std::size_t len = std::min(kBlock, bytes.size() - at);
    static const std::uint8_t kZeros[kBlock] = {};
    if (std::memcmp(bytes.data() + at, kZeros, len) == 0) continue;
    // A short write counts as a failure and ends the loop.
    ok = ::pwrite(fd, bytes.data() + at, len, static_cast<off_t>(at)) == static_cast<ssize_t>(len);
  }
  ::close(fd);
  // Throws after the close, so the descriptor is released on failure too.
  if (!ok) Misuse("cannot write " + path);
}

}  // namespace morval::test
