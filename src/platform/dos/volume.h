#pragma once
// One mounted disk: a FAT image or a host folder. The DOS layer above resolves drive
// letters, current directories, "." and ".." of paths, and wildcards; a volume only
// lists directories, names their entries and changes attribute bytes.
//
// Contract:
// - A DosPath names a directory by its components from the volume's root, each an 8.3
//   name as the user gave it (code page 437). Volumes match a component against their
//   entries' short names with the letters a-z taken as capitals. "." and ".." never
//   reach a volume: the layer above has already folded them away.
// - OpenDirectory answers 3 when a component is missing or is not a directory; 5 when it
//   may not be read; 152 when the medium cannot be read at all; 162 for a damaged
//   structure it cannot walk. CheckDirectory answers the same without listing anything:
//   a change of directory asks it, and reading the whole directory only to enter it
//   would double the work of a walk. It may miss damage that only the entries show.
// - OpenWalkStep opens a directory as the next step of a walk of the tree: the volume
//   may take the directories above it that its previous call reached as that call found
//   them, as a walker holding them open would (one renamed meanwhile is walked on where
//   it went). Every other call sees the tree as it is when it is made.
// - A DirectoryReader gives the entries in the order the directory stores them
//   (on-disk order for FAT; sorted host names for a host folder). A subdirectory begins
//   with "." and "..", the root has neither; the FAT root may hold the volume label
//   (attribute 8). Long-name and deleted entries are never given. A reader that meets a
//   damaged structure part way answers a status; the entries before it stay valid.
//   NextDirectoryOr gives the same entries less those that are no directory and whose
//   names the search does not want: a volume that can tell a file from a directory by
//   the listing alone passes those over without looking at them. Of a wanted file it
//   need not read the attribute byte (then 0): only name, size, date and time count.
// - SetAttributes changes read-only, hidden, system and archive of the entry `name` in
//   the directory `dir` and keeps the entry's other bits as stored. 2 for a name that
//   is not there, 3 when `dir` is not a directory, 5 when it may not be changed, 150 on a
//   write-protected medium.
// - Figures describe the volume as its own geometry gives it, unclamped; the DOS layer
//   scales them into the 16-bit registers.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_types.h"
#include "platform/dos/status.h"

namespace morval {

using DosPath = std::vector<std::string>;

struct DirEntry {
  std::string name;  // 8.3 as DOS shows it: "COMMAND.COM", "README", "." ; code page 437
  std::optional<LongName> long_name;
  std::uint8_t attr = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint32_t size = 0;
};

class DirectoryReader {
 public:
  virtual ~DirectoryReader() = default;
  // The next entry, nullopt after the last one.
  virtual Result<std::optional<DirEntry>> Next() = 0;

  using NameWanted = std::function<bool(const std::string& name)>;
  // The next entry that is a directory or whose name `wanted` takes (see above).
  virtual Result<std::optional<DirEntry>> NextDirectoryOr(const NameWanted& wanted) {
    for (;;) {
      auto next = Next();
      if (!next.ok() || !next.value()) return next;
      const DirEntry& e = *next.value();
      if ((e.attr & AttrDirectory) != 0 || wanted(e.name)) return next;
    }
  }
};

struct DiskFigures {
  std::uint64_t bytes_per_sector = 512;
  std::uint64_t sectors_per_cluster = 1;
  std::uint64_t total_clusters = 0;
  std::uint64_t free_clusters = 0;
};

class Volume {
 public:
  virtual ~Volume() = default;
  virtual Result<std::unique_ptr<DirectoryReader>> OpenDirectory(const DosPath& dir) = 0;
  virtual Result<std::unique_ptr<DirectoryReader>> OpenWalkStep(const DosPath& dir) { return OpenDirectory(dir); }
  virtual Status CheckDirectory(const DosPath& dir) {
    auto reader = OpenDirectory(dir);
    return reader.ok() ? kOk : reader.status();
  }
  virtual Status SetAttributes(const DosPath& dir, const std::string& name, std::uint8_t attr) = 0;
  // `cwd` matters to host folders, whose figures come from the file system of that folder.
  virtual Result<DiskFigures> Figures(const DosPath& cwd) = 0;
  // Called before the program ends: changes reach the medium.
  virtual Status Flush() { return kOk; }
};

}  // namespace morval
