#pragma once
// One entry of a host directory as a DOS directory entry, and the change of its
// attribute byte, through the OS-call layer.
//
// Changing (outside FAT): read-only goes to the permission bits, hidden, system and
// archive to user.DOSATTRIB in the "0x.." text form. The extended attribute is written
// first and the mode after it, so a file system that cannot store it (ENOTSUP), a full
// disk or a denied write leaves the file as it was; a failed mode change after a
// written extended attribute puts the old value back. A file that is not writable is
// made writable for the moment of the write, then put back. On Linux's FAT driver the
// real byte is read and written through its ioctls.
//
// Never changed, status 5: symbolic links (never followed), fifos, sockets and devices
// (they cannot hold the attribute), and directories on kernel pseudo file systems.
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "platform/host/host_dosattrib.h"
#include "platform/host/host_fs_kind.h"
#include "platform/dos/status.h"
#include "platform/dos/volume.h"

namespace morval::host {

class HostOs;

// The open directory whose entries are read or changed.
struct HostDir {
  int fd = -1;
  dev_t dev = 0;
  FsKind kind = FsKind::kPlain;
  FsKinds* kinds = nullptr;  // for entries that are mount points
  bool birth = false;        // read each entry's birth time too (a report shows it)
  bool long_name = true;     // put the host name in DirEntry::long_name (else asked for later)
};

// What of an entry to read: everything, or (for a search that does not show them) all
// but the attribute byte of a file that is no directory, which then reads 0 and costs
// no look at its extended attributes. A directory is always read whole.
enum class EntryDetail { kWhole, kFileWithoutAttributes };

// What a listing's read of an entry found, for a change made right after it.
struct ListedFacts {
  struct stat st {};
  bool dosattrib_looked_at = false;  // a file or directory of a plain file system
  int dosattrib_read = 0;            // GetXattrAt's answer: 0 with `dosattrib`, else its error
  std::string dosattrib;
  dosattrib::Reading reading;        // of `dosattrib`, read once for the listing and the change
};

// What a look at one entry found: StatAt's answer and its `st`; where the birth time
// was asked too, StatWithBirthAt's `birth` and `birth_read` as well.
struct EntryLook {
  int rc = 0;
  struct stat st {};
  struct timespec birth {};
  int birth_read = -ENODATA;
};

// A look at the entry `host_name` of the directory open at `dirfd`, with its birth time
// where `birth` asks for it.
EntryLook LookAtEntry(HostOs& os, int dirfd, const std::string& host_name, bool birth);

// The entry as the listing shows it, named `short_name`, its slot left for the volume to
// fill; nullopt when it has gone since the directory was read. `facts` gains what the
// read found.
Result<std::optional<DirEntry>> ReadHostEntry(HostOs& os, const HostDir& dir, const std::string& host_name,
                                              const std::string& short_name, EntryDetail detail = EntryDetail::kWhole,
                                              ListedFacts* facts = nullptr);
// The same from a look at the entry made already (by LookAtEntry, with the birth time
// asked where `dir` reads birth times).
Result<std::optional<DirEntry>> HostEntryOfLook(HostOs& os, const HostDir& dir, const std::string& host_name,
                                                const std::string& short_name, const EntryLook& look,
                                                EntryDetail detail, ListedFacts* facts);
Status HostEntryOfLookInto(HostOs& os, const HostDir& dir, const std::string& host_name,
                           const std::string& short_name, const EntryLook& look, EntryDetail detail,
                           ListedFacts* facts, std::optional<DirEntry>& out);

// The same into `out`, which a listing keeps in the answer it gives: no entry moved on
// the way. `out` empty with kOk: the entry has gone.
Status ReadHostEntryInto(HostOs& os, const HostDir& dir, const std::string& host_name, const std::string& short_name,
                         EntryDetail detail, ListedFacts* facts, std::optional<DirEntry>& out);

// Sets read-only, hidden, system and archive of the entry as `attr` has them. With
// `listed_as` (an inode number, as a listing found the entry), 2 when the name now
// stands for another file.
Status ChangeHostEntry(HostOs& os, const HostDir& dir, const std::string& host_name, std::uint8_t attr,
                       mode_t umask, ino_t listed_as = 0);

// The same change of an entry that a listing has just read, made with what that read
// found (`facts`, by `dir` and `host_name`): the entry is not looked at again, and its
// attribute is written once. For a change the caller makes at once, with nothing that
// may wait between the read and the change, so that the read stands for the compare of
// the compare-and-set as a look of its own would. nullopt when the facts cannot do it
// (the mode changes, the attribute could not be read, the set is refused): the caller
// then goes through ChangeHostEntry.
std::optional<Status> ChangeListedEntry(HostOs& os, const HostDir& dir, const std::string& host_name,
                                        std::uint8_t attr, mode_t umask, const ListedFacts& facts);

// A host name as a long name: UTF-8, its bytes that are not mended.
LongName LongNameOfHost(const std::string& host_name);

// The entries "." and ".." of a subdirectory: attribute 16, the date of the directory
// they name.
DirEntry DotEntry(const std::string& name, const struct stat& st);

}  // namespace morval::host
