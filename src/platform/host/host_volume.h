#pragma once
// A host folder mounted as a DOS drive: its directories listed in byte order of their
// host names under 8.3 short names (platform/dos/short_names.h), attributes read and written as
// host_attributes.h and host_entry.h say.
//
// - Paths below the root have no length limit: a path is walked from the root by
//   directory descriptors, one component at a time, and never through a symbolic link,
//   so no path can leave the root and no link can make a loop.
// - The directories of the last walk stay open, 48 deep at most: a walk that shares the
//   beginning of the path goes on from them, so a walk of the tree opens each directory
//   once. Each call still sees the tree as it is: a kept directory is taken again only
//   while its change time and its parent's alias table are the ones it was found with
//   (one fstat each tells), and no file system was mounted since; else it is opened
//   afresh by its name. The file find's walk holds its own chain of open folders
//   (host_walk.h) and never goes through these.
// - The file find stays on real storage: a directory on a kernel pseudo file system
//   (/proc, /sys, /dev, cgroups, ...) is listed in its parent with the system bit
//   (16 + 4), which keeps the find from entering it; so are all subdirectories listed
//   inside such a directory. A user may still go into one by name.
// - A search tries its pattern on the names of the directory's alias table first
//   (DirectoryReader::KeepOnlyNames): an entry whose names fail it is never looked at,
//   neither stat-ed nor its attribute read, and nothing such a look would find (a
//   refusal, an unreadable attribute) reaches the search.
// - A directory the volume may not read answers 5 (access denied).
// - Disk figures come from statvfs of the drive's current directory (the root when that
//   has gone): 512 bytes a sector, the fragment size as the cluster.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host_alias_cache.h"
#include "platform/host/host_fs_kind.h"
#include "platform/host/host_os.h"
#include "platform/dos/volume.h"

namespace morval::host {

struct HostDir;
struct HostSlotFacts;
struct RunClock;

class HostVolume final : public Volume {
 public:
  // The folder `root_path` as a volume, its calls made through `os`. Null, with `status`
  // and a one-line `reason` ("/nowhere: No such file or directory"), when it cannot be
  // opened.
  static std::unique_ptr<HostVolume> Open(const std::string& root_path, std::shared_ptr<HostOs> os,
                                          Status& status, std::string* reason);
  ~HostVolume() override;

  Result<std::unique_ptr<DirectoryReader>> OpenDirectory(const DosPath& dir) override;
  Result<std::unique_ptr<TreeWalk>> BeginWalk(const std::optional<FcbName>& wanted) override;
  Status CheckDirectory(const DosPath& dir) override;
  Status SetAttributes(const DosPath& dir, const std::string& name, std::uint8_t attr) override;
  Status ChangeEntry(const DosPath& dir, const EntrySlot& slot, std::uint8_t attr) override;
  // Nothing is held: each change reaches the folder when it is made, after the report
  // of the changes before it. The run keeps the directory of its changes open, as a
  // walker holding it would, and does not walk to it again for each change.
  // A listing of the volume read during the run writes out the report first, before it
  // reads the next entry, and keeps what it read of the entry in the entry's slot: a
  // change made before the report goes out again and before any other change (as a run
  // makes it) does not look at the entry again, and the read is as fresh as that look
  // would be.
  void BeginChanges(ChangeRunHooks hooks) override;
  Status EndChanges() override;
  Result<DiskFigures> Figures(const DosPath& cwd) override;
  void KeepTrueStamps() override { true_stamps_ = true; }
  Result<VolumeFacts> Facts(const DosPath& cwd) override {
    MORVAL_TRY(facts, Volume::Facts(cwd));
    facts.file_system = "host folder";
    return facts;
  }

  // The path of short names from the root to the host directory `host_path` (absolute,
  // or relative to the process's working directory). 3 when it is not a directory below
  // the root that the volume can walk to. The program makes the process's working
  // directory the current directory of C: with it.
  Result<DosPath> DosPathOf(const std::string& host_path);

 private:
  struct Opened;
  struct Held;
  HostVolume(std::shared_ptr<HostOs> os, std::string root, int root_fd, mode_t umask);
  bool true_stamps_ = false;  // each entry's birth time is read too
  Result<Opened> Walk(const DosPath& dir);
  Result<Opened> OpenRoot();
  Result<Opened> Descend(Opened&& at, const std::string& host_name);
  Result<Opened> Enter(std::size_t depth, const std::shared_ptr<const AliasTable>& table, const std::string& folded,
                       const Opened& parent);
  Status Change(const DosPath& dir, const EntrySlot& slot, const HostSlotFacts& facts, bool as_read,
                std::uint8_t attr);
  // A name found through `lookup` in the alias table of `at`; a miss reads the table once
  // more (the directory may have changed within its timestamp's tick), then answers `missing`.
  Result<std::string> LookUpAfresh(const Opened& at,
                                   const std::string* (*lookup)(const AliasTable&, const std::string&),
                                   const std::string& name, DosError missing);
  HostDir HostDirOf(const Opened& at);

  std::shared_ptr<HostOs> os_;
  std::string root_;  // canonical
  mode_t umask_;
  AliasCache cache_;
  std::shared_ptr<FsKinds> kinds_;  // shared with the readers
  std::vector<Held> chain_;         // from the root (always there) down
  UniqueFd mounts_;                 // tells of new mounts, which may cover a kept directory
  bool in_run_ = false;
  DosPath run_path_;               // the directory the run's last change was made in
  std::shared_ptr<Opened> run_dir_;
  std::shared_ptr<HostDir> run_host_dir_;  // run_dir_ as the entry calls take it
  std::shared_ptr<RunClock> clock_;  // shared with the readers
};

// The host folder at `root_path` as a volume. On failure the status (3 for a folder that
// is not there or not a folder, 5 when it may not be read) and, in `reason`, a line that
// names the problem.
Result<std::unique_ptr<Volume>> OpenHostFolder(const std::string& root_path, std::string* reason = nullptr);
Result<std::unique_ptr<Volume>> OpenHostFolder(const std::string& root_path, std::shared_ptr<HostOs> os,
                                               std::string* reason = nullptr);

}  // namespace morval::host
