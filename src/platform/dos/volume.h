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
// - A DirectoryReader gives the entries in the order the directory stores them
//   (on-disk order for FAT; sorted host names for a host folder). A subdirectory begins
//   with "." and "..", the root has neither; the FAT root may hold the volume label
//   (attribute 8). Long-name and deleted entries are never given. A reader that meets a
//   damaged structure part way answers a status; the entries before it stay valid.
// - Long names: an entry's long name is asked of the reader or walk that gave it
//   (LongNameOf), for the entry given last, before the next call. A volume that has it at
//   hand anyway (a host folder: the host name) puts it in DirEntry::long_name and the
//   default answer is that; one that must make it (FAT: UTF-16 parts to UTF-8) leaves the
//   field empty and makes it only when asked, so that a report that shows no long name,
//   and an entry the pattern rejects, cost nothing for it.
// - BeginWalk starts the file find's walk of the tree (TreeWalk, below).
// - SetAttributes changes read-only, hidden, system and archive of the entry `name` in
//   the directory `dir` and keeps the entry's other bits as stored. 2 for a name that
//   is not there, 3 when `dir` is not a directory, 5 when it may not be changed, 150 on a
//   write-protected medium.
// - ChangeEntry changes the entry a listing of `dir` gave, at the slot the listing gave
//   (DirEntry::slot), as SetAttributes would; it never looks the name up again. Before
//   it writes, it reads the entry's place on the medium again: when that no longer holds
//   the entry found (another program has changed the directory since, or only the
//   entry's attributes, from which the caller worked out `attr`), it answers 2 and
//   writes nothing, so that another program's bits are never undone.
// - The slot (EntrySlot, dos_types.h) is the volume's own: the layers above copy it
//   and hand it back, never read it. `directory` and `position` say where the entry
//   lies; `stored` and `facts` keep what the listing read of it, for the compare of the
//   change's compare-and-set; `generation` tells facts that may stand for a look of
//   their own from facts that are old. A volume takes only a slot it made: one whose
//   `facts` are not of its own type, or whose bytes it cannot place, answers 2.
//     FAT: `position` the byte offset of the 32-byte record on the file system's
//       medium, `directory` its directory's first cluster (0 the fixed root), `stored`
//       the record as the listing read it; `generation` unused.
//     Host folder: `position` the inode, `directory` the directory's inode, `facts`
//       the host name, the directory's device and what the listing read of the entry;
//       `generation` the volume's count of the moments after which that read may be
//       stale (the report written out, an entry changed), as the read found it.
//     Another volume keeps what its own medium needs (an exFAT entry set: its byte
//       position, first cluster, name hash and attributes), in `stored` when it fits
//       and in its own SlotFacts when not: this layer stays as it is.
// - A run of changes (BeginChanges ... EndChanges, ChangeRunHooks below) may be held
//   and written a directory sector at a time. A change the volume holds answers kHeld;
//   its own status comes later through `settled`, which the volume calls right after it
//   has written (or failed to write) the sector: the statuses of that sector's held
//   changes in the order they were made, up to and including the first that failed.
//   The changes after a failed one are dropped: never made, never settled. A failure
//   that `settled` answers ends the run: the change that led to the write answers it
//   and is not made. A change the volume makes at once answers its status, after
//   `before_write` (the report of the changes before it is out first); what a volume
//   holds is settled before it answers a change at once. EndChanges writes and settles
//   what is still held. Outside a run every change is written when it is made.
// - Every entry carries `truth` once KeepTrueStamps was called: its size unclamped, and
//   its creation and access stamps where the file system keeps them. Before, a volume
//   may leave out what costs it work: a host folder reads no birth time (a call of its
//   own), a FAT image's search decodes none of it.
// - LongNamesOf names each component of `dir` as a newer system shows it: its long name,
//   or its 8.3 name when it has none, in UTF-8; the same statuses as OpenDirectory.
// - Figures describe the volume as its own geometry gives it, unclamped; the DOS layer
//   scales them into the 16-bit registers.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dos/dos_names.h"
#include "platform/dos/dos_types.h"
#include "platform/dos/long_pattern.h"
#include "platform/dos/status.h"
#include "platform/dos/stored_entry.h"

