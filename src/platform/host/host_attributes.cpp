/*
 * Turns the mode, times and size of a stat into DOS attributes, packed stamps and a 32-bit size,
 * and turns a wanted attribute byte back into permission bits and an attribute word. Reading and
 * writing share DerivedHiddenSystemArchive: AttributesOf falls back on it when no word is stored,
 * and NeedsDosattrib compares against it, so the two must agree on the defaults. Apart from the
 * last stamp kept per thread in DosStampOf, nothing here holds state.
 */
#include "platform/host/host_attributes.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "platform/dos/dos_types.h"

namespace morval::host {
namespace {

// Read-only is left out: AttributesOf takes it from the permission bits even where a stored word
// has that bit set.
constexpr std::uint8_t kFromDosattrib = AttrHidden | AttrSystem | AttrArchive;
constexpr std::uint32_t kWrittenBits = AttrChangeable | AttrDirectory;

// Day and month count from 1, so the earliest valid date word is 33, not 0.
constexpr DosStamp kFirstStamp{0, (1 << 5) | 1};
constexpr DosStamp kLastStamp{(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};

bool IsDirectory(mode_t mode) { return S_ISDIR(mode); }
bool HasNoWriteBit(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

}  // namespace

std::uint8_t DerivedHiddenSystemArchive(mode_t mode, bool dot_name) {
  std::uint8_t attr = 0;
  if (dot_name) attr |= AttrHidden;
  if (!IsDirectory(mode)) attr |= AttrArchive;
  return attr;
}

std::uint8_t AttributesOf(const EntryFacts& facts) {
  std::uint8_t attr = IsDirectory(facts.mode) ? AttrDirectory : 0;
  if (HasNoWriteBit(facts.mode)) attr |= AttrReadOnly;
  attr |= facts.dosattrib ? static_cast<std::uint8_t>(*facts.dosattrib & kFromDosattrib)
                          : DerivedHiddenSystemArchive(facts.mode, facts.dot_name);
  if (facts.pseudo_dir && IsDirectory(facts.mode)) attr |= AttrSystem;
  return attr;
}

std::uint8_t AttributesOfFatByte(std::uint32_t raw, mode_t mode) {
  const auto kept = static_cast<std::uint8_t>(raw & ~std::uint32_t{AttrDirectory | AttrVolumeLabel} & 0xFF);
  return static_cast<std::uint8_t>(kept | (IsDirectory(mode) ? AttrDirectory : 0));
}

DosStamp PackDosStamp(const std::tm& local) {
  const int year = local.tm_year + 1900;
  if (year < 1980) return kFirstStamp;
  if (year > 2107) return kLastStamp;
  DosStamp stamp;
  // 15 March 2024 gives 44 << 9 | 3 << 5 | 15 = 0x586F.
  stamp.date = static_cast<std::uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  // Seconds are stored halved, so 60 would become 30, past the field's highest valid value of 29.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
  stamp.time = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | second / 2);
  return stamp;
}

DosStamp DosStampOf(std::time_t t) {
  // Files written together share their second: the last one converted is kept, as
  // localtime_r reads the time zone once for the process anyway.
  thread_local std::optional<std::pair<std::time_t, DosStamp>> last;
  if (last && last->first == t) return last->second;
  std::tm local{};
  // The conversion fails when the year does not fit tm_year, so the sign of `t` tells which end of
  // the range to show.
  const DosStamp stamp = localtime_r(&t, &local) == nullptr ? (t < 0 ? kFirstStamp : kLastStamp) : PackDosStamp(local);
  last.emplace(t, stamp);
  return stamp;
}

TrueStamp TrueStampOf(const struct timespec& t) {
  std::tm local{};
  TrueStamp stamp;
  if (localtime_r(&t.tv_sec, &local) == nullptr) return stamp;
  stamp.year = local.tm_year + 1900;
  stamp.month = static_cast<std::uint8_t>(local.tm_mon + 1);
  stamp.day = static_cast<std::uint8_t>(local.tm_mday);
  stamp.hour = static_cast<std::uint8_t>(local.tm_hour);
  stamp.minute = static_cast<std::uint8_t>(local.tm_min);
  stamp.second = static_cast<std::uint8_t>(std::min(local.tm_sec, 59));  // a leap second shows as :59
  stamp.fraction_digits = 9;
  stamp.nanosecond = static_cast<std::uint32_t>(t.tv_nsec);
  stamp.has_offset = true;
  stamp.offset_minutes = static_cast<std::int16_t>(local.tm_gmtoff / 60);
  return stamp;
}

std::uint32_t ClampedSize(off_t size) {
  if (size <= 0) return 0;
  if (static_cast<std::uint64_t>(size) > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(size);
}

mode_t ModeForReadOnly(mode_t mode, bool read_only, mode_t umask) {
  const mode_t perms = mode & 07777;
  if (read_only) return perms & ~mode_t{S_IWUSR | S_IWGRP | S_IWOTH};
  // One write bit for anyone already means not read-only, so the mode stays as it is.
  if (!HasNoWriteBit(perms)) return perms;
  mode_t write = 0;
  if (perms & S_IRUSR) write |= S_IWUSR;
  if (perms & S_IRGRP) write |= S_IWGRP;
  if (perms & S_IROTH) write |= S_IWOTH;
  // Mode 0444 with umask 022: write is 0222, then 0200, and the result is 0644.
  write &= ~umask;
  if (write == 0) write = S_IWUSR;
  return perms | write;
}

bool NeedsDosattrib(bool present, std::uint8_t attr, mode_t mode, bool dot_name) {
  // A plain file without the attribute reads as archive, so asking for archive plus read-only
  // gives false here.
  return present || (attr & kFromDosattrib) != DerivedHiddenSystemArchive(mode, dot_name);
}

std::uint32_t DosattribToWrite(std::optional<std::uint32_t> old, std::uint8_t attr, mode_t mode) {
  const std::uint32_t kept = old ? *old & ~kWrittenBits : 0;
  return kept | (attr & AttrChangeable) | (IsDirectory(mode) ? AttrDirectory : 0);
}

}  // namespace morval::host
