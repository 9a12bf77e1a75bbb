#include "frame/mounts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/disk_services.h"
#include "platform/fat_volume.h"
#include "platform/host_volume.h"

namespace morval {
namespace {

constexpr char kHostDrive = 'C';

// A folder is a host drive; a regular file or a block device is a FAT image.
Result<std::unique_ptr<Volume>> OpenDriveVolume(const DriveSpec& spec, std::string& reason) {
  struct stat st {};
  if (::stat(spec.path.c_str(), &st) != 0) {
    reason = spec.path + ": " + std::strerror(errno);
    return DosError::kPathNotFound;
  }
  if (S_ISDIR(st.st_mode)) {
    if (spec.partition != 0) {
      reason = spec.path + ": --partition is for disk images, and this is a folder";
      return DosError::kFileNotFound;
    }
    return OpenHostFolder(spec.path, &reason);
  }
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
    FatMountOptions options;
    options.partition = spec.partition;
    auto volume = OpenFatImage(spec.path, options, &reason);
    if (!volume.ok()) reason = spec.path + ": " + reason;
    return volume;
  }
  reason = spec.path + ": neither a folder, a disk image nor a block device";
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
  for (const auto& spec : options.drives) {
    if (spec.path.empty()) {
      dos.Mount(spec.letter, nullptr);
      continue;
    }
    std::string reason;
    auto volume = OpenDriveVolume(spec, reason);
    if (!volume.ok()) return std::string("drive ") + spec.letter + ": " + (reason.empty() ? spec.path : reason);
    dos.Mount(spec.letter, std::move(volume.value()));
  }
  if (!dos.IsMounted(kHostDrive)) {
    std::string reason;
    auto root = OpenHostFolder("/", &reason);
    if (!root.ok()) return "drive C: (the host file system): " + reason;
    dos.Mount(kHostDrive, std::move(root.value()));
    // C: starts in the working directory, as a shell's drive would.
    if (auto cwd = DosPathOfHostPath(*dos.VolumeOf(kHostDrive), CurrentHostDirectory()); cwd.ok()) {
      dos.SetDirectoryOf(kHostDrive, std::move(cwd.value()));
    }
  }
  dos.SelectDrive(options.drives.empty() ? kHostDrive : options.drives.front().letter);
  return {};
}

}  // namespace morval
