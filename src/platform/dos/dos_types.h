#pragma once
// The records the DOS layer hands to the program: attribute bits, the directory search
// record, unpacked date and time, and the register block of raw calls.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/dos/bounded_text.h"
#include "platform/dos/status.h"

namespace morval {

inline constexpr std::uint8_t AttrReadOnly = 1;
inline constexpr std::uint8_t AttrHidden = 2;
inline constexpr std::uint8_t AttrSystem = 4;
inline constexpr std::uint8_t AttrVolumeLabel = 8;
inline constexpr std::uint8_t AttrDirectory = 16;
inline constexpr std::uint8_t AttrArchive = 32;
inline constexpr std::uint8_t AttrAnyEntry = 63;
// The bits a program may change; the others are the entry's kind and stay as stored.
inline constexpr std::uint8_t AttrChangeable = AttrReadOnly | AttrHidden | AttrSystem | AttrArchive;

// The entry's name as a newer system shows it, beside the 8.3 name DOS sees: a FAT
// long name, a host file's own name. UTF-8; `exact` is false when the stored name had
// to be mended to be shown (bytes that are no UTF-8 became U+FFFD). DOS never shows it.
struct LongName {
  std::string utf8;
  bool exact = true;
  bool operator==(const LongName&) const = default;
};

// A date and time as the file system keeps it, finer than DOS's two-second stamp: the
// local date and time as stored, the fraction of a second to the digits it holds (FAT's
// creation time: 2, in tens of milliseconds; a host file's: 9), the offset from UTC when
// one is known; `date_only` for a stamp that is a date alone (FAT's access date).
struct TrueStamp {
  std::int32_t year = 0;
  std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::uint8_t fraction_digits = 0;
  std::uint32_t nanosecond = 0;
  bool date_only = false;
  bool has_offset = false;
  std::int16_t offset_minutes = 0;  // east of UTC
  bool operator==(const TrueStamp&) const = default;
};

// What a newer system keeps of an entry beyond what DOS is told: the size unclamped
// (64 bits on a host folder, where DOS sees at most 4294967295), the creation and access
// stamps where the file system keeps them. A report asks for it; DOS never shows it.
struct EntryTruth {
  std::uint64_t size = 0;
  std::optional<TrueStamp> created, accessed;
  std::string label;  // of a volume label's entry: the label as stored, trailing blanks left out
  bool operator==(const EntryTruth&) const = default;
};

// What a volume read of an entry when it listed it, kept with the entry for a change
// made to it later. Only the volume that made it reads it back (volume.h, EntrySlot).
class SlotFacts {
 public:
  virtual ~SlotFacts() = default;
};

// Where a listed entry lies and what its volume found there, so that a change made for
// it reaches that entry and no other: a name read from a medium is never parsed again as
// a path. Every field but `directory` and `position` is opaque above the volume
// (volume.h says what each volume keeps).
struct EntrySlot {
  std::uint64_t directory = 0;   // the directory that holds the entry, as its volume names it
  std::uint64_t position = 0;    // the entry's place, as its volume names it
  std::uint64_t generation = 0;  // of the volume, when `facts` were read; 0: none to go by
  std::array<std::uint8_t, 32> stored{};  // small facts, kept in place (no allocation an entry)
  std::shared_ptr<const SlotFacts> facts;  // larger ones
};

struct SearchState;  // kept between the calls of one search (disk_services.cpp)

// The result of one search step. The name is the 8.3 name as DOS shows it ("IO.SYS"),
// in code page 437, at most 12 characters.
struct FindRecord {
  std::shared_ptr<SearchState> search;
  std::uint8_t attr = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint32_t size = 0;
  BoundedText<12> name;
  std::optional<LongName> long_name;
  EntryTruth truth;
  EntrySlot slot;  // of the entry found, for a change made to it (Dos::ChangeFoundAttr)
  Status attr_status = kOk;  // as DirEntry's: part of `attr` could not be read
};

struct DateTimeFields {
  std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool operator==(const DateTimeFields&) const = default;
};

// 16-bit registers of a raw MS-DOS or BIOS call; AL/AH and the like are the halves.
struct DosRegs {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;
  static std::uint8_t Low(std::uint16_t r) { return static_cast<std::uint8_t>(r & 0xFF); }
  static std::uint8_t High(std::uint16_t r) { return static_cast<std::uint8_t>(r >> 8); }
  static void SetLow(std::uint16_t& r, std::uint8_t v) { r = static_cast<std::uint16_t>((r & 0xFF00) | v); }
  static void SetHigh(std::uint16_t& r, std::uint8_t v) { r = static_cast<std::uint16_t>((r & 0x00FF) | (v << 8)); }
  std::uint8_t al() const { return Low(ax); }
  std::uint8_t ah() const { return High(ax); }
  void set_ah(std::uint8_t v) { SetHigh(ax, v); }
  void set_al(std::uint8_t v) { SetLow(ax, v); }
  void set_dl(std::uint8_t v) { SetLow(dx, v); }
  static constexpr std::uint16_t kCarry = 1;
};

}  // namespace morval
