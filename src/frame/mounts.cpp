#include "frame/mounts.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>

#include "platform/dos/disk_services.h"
#include "platform/dos/dos_names.h"
#include "platform/fat/fat_volume.h"
#include "platform/host/host_volume.h"

namespace morval {
namespace {

constexpr char kHostDrive = 'C';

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
    if (image->directory) return OpenFolder(mount, reason);
    Say(mount.path, image->notes);
    std::vector<std::string> notes;
    Result<fat::MountedPartition> mounted = fat::MountFatPartition(image->device, mount.partition, notes, &reason);
    Say(mount.path, notes);
    if (!mounted.ok()) {
      reason = mount.path + ": " + reason;
      return mounted.status();
    }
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
  static Result<std::unique_ptr<Volume>> OpenFolder(const DriveMount& mount, std::string& reason) {
    if (mount.partition != 0) {
      reason = mount.path + ": --partition is for disk images, and this is a folder";
      return DosError::kFileNotFound;
    }
    return host::OpenHostFolder(mount.path, &reason);
  }

  static std::string PartitionText(int n) { return n == 0 ? "the whole image" : "partition " + std::to_string(n); }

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

}  // namespace

disk::ImageUse ImageUseOf(const std::vector<std::string>& params) {
  if (params.empty() || params[0] == "/m" || params[0] == "/M") return disk::ImageUse::kReadThenWrite;
  if (params.size() < 2) return disk::ImageUse::kRead;
  const std::string& second = params[1];
  const bool find = second.size() == 2 && second[0] == '/' && UpcaseDosChar(second[1]) == 'F';
  return find ? disk::ImageUse::kRead : disk::ImageUse::kWrite;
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
  if (!dos.IsMounted(kHostDrive)) {
    std::string reason;
    Status status;
    auto root = host::HostVolume::Open("/", std::make_shared<host::SystemHostOs>(), status, &reason);
    if (!root) return "drive C: (the host file system): " + reason;
    // C: starts in the working directory, as a shell's drive would.
    auto cwd = root->DosPathOf(CurrentHostDirectory());
    dos.Mount(kHostDrive, std::move(root));
    if (cwd.ok()) dos.SetDirectoryOf(kHostDrive, std::move(cwd.value()));
  }
  dos.SelectDrive(options.drives.empty() ? kHostDrive : options.drives.front().letter);
  return {};
}

}  // namespace morval
