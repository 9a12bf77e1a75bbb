/*
 * Lays out a complete exFAT volume in memory from a list of directories and files. Dir and File
 * add nodes to a tree held by index, with node 0 as the root; nothing is placed until Build. Build
 * sizes the volume, hands out clusters, writes file data, directory entries, the bitmap and both
 * boot regions, and records where each set and first cluster landed. SetOffset, FirstCluster,
 * ClusterOffset and FatOffset therefore give useful answers only after Build or WriteTo.
 */
#include "support/exfat_image_builder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace morval::test {
namespace {

void Put16(std::vector<std::uint8_t>& b, std::uint64_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::uint64_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
void Put64(std::vector<std::uint8_t>& b, std::uint64_t at, std::uint64_t v) {
  Put32(b, at, static_cast<std::uint32_t>(v));
  Put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// The lead byte gives the sequence length and the top bits, each following byte six more. Code
// points from 0x10000 up become two units: U+1F600 leaves 0xF600, stored as D83D DE00. Name
// lengths are counted in these units, not in characters.
std::u16string Utf16Of(const std::string& utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    char32_t cp = c;
    std::size_t n = 1;
    if (c >= 0xF0) { cp = c & 0x07; n = 4; } else if (c >= 0xE0) { cp = c & 0x0F; n = 3; } else if (c >= 0xC0) { cp = c & 0x1F; n = 2; }
    for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// Covers ASCII and Latin-1 letters, such as E9 to C9. F7 is the division sign and has no capital.
// The up-case table and the name hash both use this function, and they must agree or a lookup by
// hash would miss the name.
char16_t Capital(char16_t u) {
  if (u >= 'a' && u <= 'z') return static_cast<char16_t>(u - 0x20);
  if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<char16_t>(u - 0x20);
  return u;
}

// The up-case table, compressed: runs of units that are their own capitals as FFFF n.
std::vector<std::uint8_t> UpcaseTableBytes() {
  std::vector<std::uint8_t> t;
  const auto unit = [&](std::uint32_t u) {
    t.push_back(static_cast<std::uint8_t>(u));
    t.push_back(static_cast<std::uint8_t>(u >> 8));
  };
  std::uint32_t u = 0;
  while (u < 0x10000) {
    // Counts the units from u that map to themselves. The first run is 0 to 0x60, written as FFFF
    // 0061; then a to z follow as 26 plain units.
    std::uint32_t run = 0;
    while (u + run < 0x10000 && Capital(static_cast<char16_t>(u + run)) == u + run && run < 0xFFFF) ++run;
    // A marker and its count take two units, so a run of one or two is written out plainly at no
    // extra cost.
    if (run > 2) {
      unit(0xFFFF);
      unit(run);
      u += run;
    } else {
      unit(Capital(static_cast<char16_t>(u)));
      ++u;
    }
  }
  return t;
}

// Rotates the sum right by one bit, then adds the next byte. Passing in the previous sum continues
// it, which the boot checksum uses to leave out single bytes.
std::uint32_t Sum32(const std::uint8_t* p, std::size_t n, std::uint32_t sum = 0) {
  for (std::size_t i = 0; i < n; ++i) sum = ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + p[i];
  return sum;
}

// The same rotation in 16 bits, shared by the set checksum and the name hash: a sum of 1 and a
// byte of 2 give 0x8002.
std::uint16_t Step16(std::uint16_t sum, std::uint8_t b) {
  return static_cast<std::uint16_t>(((sum & 1) ? 0x8000u : 0u) + (sum >> 1) + b);
}

// Hashes the capitals, low byte first, so that names differing only in case get the same hash.
std::uint16_t NameHashOf(const std::u16string& name) {
  std::uint16_t sum = 0;
  for (const char16_t u : name) {
    const char16_t c = Capital(u);
    sum = Step16(sum, static_cast<std::uint8_t>(c & 0xFF));
    sum = Step16(sum, static_cast<std::uint8_t>(c >> 8));
  }
  return sum;
}

// One file entry, one stream entry and a name entry for each 15 units begun: 15 units take 3
// entries, 16 take 4.
std::size_t SetEntriesFor(const std::u16string& name) { return 2 + (name.size() + 14) / 15; }

// The date is in the high half with years from 1980, the time in the low half with seconds halved,
// so 3 means 6. A fixed stamp keeps images identical from run to run.
constexpr std::uint32_t kStamp = ((44u << 9 | 1u << 5 | 2u) << 16) | (3u << 11 | 4u << 5 | 3u);  // 2024-01-02 03:04:06

}  // namespace

// Bytes 2 and 3 hold the checksum itself and are left out, so a set can be summed again without
// clearing the old value. The volume GUID entry keeps its sum in the same place.
std::uint16_t ExfatSetSum(const std::uint8_t* set, std::size_t bytes) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < bytes; ++i)
    if (i != 2 && i != 3) sum = Step16(sum, set[i]);
  return sum;
}

// The root is node 0 and has no entry in by_path_, hence the separate case for the empty path.
std::size_t ExfatImageBuilder::NodeOf(const std::string& path) const {
  if (path.empty()) return 0;
  const auto it = by_path_.find(path);
  if (it == by_path_.end()) throw std::invalid_argument("no such directory: " + path);
  return it->second;
}

std::size_t ExfatImageBuilder::Add(const std::string& path, Node node) {
  const std::size_t slash = path.rfind('/');
  const std::size_t parent = NodeOf(slash == std::string::npos ? "" : path.substr(0, slash));
  if (!nodes_[parent].directory) throw std::invalid_argument("not a directory: " + path);
  node.name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The stream entry stores the name length in one byte, so 255 units is the limit.
  if (node.name.empty() || Utf16Of(node.name).size() > 255) throw std::invalid_argument("bad name: " + path);
  nodes_.push_back(std::move(node));
  // The parent is reached by index again because push_back may have moved the nodes.
  nodes_[parent].children.push_back(nodes_.size() - 1);
  by_path_[path] = nodes_.size() - 1;
  return nodes_.size() - 1;
}

void ExfatImageBuilder::Dir(const std::string& path, std::uint16_t attributes) {
  Node n;
  n.directory = true;
  n.file.attributes = attributes;
  Add(path, std::move(n));
}

void ExfatImageBuilder::File(const std::string& path, ExfatFileOptions options) {
  Node n;
  n.file = options;
  Add(path, std::move(n));
}

// Cluster numbers start at 2, so cluster 2 lies at the very start of the heap. A smaller number
// would wrap around.
std::uint64_t ExfatImageBuilder::ClusterOffset(std::uint32_t cluster) const {
  return heap_offset_ + (static_cast<std::uint64_t>(cluster - 2) << (options_.sector_shift + options_.cluster_shift));
}

std::uint64_t ExfatImageBuilder::FatOffset() const { return fat_offset_; }

// The order of the steps matters. Entry counts give the volume's size, every node must have its
// clusters before any directory can name them, and the bitmap's contents wait until all allocation
// is done. All results are assigned anew, so Build may be called again.
std::vector<std::uint8_t> ExfatImageBuilder::Build() {
  const std::uint64_t S = 1ull << options_.sector_shift;
  const std::uint64_t C = S << options_.cluster_shift;
  const auto clusters_for = [C](std::uint64_t bytes) { return (bytes + C - 1) / C; };
  const std::vector<std::uint8_t> upcase = UpcaseTableBytes();

  // What each directory's entries take.
  std::vector<std::uint64_t> dir_bytes(nodes_.size(), 0);
  std::uint64_t needed = clusters_for(upcase.size());
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const Node& n = nodes_[i];
    if (!n.directory) {
      // A fragmented file leaves a free cluster after each one it uses, so it is counted double:
      // 2000 bytes in 512-byte clusters use 4 and are counted as 8.
      needed += clusters_for(n.file.size) * (n.file.layout == ExfatLayout::kFragmented ? 2 : 1);
      continue;
    }
    // The root starts with the label, bitmap and up-case entries, and the GUID entry if asked for.
    std::uint64_t entries = i == 0 ? 3 + (options_.guid ? 1 : 0) : 0;
    for (const std::size_t c : n.children) entries += SetEntriesFor(Utf16Of(nodes_[c].name));
    // Even an empty directory owns one cluster. The size is a whole number of clusters, which the
    // copy into the image relies on.
    dir_bytes[i] = std::max<std::uint64_t>(1, clusters_for(entries * 32)) * C;
    needed += dir_bytes[i] / C;
  }
  std::uint32_t cc = options_.clusters;
  // Adds 16 clusters and an eighth as free space, then room for the bitmap, which needs a bit per
  // cluster. A count given in the options is used unchanged, and allocate throws if it is too
  // small.
  if (cc == 0) cc = static_cast<std::uint32_t>(needed + 16 + needed / 8);
  if (options_.clusters == 0) cc += static_cast<std::uint32_t>(clusters_for((cc + 8) / 8));
  const std::uint64_t bitmap_bytes = (cc + 7) / 8;

