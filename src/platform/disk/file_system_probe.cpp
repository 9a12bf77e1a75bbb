/*
 * Asks the file system probes in list order and stops at the first that claims the medium or knows
 * the boot sector.
 */
#include "platform/disk/file_system_probe.h"

namespace morval::disk {

Claim AskProbes(const Probes& probes, const Medium& medium) {
  Claim claim;
  for (const FileSystemProbe* probe : probes) {
    ProbeAnswer answer = probe->Probe(medium);
    if (answer.kind != ProbeAnswer::Kind::kNotMine) return Claim{probe, std::move(answer)};
    if (claim.answer.text.empty()) claim.answer = std::move(answer);  // the first that says why not
  }
  return claim;
}

BootSectorBytes DeclaredSectorBytesOf(const Probes& probes) {
  // The list is copied into the function, which may outlive the caller's; the probes are only
  // pointed at and must live as long as it does.
  return [probes](std::span<const std::uint8_t> boot_sector) -> std::uint32_t {
    for (const FileSystemProbe* probe : probes) {
      if (const std::uint32_t bytes = probe->DeclaredSectorBytes(boot_sector); bytes != 0) return bytes;
    }
    return 0;
  };
}

}  // namespace morval::disk
