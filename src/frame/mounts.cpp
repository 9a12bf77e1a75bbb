#include "frame/mounts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/dos/disk_services.h"
#include "platform/fat/fat_volume.h"
#include "platform/host/host_volume.h"

namespace morval {
namespace {

constexpr char kHostDrive = 'C';

// A folder is a host drive; a regular file or a block device is a FAT image.
Result<std::unique_ptr<Volume>> OpenDriveVolume(const DriveMount& mount, std::string& reason) {
  struct stat st {};
  if (::stat(mount.path.c_str(), &st) != 0) {
    reason = mount.path + ": " + std::strerror(errno);
    return DosError::kPathNotFound;
  }
  if (S_ISDIR(st.st_mode)) {
    if (mount.partition != 0) {
      reason = mount.path + ": --partition is for disk images, and this is a folder";
      return DosError::kFileNotFound;
    }
    return host::OpenHostFolder(mount.path, &reason);
  }
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
    fat::FatMountOptions options;
    options.partition = mount.partition;
    auto volume = fat::OpenFatImage(mount.path, options, &reason);
    if (!volume.ok()) reason = mount.path + ": " + reason;
    return volume;
  }
  reason = mount.path + ": neither a folder, a disk image nor a block device";
  return DosError::kFileNotFound;
}

std::string CurrentHostDirectory() {
  std::string buf(4096, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buf.resize(buf.size() * 2);
  }
  return buf.c_str();
}

}  // namespace

std::string MountDrives(Dos& dos, const HostOptions& options) {
  for (const auto& mount : options.drives) {
    if (mount.path.empty()) {
      dos.Mount(mount.letter, nullptr);
      continue;
    }
    std::string reason;
    auto volume = OpenDriveVolume(mount, reason);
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