namespace morval {

using DosPath = std::vector<std::string>;

struct DirEntry {
  std::string name;  // 8.3 as DOS shows it: "COMMAND.COM", "README", "." ; code page 437
  std::optional<LongName> long_name;  // where the volume has it at hand; else ask LongNameOf
  EntryTruth truth;  // the size unclamped, and the stamps DOS does not see
  std::uint8_t attr = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint32_t size = 0;
  EntrySlot slot;  // where the entry lies (dos_types.h)
  // Not kOk when part of the attribute byte could not be read (a host file's
  // user.DOSATTRIB refused, 5): `attr` holds what could be known, and the failure has
  // been named on standard error.
  Status attr_status = kOk;
};

// The names a search wants. An entry whose names fail them is no match whatever else it
// is, so a reader may test them before it reads the rest of the entry.
struct NamePattern {
  std::optional<FcbName> fcb;               // an 8.3 pattern
  bool every_name = false;                  // `fcb` is all "?" ("*.*"): no name need be spelt out
  std::optional<LongPattern> long_pattern;  // by long name or alias, in place of `fcb`

  bool NeedsLongName() const { return long_pattern.has_value(); }
  bool Passes(std::string_view short_name, const std::optional<LongName>& long_name) const;
};

class DirectoryReader {
 public:
  virtual ~DirectoryReader() = default;
  // The next entry, nullopt after the last one.
  virtual Result<std::optional<DirEntry>> Next() = 0;
  // The long name of `last`, the entry Next gave last, or none (see the contract above).
  virtual const std::optional<LongName>& LongNameOf(const DirEntry& last) { return last.long_name; }
  // From now on Next gives only the entries whose names pass `names` (which outlives the
  // reader), and skips the others unread: true when the reader does so.
  virtual bool KeepOnlyNames(const NamePattern& names) {
    (void)names;
    return false;
  }
};

// A change held in a run: its status comes through ChangeRunHooks::settled.
inline constexpr Status kHeld = Status::FromCode(-1);

struct ChangeRunHooks {
  std::function<Status()> before_write;
  std::function<Status(std::span<const Status> statuses)> settled;
};

struct DiskFigures {
  std::uint64_t bytes_per_sector = 512;
  std::uint64_t sectors_per_cluster = 1;
  std::uint64_t total_clusters = 0;
  std::uint64_t free_clusters = 0;
};

// What a drive is, for a report of its true figures (--info): the file system, its
// names, where it lies on its disk, and its figures unscaled. A FAT volume gives the free
// count FSInfo keeps beside the one it counts in the FAT.
struct VolumeFacts {
  std::string file_system;          // "FAT12", "FAT16", "FAT32", "exFAT", "host folder"
  std::string label;                // the root directory's label entry, as DOS's VOL shows it
  std::string boot_label;           // the boot sector's
  std::optional<std::uint32_t> serial;
  std::string partition_scheme;     // "MBR", "GPT"; empty for a whole disk or a folder
  int partition_number = 0;
  std::uint64_t partition_start = 0, partition_length = 0;  // bytes
  DiskFigures figures;              // as DOS is given them, before it scales them
  std::optional<std::uint64_t> counted_free;  // the free clusters the FAT holds, counted
  bool has_fsinfo = false;
  std::optional<std::uint32_t> fsinfo_free;   // FSInfo's count as stored; none: "unknown"
};

// ---- The find's walk -------------------------------------------------------------
//
// A walk stands in one directory at a time, from the root down. Whatever the volume keeps
// between its steps (the directories above, held open or known by their clusters) lives
// in the walk and ends with it; the volume's other calls never take anything from it.
// - Next gives the entries of the directory the walk stands in, in the order a
//   DirectoryReader gives them, less the files whose names `wanted` (at BeginWalk) does
//   not take: every directory comes ("." and ".." too), and a file only when its name
//   matches. Of such a file the walk need not read the attribute byte (`attr_read`
//   false, `attr` 0), and of no entry its `truth`: name, size, date and time are all the
//   find's text wants. After ReadMatchedAttributes it reads both (a report that shows
//   them, the JSON one).
// - Enter goes into a subdirectory that Next gave in the directory the walk stands in,
//   by that entry (its `place`), never by its name from the root, once the listing is
//   done; Leave comes back up. The walk knows every directory above it: a directory that
//   is one of them, that a second entry leads into, whose "." or ".." lie, or whose
//   name would name another place if it were read as a path, answers 162 (damage);
//   3 for one that has gone, 5 for one that may not be read.
// - Memory follows the depth of the walk and the width of the directories on its way.
struct WalkEntry {
  DirEntry entry;
  bool attr_read = true;
  bool wanted = false;      // the name matches `wanted`
  std::uint64_t place = 0;  // of a directory: what Enter takes
  // A directory the walk is never to enter, whatever the find asks: the mount point of a
  // kernel file system on a host folder (/proc, /sys), which holds no files of a user's.
  bool stays_out = false;
  // Of a file whose name a walk hands as stored (HandStoredNames): the 11 bytes of its
  // 8.3 name, valid as long as the entry; `entry.name` is then left empty.
  const char* stored_name = nullptr;
};

class TreeWalk {
 public:
  virtual ~TreeWalk() = default;
  // Null after the last entry; an entry stays valid until the walk's next call.
  virtual Result<const WalkEntry*> Next() = 0;
  virtual Status Enter(const WalkEntry& subdir) = 0;
  virtual void Leave() = 0;
  virtual void ReadMatchedAttributes() {}  // a walk that reads them anyway has nothing to do
  // A file need not come with its name as a text: a walk that keeps the stored 8.3 name
  // may hand that instead (WalkEntry::stored_name). Its long name still comes from
  // LongNameOf, and its truth as ReadMatchedAttributes asked.
  virtual void HandStoredNames() {}
  // After HandStoredNames and ReadMatchedAttributes, for a report that makes a handed
  // file's size and creation and access stamps itself of its stored entry: true when the
  // walk's stored_name is then the whole stored entry (StoredEntry) and the walk leaves
  // the truth of such a file undecoded; false (nothing changes) for a walk that cannot.
  virtual bool HandStoredStamps() { return false; }
  // After HandStoredNames, for a report that shows neither attributes nor long names: the
  // plain files that come next (no directory, no label), those `wanted` takes, up to
  // `room` of them into `files` as their stored entries, valid until the walk's next
  // call. 0 when what comes next is anything else (a directory, the end, damage), which
  // Next gives; a walk that keeps no such entries always answers 0.
  virtual std::size_t NextStoredFiles(StoredEntry* files, std::size_t room) {
    (void)files;
    (void)room;
    return 0;
  }
  // The long name of `last`, the entry Next gave last, or none (see the contract above).
  virtual const std::optional<LongName>& LongNameOf(const WalkEntry& last) { return last.entry.long_name; }
};

class Volume;

// The walk of any volume through OpenDirectory: each subdirectory is opened by its path
// from the root, as the volume resolves it.
std::unique_ptr<TreeWalk> WalkByPaths(Volume& volume, const std::optional<FcbName>& wanted);

class Volume {
 public:
  virtual ~Volume() = default;
  virtual Result<std::unique_ptr<DirectoryReader>> OpenDirectory(const DosPath& dir) = 0;
  // The find's walk from the root; `wanted` none: no file's name is wanted.
  virtual Result<std::unique_ptr<TreeWalk>> BeginWalk(const std::optional<FcbName>& wanted) {
    return WalkByPaths(*this, wanted);
  }
  virtual Status CheckDirectory(const DosPath& dir) {
    auto reader = OpenDirectory(dir);
    return reader.ok() ? kOk : reader.status();
  }
  virtual Status SetAttributes(const DosPath& dir, const std::string& name, std::uint8_t attr) = 0;
  virtual Status ChangeEntry(const DosPath& dir, const EntrySlot& slot, std::uint8_t attr) = 0;
  virtual void BeginChanges(ChangeRunHooks hooks) { (void)hooks; }
  virtual Status EndChanges() { return kOk; }
  // `cwd` matters to host folders, whose figures come from the file system of that folder.
  virtual Result<DiskFigures> Figures(const DosPath& cwd) = 0;
  // The facts of the drive; by default its figures alone.
  virtual Result<VolumeFacts> Facts(const DosPath& cwd) {
    MORVAL_TRY(figures, Figures(cwd));
    VolumeFacts facts;
    facts.figures = figures;
    return facts;
  }
  // A report that shows every stamp asks for them before it reads anything.
  virtual void KeepTrueStamps() {}
  // By default each component is looked up in a listing of its parent.
  virtual Result<std::vector<std::string>> LongNamesOf(const DosPath& dir);
  // Called before the program ends: changes reach the medium.
  virtual Status Flush() { return kOk; }
};

}  // namespace morval
