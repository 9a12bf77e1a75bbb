#include "platform/host/host_entry.h"

#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <string>
#include <utility>

#include "platform/dos/dos_types.h"
#include "platform/dos/failure_report.h"
#include "platform/dos/program_exit.h"
#include "platform/dos/utf8_text.h"
#include "platform/host/host_attributes.h"
#include "platform/host/host_dosattrib.h"
#include "platform/host/host_os.h"
#include "platform/host/host_status.h"

namespace morval::host {
namespace {

bool HoldsAttributes(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }
// A host name with a leading dot: hidden, as a Unix listing hides it.
bool IsDotFile(const std::string& host_name) { return !host_name.empty() && host_name[0] == '.'; }

// An entry that is a mount point lies on a file system of its own.
FsKind KindOfEntry(HostOs& os, const HostDir& dir, const std::string& host_name, const struct stat& st) {
  if (st.st_dev == dir.dev) return dir.kind;
  return dir.kinds->OfEntry(os, dir.fd, host_name, st.st_dev);
}

std::optional<std::uint32_t> FatByteOf(HostOs& os, const HostDir& dir, const std::string& host_name) {
  UniqueFd fd(os, os.OpenEntry(dir.fd, host_name));
  std::uint32_t raw = 0;
  if (!fd.valid() || os.FatGetAttributes(fd.get(), raw) < 0) return std::nullopt;
  return raw;
}

// A user.DOSATTRIB that is not understood is named once in a run, the first time the
// file is read; it stays as it is until the user changes that file's attributes.
void ReportUnreadOnce(HostOs& os, const HostDir& dir, const std::string& host_name, const struct stat& st) {
  static auto* reported = new std::set<std::pair<dev_t, ino_t>>();
  if (!reported->emplace(st.st_dev, st.st_ino).second) return;
  std::string path;
  if (os.RealPath("/proc/self/fd/" + std::to_string(dir.fd), path) < 0) path = ".";
  ReportHostFailure(path + "/" + host_name, "user.DOSATTRIB not understood; kept until the file is changed");
}

// Whether a failed read of user.DOSATTRIB leaves the hidden, system and archive bits
// unknown: the file has no such attribute, or its file system none at all, is an answer;
// a refusal (a folder of mode 000 read by another user) or an I/O error is not.
bool LeavesBitsUnknown(int read) { return read < 0 && read != -ENODATA && read != -ENOTSUP && read != -ENOENT; }

// An attribute that could not be read is named once in a run, with its reason; the
// entry shows the bits its mode gives.
void ReportUnreadableOnce(HostOs& os, const HostDir& dir, const std::string& host_name, const struct stat& st,
                          Status status) {
  static auto* reported = new std::set<std::pair<dev_t, ino_t>>();
  if (!reported->emplace(st.st_dev, st.st_ino).second) return;
  std::string path;
  if (os.RealPath("/proc/self/fd/" + std::to_string(dir.fd), path) < 0) path = ".";
  ReportHostFailure(path + "/" + host_name,
                    "user.DOSATTRIB cannot be read: " + StatusReason(status) + "; shown with the bits of its mode");
}

std::uint8_t AttributesOfEntry(HostOs& os, const HostDir& dir, const std::string& host_name, const struct stat& st,
                               ListedFacts* facts, Status& unread) {
  const FsKind kind = KindOfEntry(os, dir, host_name, st);
  EntryFacts entry_facts;
  entry_facts.mode = st.st_mode;
  entry_facts.dot_name = IsDotFile(host_name);
  entry_facts.pseudo_dir = kind == FsKind::kPseudo;
  if (HoldsAttributes(st.st_mode) && kind == FsKind::kVfat) {
    if (const auto raw = FatByteOf(os, dir, host_name)) return AttributesOfFatByte(*raw, st.st_mode);
  }
  if (HoldsAttributes(st.st_mode) && kind == FsKind::kPlain) {
    // Unreadable or absent, the attribute leaves the derived bits.
    std::string value;
    const int read = os.GetXattrAt(dir.fd, host_name, dosattrib::kXattrName, value);
    dosattrib::Reading reading;
    if (read == 0) {
      reading = dosattrib::Read(value);
      entry_facts.dosattrib = reading.word;
      if (!reading.understood) ReportUnreadOnce(os, dir, host_name, st);
    } else if (LeavesBitsUnknown(read)) {
      unread = StatusOfLookupError(-read);
      ReportUnreadableOnce(os, dir, host_name, st, unread);
    }
    if (facts != nullptr) {
      facts->dosattrib_looked_at = true;
      facts->dosattrib_read = read;
      facts->dosattrib = std::move(value);
      facts->reading = reading;
    }
  }
  return AttributesOf(entry_facts);
}

Status ChangeFatByte(HostOs& os, int fd, std::uint8_t attr) {
  std::uint32_t raw = 0;
  if (const int rc = os.FatGetAttributes(fd, raw); rc < 0) return StatusOfChangeError(-rc);
  const std::uint32_t wanted = (raw & ~std::uint32_t{AttrChangeable}) | (attr & AttrChangeable);
  if (wanted == raw) return kOk;
  if (const int rc = os.FatSetAttributes(fd, wanted); rc < 0) return StatusOfChangeError(-rc);
  return kOk;
}

// Writes (or, with no value, removes) user.DOSATTRIB. A file without its owner's write
// bit is given it for the moment of the write when the plain write is refused.
int WriteDosattrib(HostOs& os, int fd, mode_t mode, const std::optional<std::string>& value) {
  const auto write = [&] {
    return value ? os.SetXattr(fd, dosattrib::kXattrName, *value) : os.RemoveXattr(fd, dosattrib::kXattrName);
  };
  int rc = write();
  if (rc != -EACCES || (mode & S_IWUSR) != 0) return rc;
  const mode_t perms = mode & 07777;
  if (os.Chmod(fd, perms | S_IWUSR) < 0) return rc;
  rc = write();
  const int put_back = os.Chmod(fd, perms);
  return rc < 0 ? rc : put_back;
}

// Whether the entry shows `attr` already: a change that changes nothing writes nothing.
// `old_word`: the word of the file's user.DOSATTRIB, none without one.
bool ShowsAlready(std::optional<std::uint32_t> old_word, const struct stat& st, bool dot_name, std::uint8_t attr) {
  EntryFacts facts;
  facts.mode = st.st_mode;
  facts.dot_name = dot_name;
  facts.dosattrib = old_word;
  return (AttributesOf(facts) & AttrChangeable) == (attr & AttrChangeable);
}

// The value to write, nullopt for none: the old one with its attribute words set
// (Samba's record keeps its creation time and the rest), or the text form for a file
// without one, or with one that is not understood. `old_value` null: the file has none;
// `reading` is what Read found in it.
std::optional<std::string> DosattribChange(const std::string* old_value, const dosattrib::Reading& reading,
                                           const struct stat& st, bool dot_name, std::uint8_t attr) {
  if (!NeedsDosattrib(old_value != nullptr, attr, st.st_mode, dot_name)) return std::nullopt;
  std::optional<std::string> value;
  if (old_value && reading.text_alone) {
    value = dosattrib::RewriteTextAlone(*old_value, DosattribToWrite(reading.word, attr, st.st_mode));
  } else if (old_value) {
    value = dosattrib::Rewrite(*old_value, [&](std::uint32_t old_word) { return DosattribToWrite(old_word, attr, st.st_mode); });
  }
  if (!value) value = dosattrib::FormatText(DosattribToWrite(std::nullopt, attr, st.st_mode));
  if (old_value && *value == *old_value) return std::nullopt;
  return value;
}

Status ChangePlainEntry(HostOs& os, int fd, const struct stat& st, bool dot_name, std::uint8_t attr, mode_t umask) {
  std::string old_value;
  const int read = os.GetXattr(fd, dosattrib::kXattrName, old_value);
  if (read < 0 && read != -ENODATA && read != -ENOTSUP) return StatusOfChangeError(-read);
  const bool present = read == 0;

  const std::string* old = present ? &old_value : nullptr;
  const dosattrib::Reading reading = present ? dosattrib::Read(old_value) : dosattrib::Reading();
  if (ShowsAlready(reading.word, st, dot_name, attr)) return kOk;

  const mode_t perms = st.st_mode & 07777;
  const mode_t new_perms = ModeForReadOnly(st.st_mode, (attr & AttrReadOnly) != 0, umask);
  const auto value = DosattribChange(old, reading, st, dot_name, attr);
  const bool write_xattr = value.has_value();
  if (write_xattr) {
    if (const int rc = WriteDosattrib(os, fd, st.st_mode, *value); rc < 0) return StatusOfChangeError(-rc);
  }
  if (new_perms == perms) return kOk;
  if (const int rc = os.Chmod(fd, new_perms); rc < 0) {
    if (write_xattr) {
      (void)WriteDosattrib(os, fd, st.st_mode, present ? std::optional<std::string>(old_value) : std::nullopt);
    }
    return StatusOfChangeError(-rc);
  }
  return kOk;
}

// The change of a plain entry by its directory and name, where no mode changes, with
// its attribute as read (`read`: GetXattrAt's answer, `old_value` its value, `reading`
// what Read found in it): the attribute written once, no descriptor opened. nullopt
// when this way cannot tell (a kernel without the calls, a refusal the descriptor's way
// may get past, an attribute that could not be read): the caller goes that way.
std::optional<Status> ChangePlainEntryAsRead(HostOs& os, const HostDir& dir, const std::string& host_name,
                                             const struct stat& st, std::uint8_t attr, mode_t umask, int read,
                                             const std::string& old_value, const dosattrib::Reading& reading) {
  if (ModeForReadOnly(st.st_mode, (attr & AttrReadOnly) != 0, umask) != (st.st_mode & 07777)) return std::nullopt;
  if ((st.st_mode & S_IWUSR) == 0) return std::nullopt;  // may need the moment of write access
  if (read < 0 && read != -ENODATA && read != -ENOTSUP) return std::nullopt;
  const std::string* old = read == 0 ? &old_value : nullptr;
  const dosattrib::Reading none;
  const dosattrib::Reading& as_read = old ? reading : none;
  const bool dot_name = IsDotFile(host_name);
  if (ShowsAlready(as_read.word, st, dot_name, attr)) return kOk;
  const auto value = DosattribChange(old, as_read, st, dot_name, attr);
  if (!value) return kOk;
  const int rc = os.SetXattrAt(dir.fd, host_name, dosattrib::kXattrName, *value);
  if (rc == 0) return kOk;
  if (rc == -ENOSYS || rc == -EPERM || rc == -EACCES) return std::nullopt;
  return StatusOfChangeError(-rc);
}

// The same, the attribute read now.
std::optional<Status> ChangePlainEntryByName(HostOs& os, const HostDir& dir, const std::string& host_name,
                                             const struct stat& st, std::uint8_t attr, mode_t umask) {
  if (ModeForReadOnly(st.st_mode, (attr & AttrReadOnly) != 0, umask) != (st.st_mode & 07777)) return std::nullopt;
  if ((st.st_mode & S_IWUSR) == 0) return std::nullopt;
  std::string old_value;
  const int read = os.GetXattrAt(dir.fd, host_name, dosattrib::kXattrName, old_value);
  const dosattrib::Reading reading = read == 0 ? dosattrib::Read(old_value) : dosattrib::Reading();
  return ChangePlainEntryAsRead(os, dir, host_name, st, attr, umask, read, old_value, reading);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

}  // namespace

EntryLook LookAtEntry(HostOs& os, int dirfd, const std::string& host_name, bool birth) {
  EntryLook look;
  // A report of every stamp reads the birth time in the same call.
  look.rc = birth ? os.StatWithBirthAt(dirfd, host_name, look.st, look.birth, look.birth_read)
                  : os.StatAt(dirfd, host_name, look.st);
  return look;
}

Status HostEntryOfLookInto(HostOs& os, const HostDir& dir, const std::string& host_name,
                           const std::string& short_name, const EntryLook& look, EntryDetail detail,
                           ListedFacts* facts, std::optional<DirEntry>& out) {
  out.reset();
  if (facts != nullptr) facts->dosattrib_looked_at = false;
  if (look.rc < 0) return look.rc == -ENOENT ? Status(kOk) : Status(StatusOfLookupError(-look.rc));
  const struct stat& st = look.st;
  DirEntry& entry = out.emplace();
  entry.name = short_name;
  if (dir.long_name) entry.long_name = LongNameOfHost(host_name);
  const bool attributes = detail == EntryDetail::kWhole || S_ISDIR(st.st_mode);
  entry.attr = attributes ? AttributesOfEntry(os, dir, host_name, st, facts, entry.attr_status) : 0;
  if (facts != nullptr) facts->st = st;
  const DosStamp stamp = DosStampOf(st.st_mtim.tv_sec);
  entry.time = stamp.time;
  entry.date = stamp.date;
  entry.size = S_ISDIR(st.st_mode) ? 0 : ClampedSize(st.st_size);
  entry.truth.size = S_ISDIR(st.st_mode) || st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
  if (dir.birth) {
    entry.truth.accessed = TrueStampOf(st.st_atim);
    if (look.birth_read == 0) entry.truth.created = TrueStampOf(look.birth);
  }
  return kOk;
}

Status ReadHostEntryInto(HostOs& os, const HostDir& dir, const std::string& host_name, const std::string& short_name,
                         EntryDetail detail, ListedFacts* facts, std::optional<DirEntry>& out) {
  return HostEntryOfLookInto(os, dir, host_name, short_name, LookAtEntry(os, dir.fd, host_name, dir.birth), detail,
                             facts, out);
}

Result<std::optional<DirEntry>> HostEntryOfLook(HostOs& os, const HostDir& dir, const std::string& host_name,
                                                const std::string& short_name, const EntryLook& look,
                                                EntryDetail detail, ListedFacts* facts) {
  Result<std::optional<DirEntry>> result = std::optional<DirEntry>();
  if (const Status read = HostEntryOfLookInto(os, dir, host_name, short_name, look, detail, facts, *result);
      !read.ok()) {
    result = read;
  }
  return result;
}

Result<std::optional<DirEntry>> ReadHostEntry(HostOs& os, const HostDir& dir, const std::string& host_name,
                                              const std::string& short_name, EntryDetail detail, ListedFacts* facts) {
  Result<std::optional<DirEntry>> result = std::optional<DirEntry>();
  if (const Status read = ReadHostEntryInto(os, dir, host_name, short_name, detail, facts, *result); !read.ok()) {
    result = read;
  }
  return result;
}

Status ChangeHostEntry(HostOs& os, const HostDir& dir, const std::string& host_name, std::uint8_t attr,
                       mode_t umask, ino_t listed_as) {
  struct stat listed{};
  if (const int rc = os.StatAt(dir.fd, host_name, listed); rc < 0) return StatusOfChangeError(-rc);
  // Another file has taken the name since the listing found it: not the entry found.
  if (listed_as != 0 && listed.st_ino != listed_as) return DosError::kFileNotFound;
  if (!HoldsAttributes(listed.st_mode)) return DosError::kAccessDenied;
  const FsKind kind = KindOfEntry(os, dir, host_name, listed);
  if (kind == FsKind::kPseudo) return DosError::kAccessDenied;
  if (kind == FsKind::kPlain) {
    if (const auto done = ChangePlainEntryByName(os, dir, host_name, listed, attr, umask)) return *done;
  }

  UniqueFd fd(os, os.OpenEntry(dir.fd, host_name));
  if (!fd.valid()) return StatusOfChangeError(fd.error());
  struct stat st{};
  if (const int rc = os.Stat(fd.get(), st); rc < 0) return StatusOfChangeError(-rc);
  // Swapped for another file (or a link) since it was looked at: leave it alone.
  if (!SameFile(st, listed)) return DosError::kAccessDenied;

  // Mode and user.DOSATTRIB change together or not at all, whatever signal comes.
  const SignalsHeld held;
  if (kind == FsKind::kVfat) return ChangeFatByte(os, fd.get(), attr);
  return ChangePlainEntry(os, fd.get(), st, IsDotFile(host_name), attr, umask);
}

std::optional<Status> ChangeListedEntry(HostOs& os, const HostDir& dir, const std::string& host_name,
                                        std::uint8_t attr, mode_t umask, const ListedFacts& facts) {
  // Only a file or directory of a plain file system had its attribute looked at.
  if (!facts.dosattrib_looked_at) return std::nullopt;
  return ChangePlainEntryAsRead(os, dir, host_name, facts.st, attr, umask, facts.dosattrib_read, facts.dosattrib,
                                facts.reading);
}

LongName LongNameOfHost(const std::string& host_name) {
  MendedUtf8 own_name = MendUtf8(host_name);
  return LongName{std::move(own_name.text), own_name.exact};
}

DirEntry DotEntry(const std::string& name, const struct stat& st) {
  DirEntry entry;
  entry.name = name;
  entry.attr = AttrDirectory;
  const DosStamp stamp = DosStampOf(st.st_mtim.tv_sec);
  entry.time = stamp.time;
  entry.date = stamp.date;
  return entry;
}

}  // namespace morval::host
