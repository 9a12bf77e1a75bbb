/*
 * Tells whether a medium holds exFAT and passes mounting on to MountExfatWindow. Probe first looks
 * at the boot sector, which decides whether the medium is exFAT's at all, and then reads the
 * label, whose failure makes it damaged.
 */
#include "platform/exfat/exfat_probe.h"

#include "platform/exfat/exfat_boot.h"
#include "platform/exfat/exfat_volume.h"

namespace morval::exfat {
namespace {

using disk::Medium;
using disk::ProbeAnswer;

constexpr std::size_t kBootSectorBytes = 512;

class Exfat final : public disk::FileSystemProbe {
 public:
  ProbeAnswer Probe(const Medium& medium) const override {
    if (medium.IsFolder()) return {};
    std::vector<std::uint8_t> boot(kBootSectorBytes);
    std::shared_ptr<disk::BlockDevice> window = medium.Window();
    // The size is tested before the read, so a window shorter than a boot sector is simply not
    // exFAT's.
    if (window->Size() < boot.size() || !window->Read(0, boot).ok() || !SaysExfat(boot))
      return {ProbeAnswer::Kind::kNotMine, "not an exFAT file system"};
    std::string why;
    const std::optional<std::string> label = ExfatLabel(window, why);
    // An empty label is still a success; only nullopt means damage.
    if (!label) return {ProbeAnswer::Kind::kDamaged, why};
    std::vector<std::string> notes;
    std::optional<BootRegion> region = ReadBootRegion(*window, notes, why);
    // The sector size is 0 when ReadBootRegion gives no region.
    return {ProbeAnswer::Kind::kMine, "exFAT" + (label->empty() ? std::string(" (no label)") : " \"" + *label + "\""),
            region ? region->geometry.bytes_per_sector : 0};
  }

  Result<std::unique_ptr<Volume>> Mount(const Medium& medium, std::vector<std::string>& notes,
                                        std::string& reason) const override {
    return MountExfatWindow(medium, notes, reason);
  }

  std::uint32_t DeclaredSectorBytes(std::span<const std::uint8_t> boot_sector) const override {
    return exfat::DeclaredSectorBytes(boot_sector);
  }
};

}  // namespace

const disk::FileSystemProbe& ExfatProbe() {
  static const Exfat probe;
  return probe;
}

}  // namespace morval::exfat
