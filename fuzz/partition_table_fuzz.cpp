// Any bytes as a partitioned disk: the table parsed (GPT headers and arrays with any
// CRC, chains of extended boot records that loop or leave their partition, sizes of any
// width), then every partition it names mounted from memory and changed once. Nothing
// may crash or hang; partition numbers come in ascending order, one each; every window
// lies inside the disk; a window FAT mounts is one its probe claims; no byte outside the
// mounted partition's window is ever written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "platform/disk/block_device.h"
#include "platform/fat/fat_boot.h"
#include "platform/fat/fat_probe.h"
#include "platform/fat/fat_volume.h"
#include "platform/disk/partition_table.h"

namespace {

using morval::disk::BlockDevice;
using morval::disk::DeviceAccess;

void CheckTable(const morval::disk::PartitionTable& table) {
  int last = 0;
  for (const morval::disk::Partition& p : table.partitions) {
    if (p.number <= last) std::abort();
    last = p.number;
  }
}

// Mounts partition `n`, changes the first entry of its root, and checks that only the
// window's bytes may differ afterwards.
void MountAndChange(const std::vector<std::uint8_t>& bytes, int n, std::uint8_t asked) {
  std::shared_ptr<BlockDevice> disk = morval::disk::MakeMemoryDevice(bytes, DeviceAccess::kWriteWhenPossible);
  std::vector<std::string> notes;
  std::string why;
  auto place = morval::fat::LocateFileSystem(*disk, n, notes, why);
  if (!place) return;
  if (place->offset > bytes.size() || place->length > bytes.size() - place->offset) std::abort();
  auto mounted = morval::fat::MountFatPartition(disk, n, notes, &why);
  if (!mounted.ok()) std::abort();  // the same bytes located a moment ago
  // What the partition list asks of the same window: the BPB and the root's label.
  const morval::disk::Medium medium{"", disk, place->offset, place->length, place->partition, {}};
  if (morval::fat::FatProbe().Probe(medium).kind != morval::disk::ProbeAnswer::Kind::kMine) std::abort();
  auto reader = mounted->volume->OpenDirectory({});
  if (reader.ok()) {
    for (int i = 0; i < 64; ++i) {
      auto next = (*reader)->Next();
      if (!next.ok() || !next->has_value()) break;
      if ((*next)->name == "." || (*next)->name == "..") continue;
      (void)mounted->volume->SetAttributes({}, (*next)->name, asked);
      break;
    }
  }
  (void)mounted->volume->Figures({});
  std::vector<std::uint8_t> after(bytes.size());
  if (!disk->Read(0, after).ok()) std::abort();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const bool inside = i >= place->offset && i - place->offset < place->length;
    if (!inside && after[i] != bytes[i]) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  const morval::disk::DiskBytes disk{bytes.size(), [&bytes](std::uint64_t offset, std::span<std::uint8_t> out) {
                                      if (offset > bytes.size() || out.size() > bytes.size() - offset) std::abort();
                                      // An empty span may have no data at all: nothing to copy.
                                      if (!out.empty()) std::memcpy(out.data(), bytes.data() + offset, out.size());
                                      return true;
                                    },
                                    morval::fat::DeclaredSectorBytes};
  const morval::disk::PartitionTable table = morval::disk::ReadPartitionTable(disk);
  CheckTable(table);
  const std::uint8_t asked = size > 0 ? data[size / 3] : 0;
  MountAndChange(bytes, 0, asked);
  int mounted = 0;
  for (const morval::disk::Partition& p : table.partitions) {
    if (++mounted > 8) break;
    MountAndChange(bytes, p.number, asked);
  }
  return 0;
}
