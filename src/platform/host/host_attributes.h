#pragma once
// How a host file's state shows as a DOS attribute byte, date and size, and how an
// attribute change maps back onto permission bits and user.DOSATTRIB. Pure rules, read
// the way Wine reads them:
//
// - directory: from the file type; read-only: no write permission bit for anyone;
// - hidden, system, archive: from user.DOSATTRIB when it is there; without it hidden for
//   names that begin with a dot and archive for everything that is not a directory, so a
//   plain directory is exactly 16. Symbolic links (never followed) and fifos, sockets and
//   devices are files here: archive, and hidden by their name.
// - a directory on a kernel pseudo file system adds the system bit: the file find enters
//   only entries of exactly 16, so it never walks into /proc or /sys.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>

#include "platform/dos/dos_types.h"

namespace morval::host {

struct EntryFacts {
  mode_t mode = 0;                          // the entry itself; a link is not followed
  bool dot_name = false;                    // the host name begins with "."
  std::optional<std::uint32_t> dosattrib;   // user.DOSATTRIB, when present and readable
  bool pseudo_dir = false;                  // a directory on a kernel pseudo file system
};

std::uint8_t AttributesOf(const EntryFacts& facts);

// Hidden, system and archive as they read without user.DOSATTRIB.
std::uint8_t DerivedHiddenSystemArchive(mode_t mode, bool dot_name);

// The byte that Linux's FAT driver reports, with the directory bit taken from the type
// and no volume label bit on a file.
std::uint8_t AttributesOfFatByte(std::uint32_t raw, mode_t mode);

// Packed DOS date and time. Before 1980 shows as 1980-01-01 00:00:00, after 2107 as
// 2107-12-31 23:59:58.
struct DosStamp {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  bool operator==(const DosStamp&) const = default;
};
DosStamp PackDosStamp(const std::tm& local);
DosStamp DosStampOf(std::time_t t);  // in local time
// The same to the nanosecond, with the local offset from UTC at that moment.
TrueStamp TrueStampOf(const struct timespec& t);
std::uint32_t ClampedSize(off_t size);

// The permission bits for read-only `read_only`. Setting it clears every write bit;
// clearing it gives write back where read is allowed, within `umask`, and at least to
// the owner, so that the change always takes.
mode_t ModeForReadOnly(mode_t mode, bool read_only, mode_t umask);

// Whether a change to `attr` must write user.DOSATTRIB: always when the file has one;
// without one only when hidden, system or archive would differ from what is read
// without it, so a change of read-only alone stays a permission change.
bool NeedsDosattrib(bool present, std::uint8_t attr, mode_t mode, bool dot_name);

// The word to write: read-only, hidden, system and archive from `attr`, the directory bit
// from the type, and every other bit of the old word (NTFS bits that Samba keeps) as it was.
std::uint32_t DosattribToWrite(std::optional<std::uint32_t> old, std::uint8_t attr, mode_t mode);

}  // namespace morval::host