  // The two boot regions take 12 sectors each, so sector 32 lies clear of both.
  const std::uint64_t fat_sector = 32;
  // Two more entries than clusters, because FAT entries 0 and 1 belong to no cluster.
  const std::uint64_t fat_sectors = ((cc + 2) * 4ull + S - 1) / S;
  const std::uint64_t spc = 1ull << options_.cluster_shift;
  // Rounds the heap up to a whole cluster: with 8 sectors per cluster, 32 + 9 = 41 becomes 48.
  const std::uint64_t heap_sector = (fat_sector + fat_sectors + spc - 1) / spc * spc;
  const std::uint64_t volume_sectors = heap_sector + static_cast<std::uint64_t>(cc) * spc;
  fat_offset_ = fat_sector * S;
  heap_offset_ = heap_sector * S;
  std::vector<std::uint8_t> img(volume_sectors * S, 0);

  std::uint32_t next = 2;
  std::vector<bool> used(cc + 2, false);
  const auto fat = [&](std::uint32_t c, std::uint32_t v) { Put32(img, fat_offset_ + 4ull * c, v); };
  // Clusters for `bytes`: consecutive (chained or not), or every other one.
  const auto allocate = [&](std::uint64_t bytes, ExfatLayout layout) -> std::uint32_t {
    const std::uint64_t n = clusters_for(bytes);
    // Cluster 0 stands for no allocation, as an empty file needs.
    if (n == 0) return 0;
    const std::uint32_t step = layout == ExfatLayout::kFragmented ? 2 : 1;
    // Tests the last cluster the run would take; cc + 1 is the highest valid number.
    if (next + (n - 1) * step > cc + 1) throw std::invalid_argument("the volume is too small");
    const std::uint32_t first = next;
    for (std::uint64_t k = 0; k < n; ++k) {
      const auto c = static_cast<std::uint32_t>(first + k * step);
      used[c] = true;
      // A contiguous run leaves its FAT entries at 0, since the flag in its stream entry tells
      // readers not to look there.
      if (layout != ExfatLayout::kContiguous) fat(c, k + 1 == n ? 0xFFFFFFFFu : c + step);
    }
    // Goes on after the last cluster used. A fragmented run of 4 from cluster 10 takes 10, 12, 14
    // and 16, next becomes 17, and 11, 13 and 15 stay free.
    next = static_cast<std::uint32_t>(first + (n - 1) * step + 1);
    return first;
  };
  // Writes `bytes` into the clusters from `first` as laid out.
  const auto write_data = [&](std::uint32_t first, ExfatLayout layout, const std::vector<std::uint8_t>& bytes) {
    const std::uint32_t step = layout == ExfatLayout::kFragmented ? 2 : 1;
    for (std::uint64_t at = 0; at < bytes.size(); at += C) {
      const auto c = static_cast<std::uint32_t>(first + (at / C) * step);
      std::memcpy(img.data() + ClusterOffset(c), bytes.data() + at, std::min<std::uint64_t>(C, bytes.size() - at));
    }
  };

