/*
 * Presents a host directory tree as a volume with DOS paths. Walk starts at a fresh descriptor
 * from OpenRoot and goes down through Descend, turning each DOS component into a host name with
 * that directory's alias table; listings, attribute changes and disk figures work on the directory
 * it ends at. DosPathOf goes the other way, from a host path to short names. The tables come from
 * cache_, which the methods share: a listing has its table reread, while SetAttributes and
 * DosPathOf reread only after a name is missed.
 */
#include "platform/host_volume.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/host_entry.h"
#include "platform/host_fs_kind.h"
#include "platform/host_status.h"

namespace morval {

// A directory reached by a walk, with what its listing needs.
struct HostVolume::Opened {
  UniqueFd fd;
  struct stat st{};
  struct stat parent_st{};  // for ".."; the directory itself at the root
};

namespace {

constexpr std::uint64_t kSectorBytes = 512;

// Lists one host directory: "." and ".." first below the root, then the entries in byte
// order of their host names. Each entry is looked at when it is asked for, so an entry
// removed meanwhile is left out.
class HostDirectoryReader final : public DirectoryReader {
 public:
  HostDirectoryReader(std::shared_ptr<HostOs> os, std::shared_ptr<FsKinds> kinds, UniqueFd fd, HostDir dir,
                      std::shared_ptr<const AliasTable> table, std::vector<DirEntry> dots)
      : os_(std::move(os)),
        kinds_(std::move(kinds)),
        fd_(std::move(fd)),
        dir_(dir),
        table_(std::move(table)),
        dots_(std::move(dots)) {}

  // Hands out dots_ first, then goes through the table by index. An empty optional means the end,
  // and further calls go on returning it.
  Result<std::optional<DirEntry>> Next() override {
    if (next_dot_ < dots_.size()) return std::optional<DirEntry>(dots_[next_dot_++]);
    while (next_ < table_->size()) {
      // The index moves on before the entry is read, so after an error the next call goes on with
      // the following entry instead of failing on the same one again.
      const std::size_t i = next_++;
      auto entry = ReadHostEntry(*os_, dir_, table_->host_name(i), table_->short_name(i));
      // A result that is ok but empty is an entry that has gone. It must be skipped here, since
      // returning it would look like the end of the listing.
      if (!entry.ok() || entry->has_value()) return entry;
    }
    return std::optional<DirEntry>();
  }

