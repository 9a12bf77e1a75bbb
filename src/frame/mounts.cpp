#include "frame/mounts.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>

#include "cmdline/run_kind.h"
#include "frame/file_systems.h"
#include "platform/disk/partition_table.h"
#include "platform/disk/container.h"
#include "platform/dos/disk_services.h"
#include "platform/dos/dos_names.h"
#include "platform/host/host_volume.h"

namespace morval {
namespace {

constexpr char kHostDrive = 'C';

struct Mounted {
  std::unique_ptr<Volume> volume;
  int partition = 0;  // 0 for a whole disk or a folder
};

std::string PartitionName(int n) { return "partition " + std::to_string(n); }

Result<Mounted> MountClaimed(const disk::Claim& claim, const disk::Medium& medium, std::vector<std::string>& notes,
                             std::string& why) {
  MORVAL_TRY(volume, claim.owner->Mount(medium, notes, why));
  return Mounted{std::move(volume), medium.partition};
}

// Partition `number` of a partitioned disk, as the probes find it.
Result<Mounted> MountPartition(const disk::Medium& whole, const disk::PartitionTable& table, int number,
                               std::vector<std::string>& notes, std::string& why) {
  const disk::Partition* p = disk::FindPartition(table, number);
  if (p == nullptr) {
    why = PartitionName(number) + " does not exist";
    return DosError::kGeneralFailure;
  }
  std::optional<disk::Medium> medium = PartitionMedium(whole.path, whole.disk, table, *p, why);
  if (!medium) {
    why = PartitionName(number) + " " + why;
    return DosError::kGeneralFailure;
  }
  const disk::Claim claim = disk::AskProbes(FileSystems(), *medium);
  if (claim.Mine()) return MountClaimed(claim, *medium, notes, why);
  why = PartitionName(number) + ": " + WhyUnclaimed(*medium, claim);
  return DosError::kGeneralFailure;
}

// The first partition a file system claims; when none does, the first that is damaged,
// else what each one holds.
Result<Mounted> MountFirstClaimed(const disk::Medium& whole, const disk::PartitionTable& table,
                                  std::vector<std::string>& notes, std::string& why) {
  std::string damage;
  // What each unclaimed partition holds is looked for only when none mounts and none is
  // damaged: it reads the partition's signatures and its first MiB.
  std::vector<std::pair<disk::Medium, disk::Claim>> unclaimed;
  for (const disk::Partition& p : table.partitions) {
    std::optional<disk::Medium> medium = PartitionMedium(whole.path, whole.disk, table, p, why);
    if (!medium) continue;
    disk::Claim claim = disk::AskProbes(FileSystems(), *medium);
    if (claim.Mine()) return MountClaimed(claim, *medium, notes, why);
    if (claim.owner != nullptr && damage.empty()) damage = PartitionName(p.number) + ": " + claim.answer.text;
    unclaimed.emplace_back(std::move(*medium), std::move(claim));
  }
  why = damage;
  if (why.empty()) {
    why = "no partition holds a file system MORVAL reads";
    for (std::size_t i = 0; i < unclaimed.size(); ++i) {
      const auto& [medium, claim] = unclaimed[i];
      why += (i == 0 ? " (" : "; ") + PartitionName(medium.partition) + " " + WhyUnclaimed(medium, claim);
    }
    if (!unclaimed.empty()) why += ")";
  }
  return DosError::kGeneralFailure;
}

// A disk image or block device: the whole of it, or for `partition` 0 when no file
// system claims the whole, its first partition one claims.
Result<Mounted> MountDisk(const std::string& path, std::shared_ptr<disk::BlockDevice> device, int partition,
                          std::vector<std::string>& notes, std::string& why) {
  const disk::Medium whole{path, device, 0, device->Size(), 0, {}};
  disk::Claim claim;
  if (partition == 0) {
    claim = disk::AskProbes(FileSystems(), whole);
    // A whole disk that a probe calls damaged may still be a partitioned one whose
    // sector 0 keeps a file system's marks: its table is read before the damage is told.
    if (claim.Mine()) return MountClaimed(claim, whole, notes, why);
  }
  const disk::PartitionTable table =
      disk::ReadPartitionTable(disk::DiskBytesOf(*device, disk::DeclaredSectorBytesOf(FileSystems())));
  notes.insert(notes.end(), table.notes.begin(), table.notes.end());
  notes.insert(notes.end(), table.damage.begin(), table.damage.end());
  if (table.kind == disk::PartitionTable::Kind::kNone) {
    why = !table.failure.empty() ? table.failure
          : partition == 0       ? WhyUnclaimed(whole, claim)
                                 : "the image has no partition table";
    return DosError::kGeneralFailure;
  }
  return partition == 0 ? MountFirstClaimed(whole, table, notes, why)
                        : MountPartition(whole, table, partition, notes, why);
}

// Drives on one image share its open file (and so its lock); which letter took which
// partition of which file is kept, so that one partition is not mounted twice.
using Identity = std::pair<std::uint64_t, std::uint64_t>;

class DriveOpener {
 public:
  explicit DriveOpener(disk::ImageUse use) : use_(use) {}

