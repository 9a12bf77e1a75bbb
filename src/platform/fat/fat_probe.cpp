/*
 * Decides whether a medium holds a FAT file system, mounts it and reads its label. Probe parses
 * the first sector and, if that succeeds, builds a short-lived volume just to show the label;
 * Mount takes nothing from Probe and locates the file system itself. RootLabel needs no more than
 * the Volume interface and its directory reader.
 */
#include "platform/fat/fat_probe.h"

#include <array>
#include <string_view>

#include "platform/dos/cp437.h"
#include "platform/fat/fat_boot.h"
#include "platform/fat/fat_volume.h"

namespace morval::fat {
namespace {

using disk::Medium;
using disk::ProbeAnswer;

// The file-system type a formatter writes into the boot sector (offset 54, FAT32 82):
// a boot sector that carries one but holds no sound BPB is a damaged FAT, not another
// file system.
constexpr std::array<std::pair<std::size_t, std::string_view>, 4> kTypeMarks = {{
    {54, "FAT12   "}, {54, "FAT16   "}, {54, "FAT     "}, {82, "FAT32   "}}};

// `boot` must hold at least 90 bytes, the end of the mark at 82; Probe passes a whole sector.
bool CarriesFatMark(std::span<const std::uint8_t> boot) {
  for (const auto& [offset, mark] : kTypeMarks) {
    if (std::string_view(reinterpret_cast<const char*>(boot.data() + offset), mark.size()) == mark) return true;
  }
  return false;
}

std::string Describe(const FatGeometry& g, const std::string& label) {
  return "FAT" + std::to_string(g.fat_bits) + (label.empty() ? " (no label)" : " \"" + cp437::ToUtf8(label) + "\"");
}

class Fat final : public disk::FileSystemProbe {
 public:
  ProbeAnswer Probe(const Medium& medium) const override {
    if (medium.IsFolder()) return {};
    std::unique_ptr<disk::BlockDevice> window = medium.Window();
    std::vector<std::uint8_t> boot(kSectorBytes);
    if (window->Size() < boot.size() || !window->Read(0, boot).ok())
      return {ProbeAnswer::Kind::kNotMine, "not a FAT file system (too small)"};
    std::string why;
    const std::optional<FatGeometry> g = ParseBootSector(boot, 0, why);
    // The parser's `why` goes out with either answer; the mark alone decides between damaged and
    // not FAT.
    if (!g) return {CarriesFatMark(boot) ? ProbeAnswer::Kind::kDamaged : ProbeAnswer::Kind::kNotMine, why};
    auto fs = std::make_shared<FatFileSystem>(std::move(window), *g);
    FatVolume volume(std::move(fs));
    // RootLabel gives an empty string for an unreadable root too, so such a disk is still claimed,
    // as "(no label)".
    return {ProbeAnswer::Kind::kMine, Describe(*g, RootLabel(volume)), g->bytes_per_sector};
  }

  Result<std::unique_ptr<Volume>> Mount(const Medium& medium, std::vector<std::string>& notes,
                                        std::string& reason) const override {
    std::optional<FileSystemPlace> place = PlaceAt(*medium.disk, medium.partition, medium.offset, medium.length, reason);
    if (!place) return DosError::kGeneralFailure;  // what DOS says of an unformatted disk
    place->scheme = medium.scheme;
    return std::move(MountPlace(medium.disk, *place, notes).volume);
  }

  std::uint32_t DeclaredSectorBytes(std::span<const std::uint8_t> boot_sector) const override {
    // The qualifier is needed: unqualified, the name would find this method and call it without
    // end.
    return fat::DeclaredSectorBytes(boot_sector);
  }
};

}  // namespace

const disk::FileSystemProbe& FatProbe() {
  static const Fat probe;
  return probe;
}

std::string RootLabel(Volume& volume) {
  auto reader = volume.OpenDirectory({});
  if (!reader.ok()) return {};
  for (;;) {
    auto entry = (*reader)->Next();
    if (!entry.ok() || !entry->has_value()) return {};
    const DirEntry& e = **entry;
    if ((e.attr & AttrVolumeLabel) == 0) continue;
    // The 11 bytes are shown as a name and an extension ("MYVOLUME.LBL"): join them again.
    std::string label = e.name;
    // "DATA.1" has its dot at 4, so four blanks go between "DATA" and "1" to restore the field. A
    // dot beyond 8 cannot end the name part, and 8 - dot would wrap around.
    if (const std::size_t dot = label.find('.'); dot != std::string::npos && dot <= 8)
      label = label.substr(0, dot) + std::string(8 - dot, ' ') + label.substr(dot + 1);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\0')) label.pop_back();
    return label;
  }
}

}  // namespace morval::fat