  fat(0, 0xFFFFFFF8u);
  fat(1, 0xFFFFFFFFu);
  // Reserves the bitmap's clusters now, always from cluster 2, though its contents are written
  // near the end.
  const std::uint32_t bitmap_first = allocate(bitmap_bytes, ExfatLayout::kChained);
  const std::uint32_t upcase_first = allocate(upcase.size(), ExfatLayout::kChained);
  write_data(upcase_first, ExfatLayout::kChained, upcase);
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    Node& n = nodes_[i];
    if (n.directory) {
      n.data_length = dir_bytes[i];
      n.first_cluster = allocate(n.data_length, ExfatLayout::kChained);
    } else {
      n.data_length = n.file.size;
      n.contiguous = n.file.layout == ExfatLayout::kContiguous;
      n.first_cluster = allocate(n.data_length, n.file.layout);
      std::vector<std::uint8_t> data(n.data_length);
      // The letters start at an offset that depends on the node, so files added one after the
      // other differ in content.
      for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<std::uint8_t>('a' + (k + i) % 26);
      write_data(n.first_cluster, n.file.layout, data);
    }
  }

  // The directories' entries.
  std::map<std::size_t, std::string> paths{{0, ""}};
  // Turns the path map around, because the directory loop knows its children by index and must
  // record their offsets by path.
  for (const auto& [path, i] : by_path_) paths[i] = path;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const Node& dir = nodes_[i];
    if (!dir.directory) continue;
    std::vector<std::uint8_t> d(dir.data_length, 0);
    std::size_t at = 0;
    const auto entry = [&]() { std::size_t e = at; at += 32; return e; };
    if (i == 0) {
      if (!options_.label.empty()) {
        const std::size_t e = entry();
        d[e] = 0x83;
        d[e + 1] = static_cast<std::uint8_t>(options_.label.size());
        for (std::size_t k = 0; k < options_.label.size() && k < 11; ++k) Put16(d, e + 2 + 2 * k, options_.label[k]);
      } else {
        // The label type 0x83 without its in-use bit 0x80: an empty slot in place of a label.
        d[entry()] = 0x03;
      }
      std::size_t e = entry();
      d[e] = 0x81;
      Put32(d, e + 20, bitmap_first);
      Put64(d, e + 24, bitmap_bytes);
      e = entry();
      d[e] = 0x82;
      Put32(d, e + 4, Sum32(upcase.data(), upcase.size()));
      Put32(d, e + 20, upcase_first);
      Put64(d, e + 24, upcase.size());
      if (options_.guid) {
        e = entry();
        d[e] = 0xA0;
        for (std::size_t k = 0; k < 16; ++k) d[e + 6 + k] = static_cast<std::uint8_t>(0x10 + k);
        Put16(d, e + 2, ExfatSetSum(d.data() + e, 32));
      }
    }
    for (const std::size_t c : dir.children) {
      const Node& n = nodes_[c];
      const std::u16string name = Utf16Of(n.name);
      const std::size_t count = SetEntriesFor(name);
      const std::size_t f = at;
      at += 32 * count;
      d[f] = 0x85;
      // Counts the entries after the file entry, so a set of 3 stores 2.
      d[f + 1] = static_cast<std::uint8_t>(count - 1);
      Put16(d, f + 4, n.file.attributes);
      Put32(d, f + 8, kStamp);
      Put32(d, f + 12, kStamp);
      Put32(d, f + 16, kStamp);
      d[f + 22] = d[f + 23] = d[f + 24] = 0x80;  // UTC
      const std::size_t s = f + 32;
      d[s] = 0xC0;
      // Bit 0x01 says that the entry can have clusters, 0x02 that the FAT is not to be used for
      // them. An empty file has no run, so it does not get the second bit.
      d[s + 1] = static_cast<std::uint8_t>(0x01 | (n.contiguous && n.data_length > 0 ? 0x02 : 0x00));
      d[s + 3] = static_cast<std::uint8_t>(name.size());
      Put16(d, s + 4, NameHashOf(name));
      Put64(d, s + 8, n.data_length);
      Put32(d, s + 20, n.first_cluster);
      Put64(d, s + 24, n.data_length);
      for (std::size_t k = 0; k < name.size(); ++k) {
        // Name entries begin 64 bytes into the set. Unit 17 falls in the second one, at f + 96, as
        // its third unit, at byte 6.
        const std::size_t ne = f + 64 + 32 * (k / 15);
        d[ne] = 0xC1;
        Put16(d, ne + 2 + 2 * (k % 15), name[k]);
      }
      // Has to come last, since the sum covers every other byte of the set.
      Put16(d, f + 2, ExfatSetSum(d.data() + f, 32 * count));
      // Adding f to the first cluster's offset works past the first cluster too, because
      // directories are allocated in consecutive clusters.
      set_offsets_[paths[c]] = ClusterOffset(dir.first_cluster) + f;
      first_clusters_[paths[c]] = n.first_cluster;
    }
    for (std::uint64_t k = 0; k < d.size(); k += C)
      std::memcpy(img.data() + ClusterOffset(static_cast<std::uint32_t>(dir.first_cluster + k / C)), d.data() + k, C);
  }
  first_clusters_[""] = nodes_[0].first_cluster;

  // The bitmap.
  std::vector<std::uint8_t> bitmap(bitmap_bytes, 0);
  // Bit 0 of the first byte is cluster 2, so cluster 11 is bit 1 of byte 1.
  for (std::uint32_t c = 2; c < cc + 2; ++c)
    if (used[c]) bitmap[(c - 2) / 8] |= static_cast<std::uint8_t>(1u << ((c - 2) % 8));
  write_data(bitmap_first, ExfatLayout::kChained, bitmap);

  // The boot region and its backup.
  std::vector<std::uint8_t> region(12 * S, 0);
  const std::uint8_t jump[3] = {0xEB, 0x76, 0x90};
  std::memcpy(region.data(), jump, 3);
  std::memcpy(region.data() + 3, "EXFAT   ", 8);
  Put64(region, 64, options_.partition_offset);
  Put64(region, 72, volume_sectors);
  Put32(region, 80, static_cast<std::uint32_t>(fat_sector));
  Put32(region, 84, static_cast<std::uint32_t>(fat_sectors));
  Put32(region, 88, static_cast<std::uint32_t>(heap_sector));
  Put32(region, 92, cc);
  Put32(region, 96, nodes_[0].first_cluster);
  Put32(region, 100, 0x12345678u);
  Put16(region, 104, 0x0100);
  region[108] = static_cast<std::uint8_t>(options_.sector_shift);
  region[109] = static_cast<std::uint8_t>(options_.cluster_shift);
  region[110] = 1;
  region[111] = 0x80;
  region[112] = 0xFF;
  region[510] = 0x55;
  region[511] = 0xAA;
  // The eight sectors after the boot sector carry their own signature in their last two bytes,
  // whatever the sector size.
  for (std::size_t s = 1; s <= 8; ++s) {
    region[s * S + S - 2] = 0x55;
    region[s * S + S - 1] = 0xAA;
  }
  // Sums the first 11 sectors without bytes 106, 107 and 112, the volume flags and the percentage
  // in use, which change while a volume is in use. The twelfth sector then repeats the sum
  // throughout.
  std::uint32_t sum = 0;
  for (std::size_t k = 0; k < 11 * S; ++k)
    if (k != 106 && k != 107 && k != 112) sum = Sum32(&region[k], 1, sum);
  for (std::size_t k = 0; k < S; k += 4) Put32(region, 11 * S + k, sum);
  std::memcpy(img.data(), region.data(), region.size());
  // The backup is an exact copy right behind the main region, at sector 12.
  std::memcpy(img.data() + region.size(), region.data(), region.size());
  return img;
}

void ExfatImageBuilder::WriteTo(const std::string& path) {
  const std::vector<std::uint8_t> img = Build();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace morval::test