  Result<std::unique_ptr<Volume>> Open(const DriveMount& mount, std::string& reason) {
    Result<disk::OpenedImage> image = disk::OpenImage(mount.path, use_, reason, &open_);
    if (!image.ok()) {
      reason = mount.path + ": " + reason;
      return image.status();
    }
    Say(mount.path, image->notes);
    std::vector<std::string> notes;
    std::string why;
    Result<Mounted> mounted = image->directory ? MountFolder(mount, notes, why)
                                               : MountDisk(mount.path, image->device, mount.partition, notes, why);
    Say(mount.path, notes);
    if (!mounted.ok()) {
      reason = mount.path + ": " + why;
      if (!image->container.empty()) reason += disk::InsideContainer(image->container);
      return mounted.status();
    }
    if (image->directory) return std::move(mounted->volume);
    auto [taken, fresh] = letters_.emplace(std::make_pair(Identity{image->dev, image->ino}, mounted->partition),
                                           mount.letter);
    if (!fresh) {
      reason = mount.path + ": " + PartitionText(mounted->partition) + " is given to both " + taken->second +
               ": and " + mount.letter + ":";
      return DosError::kFileNotFound;
    }
    return std::move(mounted->volume);
  }

 private:
  static Result<Mounted> MountFolder(const DriveMount& mount, std::vector<std::string>& notes, std::string& why) {
    const disk::Medium folder{mount.path, nullptr, 0, 0, mount.partition, {}};
    const disk::Claim claim = disk::AskProbes(FileSystems(), folder);
    if (claim.Mine()) return MountClaimed(claim, folder, notes, why);
    why = claim.answer.text;
    return DosError::kFileNotFound;
  }

  static std::string PartitionText(int n) { return n == 0 ? "the whole image" : PartitionName(n); }

  static void Say(const std::string& path, const std::vector<std::string>& notes) {
    for (const std::string& note : notes) std::fprintf(stderr, "morval: %s: %s\n", path.c_str(), note.c_str());
  }

  disk::ImageUse use_;
  disk::OpenImages open_;
  std::map<std::pair<Identity, int>, char> letters_;  // (file, partition) -> the letter that has it
};

std::string CurrentHostDirectory() {
  std::string buf(4096, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buf.resize(buf.size() * 2);
  }
  return buf.c_str();
}

// C: starts in the working directory, as a shell's drive would. A host whose root
// cannot be opened leaves the drive without a disk (drive not ready), and says why.
AttachedDrive AttachHostDrive() {
  Status status;
  std::string reason;
  auto root = host::HostVolume::Open("/", std::make_shared<host::SystemHostOs>(), status, &reason);
  if (!root) {
    std::fprintf(stderr, "morval: drive C: (the host file system): %s\n", reason.c_str());
    return {};
  }
  auto cwd = root->DosPathOf(CurrentHostDirectory());
  return AttachedDrive{std::move(root), cwd.ok() ? std::move(cwd.value()) : DosPath{}};
}

}  // namespace

disk::ImageUse ImageUseOf(const std::vector<std::string>& params) {
  switch (RunKindOf(params)) {
    case RunKind::kBrowser: return disk::ImageUse::kReadThenWrite;
    case RunKind::kListing:
    case RunKind::kFind: return disk::ImageUse::kRead;
    case RunKind::kModification: return disk::ImageUse::kWrite;
  }
  return disk::ImageUse::kWrite;
}

std::string MountDrives(Dos& dos, const HostOptions& options, disk::ImageUse use) {
  DriveOpener opener(use);
  for (const auto& mount : options.drives) {
    if (mount.path.empty()) {
      dos.Mount(mount.letter, nullptr);
      continue;
    }
    std::string reason;
    auto volume = opener.Open(mount, reason);
    if (!volume.ok()) return std::string("drive ") + mount.letter + ": " + (reason.empty() ? mount.path : reason);
    dos.Mount(mount.letter, std::move(volume.value()));
  }
  // C: is opened, and its working directory named, only when a call first uses it: the
  // name of a deep working directory reads every folder above it.
  if (!dos.IsMounted(kHostDrive)) dos.MountLater(kHostDrive, AttachHostDrive);
  dos.SelectDrive(options.drives.empty() ? kHostDrive : options.drives.front().letter);
  return {};
}

}  // namespace morval
