/*
 * Claims a medium that is a folder and mounts it by its path; any other medium gets the default
 * answer.
 */
#include "platform/host/host_probe.h"

#include "platform/host/host_volume.h"

namespace morval::host {
namespace {

using disk::ProbeAnswer;

class Folder final : public disk::FileSystemProbe {
 public:
  ProbeAnswer Probe(const disk::Medium& medium) const override {
    if (!medium.IsFolder()) return {};
    // Only partition 0 is accepted: --partition 2 on a folder yields kDamaged with this reason.
    if (medium.partition != 0)
      return {ProbeAnswer::Kind::kDamaged, "--partition is for disk images, and this is a folder"};
    return {ProbeAnswer::Kind::kMine, "host folder"};
  }

  Result<std::unique_ptr<Volume>> Mount(const disk::Medium& medium, std::vector<std::string>&,
                                        std::string& reason) const override {
    return OpenHostFolder(medium.path, &reason);
  }
};

}  // namespace

const disk::FileSystemProbe& HostFolderProbe() {
  // Made at the first call and shared by every caller.
  static const Folder probe;
  return probe;
}

}  // namespace morval::host