 private:
  std::shared_ptr<HostOs> os_;  // outlives fd_
  std::shared_ptr<FsKinds> kinds_;
  // Keep this declared after os_: members are destroyed in reverse order, and the descriptor was
  // made with *os_.
  UniqueFd fd_;
  // Holds the bare descriptor number and a bare pointer to the kinds; fd_ and kinds_ keep both
  // valid for the reader's life.
  HostDir dir_;
  std::shared_ptr<const AliasTable> table_;
  std::vector<DirEntry> dots_;
  std::size_t next_dot_ = 0;
  std::size_t next_ = 0;
};

// The components of a host path; "." left out, ".." taking the one before back.
std::vector<std::string> ComponentsOf(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  // With <=, a path that is empty or ends in a slash gets one more turn with an empty part, which
  // is skipped. "/a/../b" splits into "", "a", ".." and "b" and gives just "b"; "/" gives no
  // parts.
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(begin, end - begin);
    if (part == "..") {
      // A ".." with nothing before it is ignored, as the parent of "/" is "/". This works on the
      // text alone and follows no links.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    begin = end + 1;
  }
  return parts;
}

std::string ReasonOf(const std::string& path, int err) { return path + ": " + std::strerror(err); }

}  // namespace

HostVolume::HostVolume(std::shared_ptr<HostOs> os, std::string root, int root_fd, mode_t umask)
    : os_(std::move(os)),
      root_(std::move(root)),
      root_fd_(*os_, root_fd),
      umask_(umask),
      kinds_(std::make_shared<FsKinds>()) {}

std::unique_ptr<HostVolume> HostVolume::Open(const std::string& root_path, std::shared_ptr<HostOs> os,
                                             Status& status, std::string* reason) {
  const auto fail = [&](int err) {
    status = StatusOfLookupError(err);
    if (reason != nullptr) *reason = ReasonOf(root_path, err);
    return nullptr;
  };
  std::string root;
  // The root is kept resolved because DosPathOf compares it with resolved paths. HostOs calls
  // report failure as a negative errno, hence the -rc.
  if (const int rc = os->RealPath(root_path, root); rc < 0) return fail(-rc);
  const int fd = os->OpenDirectory(AT_FDCWD, root);
  if (fd < 0) return fail(-fd);
  // Read in a statement of its own: among the constructor's arguments it could be evaluated after
  // os had been moved from.
  const mode_t umask = os->Umask();
  status = kOk;
  return std::unique_ptr<HostVolume>(new HostVolume(std::move(os), std::move(root), fd, umask));
}

Result<HostVolume::Opened> HostVolume::OpenRoot() {
  Opened at;
  // Opening "." relative to root_fd_ gives each walk a descriptor it may replace or hand on, while
  // root_fd_ stays open for the next walk.
  at.fd = UniqueFd(*os_, os_->OpenDirectory(root_fd_.get(), "."));
  if (!at.fd.valid()) return StatusOfLookupError(at.fd.error());
  if (const int rc = os_->Stat(at.fd.get(), at.st); rc < 0) return StatusOfLookupError(-rc);
  at.parent_st = at.st;
  return at;
}

Result<HostVolume::Opened> HostVolume::Descend(Opened&& at, const std::string& host_name) {
  UniqueFd child(*os_, os_->OpenDirectory(at.fd.get(), host_name));
  if (!child.valid()) return StatusOfLookupError(child.error());
  struct stat st{};
  // Asks the open descriptor, not the name, so st describes the directory actually opened even if
  // the name has since been given to another.
  if (const int rc = os_->Stat(child.get(), st); rc < 0) return StatusOfLookupError(-rc);
  // The order matters: the current directory's st becomes the parent's before the child's
  // overwrites it.
  at.parent_st = at.st;
  at.st = st;
  at.fd = std::move(child);
  return std::move(at);
}

HostDir HostVolume::HostDirOf(const Opened& at) {
  const int fd = at.fd.get();
  // The result borrows the descriptor and the kinds, so it must not outlive whoever owns them.
  return HostDir{fd, at.st.st_dev, kinds_->OfOpen(*os_, fd, at.st.st_dev), kinds_.get()};
}

Result<HostVolume::Opened> HostVolume::Walk(const DosPath& dir) {
  auto at = OpenRoot();
  for (const std::string& component : dir) {
    // A failed OpenRoot or Descend ends the loop, and its error is returned below. An empty dir
    // skips the loop and gives the root.
    if (!at.ok()) break;
    auto table = cache_.TableOf(*os_, at->fd.get(), at->st);
    if (!table.ok()) return table.status();
    const std::string* host_name = (*table)->HostNameOf(component);
    if (host_name == nullptr) return DosError::kPathNotFound;
    at = Descend(std::move(*at), *host_name);
  }
  return at;
}

Result<std::unique_ptr<DirectoryReader>> HostVolume::OpenDirectory(const DosPath& dir) {
  auto at = Walk(dir);
  if (!at.ok()) return at.status();
  // A listing reads the directory anyway: its table is made afresh.
  auto table = cache_.Reread(*os_, at->fd.get(), at->st);
  if (!table.ok()) return table.status();
  std::vector<DirEntry> dots;
  if (!dir.empty()) dots = {DotEntry(".", at->st), DotEntry("..", at->parent_st)};
  // Must come before at->fd is moved into the reader, as it reads the descriptor's number from
  // there.
  const HostDir host_dir = HostDirOf(*at);
  return std::unique_ptr<DirectoryReader>(
      new HostDirectoryReader(os_, kinds_, std::move(at->fd), host_dir, std::move(*table), std::move(dots)));
}

Status HostVolume::SetAttributes(const DosPath& dir, const std::string& name, std::uint8_t attr) {
  if (dir.empty() && name.empty()) return DosError::kAccessDenied;  // the drive's root
  auto at = Walk(dir);
  if (!at.ok()) return at.status();
  auto table = cache_.TableOf(*os_, at->fd.get(), at->st);
  if (!table.ok()) return table.status();
  const std::string* host_name = (*table)->HostNameOf(name);
  if (host_name == nullptr) {
    // The directory may have changed within its timestamp's tick: look once more.
    table = cache_.Reread(*os_, at->fd.get(), at->st);
    if (!table.ok()) return table.status();
    // Looked up again in the new table; the earlier pointer was null.
    host_name = (*table)->HostNameOf(name);
    if (host_name == nullptr) return DosError::kFileNotFound;
  }
  return ChangeHostEntry(*os_, HostDirOf(*at), *host_name, attr, umask_);
}

Result<DiskFigures> HostVolume::Figures(const DosPath& cwd) {
  auto at = Walk(cwd);
  // If the current directory can no longer be reached, the root's file system is measured instead.
  if (!at.ok()) at = OpenRoot();
  if (!at.ok()) return at.status();
  struct statvfs vfs{};
  if (const int rc = os_->StatVfs(at->fd.get(), vfs); rc < 0) return StatusOfLookupError(-rc);
  DiskFigures figures;
  figures.bytes_per_sector = kSectorBytes;
  // statvfs counts its blocks in units of f_frsize; f_bsize stands in where that is zero.
  const std::uint64_t fragment = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  // A fragment of whole sectors serves as the cluster: 4096 bytes give 8 sectors per cluster, and
  // the block counts are used unchanged.
  if (fragment >= kSectorBytes && fragment % kSectorBytes == 0) {
    figures.sectors_per_cluster = fragment / kSectorBytes;
    figures.total_clusters = vfs.f_blocks;
    figures.free_clusters = vfs.f_bavail;
  } else {
    // An odd fragment size: count whole sectors of the same bytes.
    const auto sectors = [&](std::uint64_t blocks) {
      // Dividing before multiplying keeps the intermediate products small, and carrying the
      // remainder keeps the result exact. 1000 blocks of 768 bytes: 1 * 768 + 488 * 768 / 512 =
      // 768 + 732 = 1500 sectors.
      return blocks / kSectorBytes * fragment + blocks % kSectorBytes * fragment / kSectorBytes;
    };
    figures.sectors_per_cluster = 1;
    figures.total_clusters = sectors(vfs.f_blocks);
    figures.free_clusters = sectors(vfs.f_bavail);
  }
  return figures;
}

Result<DosPath> HostVolume::DosPathOf(const std::string& host_path) {
  std::string path;
  if (os_->RealPath(host_path, path) < 0) path = host_path;  // too long to resolve: taken as written
  if (path.empty() || path[0] != '/') return DosError::kPathNotFound;
  const std::vector<std::string> root = ComponentsOf(root_);
  const std::vector<std::string> parts = ComponentsOf(path);
  // Whole components are compared, so a root of /srv/dos does not match /srv/dosgames. The size
  // test comes first because std::equal would otherwise read past the end of parts.
  if (parts.size() < root.size() || !std::equal(root.begin(), root.end(), parts.begin())) {
    return DosError::kPathNotFound;
  }
  auto at = OpenRoot();
  DosPath dos_path;
  // Starts just past the root's components; the root itself gives an empty DosPath. The last
  // component is opened as a directory too, so the path must name a directory.
  for (std::size_t i = root.size(); i < parts.size() && at.ok(); ++i) {
    auto table = cache_.TableOf(*os_, at->fd.get(), at->st);
    if (!table.ok()) return table.status();
    const std::string* short_name = (*table)->ShortNameOf(parts[i]);
    if (short_name == nullptr) {
      // The cached table may predate the entry, so the directory is read once more before the name
      // counts as missing.
      table = cache_.Reread(*os_, at->fd.get(), at->st);
      if (!table.ok()) return table.status();
      short_name = (*table)->ShortNameOf(parts[i]);
      if (short_name == nullptr) return DosError::kPathNotFound;
    }
    dos_path.push_back(*short_name);
    at = Descend(std::move(*at), parts[i]);
  }
  if (!at.ok()) return at.status();
  return dos_path;
}

Result<std::unique_ptr<Volume>> OpenHostFolder(const std::string& root_path, std::shared_ptr<HostOs> os,
                                               std::string* reason) {
  Status status;
  auto volume = HostVolume::Open(root_path, std::move(os), status, reason);
  // A null volume means Open has already put the cause in status.
  if (!volume) return status;
  return std::unique_ptr<Volume>(std::move(volume));
}

Result<std::unique_ptr<Volume>> OpenHostFolder(const std::string& root_path, std::string* reason) {
  return OpenHostFolder(root_path, std::make_shared<SystemHostOs>(), reason);
}

Result<DosPath> DosPathOfHostPath(HostVolume& volume, const std::string& host_path) {
  return volume.DosPathOf(host_path);
}

Result<DosPath> DosPathOfHostPath(Volume& volume, const std::string& host_path) {
  // Only a HostVolume has host paths behind it; for another kind of volume the path counts as not
  // found.
  auto* host = dynamic_cast<HostVolume*>(&volume);
  if (host == nullptr) return DosError::kPathNotFound;
  return host->DosPathOf(host_path);
}

}  // namespace morval
