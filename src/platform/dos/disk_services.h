#pragma once
// The MS-DOS disk and directory services, served on drive letters. Each drive holds a
// volume (or no disk) and its own current directory. Paths use "\" ("/" is taken as
// "\"), may begin with a drive prefix "X:", and are in code page 437.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/dos_names.h"
#include "platform/dos/dos_types.h"
#include "platform/dos/long_pattern.h"
#include "platform/dos/status.h"
#include "platform/dos/volume.h"

namespace morval {

// What a drive mounted later has once it is first used.
struct AttachedDrive {
  std::unique_ptr<Volume> volume;  // null: no disk in the drive
  DosPath cwd;
};

struct Drive {
  bool mounted = false;            // the letter exists
  std::unique_ptr<Volume> volume;  // null: no disk in the drive (drive not ready)
  DosPath cwd;                     // from the root
  std::function<AttachedDrive()> attach;  // a drive mounted later, not yet used
};

class Dos {
 public:
  Dos() = default;
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // Set-up. `volume` null mounts a drive with no disk in it.
  void Mount(char letter, std::unique_ptr<Volume> volume);
  // A drive whose volume and current directory `attach` makes when a call first needs
  // them: a run that never uses the letter never pays for it.
  void MountLater(char letter, std::function<AttachedDrive()> attach);
  bool IsMounted(char letter) const;
  Volume* VolumeOf(char letter);
  void SelectDrive(char letter);  // function 0Eh: ignored for a letter that is not mounted
  char CurrentDrive() const { return static_cast<char>('A' + current_); }  // function 19h
  void SetDirectoryOf(char letter, DosPath cwd);
  const DosPath& DirectoryOf(char letter) const;

  // Every volume keeps its entries' true stamps (Volume::KeepTrueStamps), those
  // attached later too.
  void KeepTrueStamps();

  // Whether a search record carries its entry's long name (FindRecord::long_name); a
  // run that shows none leaves them unmade.
  void ShowLongNames(bool shown) { long_names_shown_ = shown; }
  bool LongNamesShown() const { return long_names_shown_; }

  // Long names, as a newer system's second set of calls gives them: a path's parts and a
  // search's pattern may name an entry by its long name or its alias (long_pattern.h),
  // and a pattern is no 8.3 pattern. Off, every call is DOS's own.
  void MatchLongNames(bool on) { long_names_ = on; }
  bool MatchesLongNames() const { return long_names_; }

  // Status of the last search or attribute change: 0 or the DOS error number.
  DosStatusCode FindStatus = 0;

  void FindFirstEntry(std::string_view pattern, std::uint8_t mask, FindRecord& record);
  void FindNextEntry(FindRecord& record);
  void SetFileAttr(std::string_view name, std::uint8_t attr);
  // The change of the entry `record` found, where the search found it: the name is never
  // looked up again, so a name no DOS path could spell still changes its own entry.
  // FindStatus as SetFileAttr's; 2 when another program has replaced the entry, or
  // changed its attributes, since; in a run, kHeld for a change whose status the run's
  // `settled` gets later (volume.h).
  void ChangeFoundAttr(const FindRecord& record, std::uint8_t attr);
  // A run of changes on the volume `record` searches (Volume::BeginChanges).
  void BeginChanges(const FindRecord& record, ChangeRunHooks hooks);
  Status EndChanges(const FindRecord& record);

  // "C:\" at a root, "C:\DOS\UTIL" below it, cut to `max` characters.
  std::string ReadCurrentDir(std::size_t max) const;
  std::string ReadCurrentDirWhole() const;
  // The directory a search of `pattern` reads, as its 8.3 names spell it from the root
  // ("A:\\PROGRA~1" for "A:Program Files\\*.*" with long names); nullopt when it is none.
  std::optional<std::string> PatternDirectory(std::string_view pattern) const;
  Status ChangeDir(std::string_view path);

  // Function 36h figures for drive 0 (current) or 1 = A, ...: clamped to 16 bits and 2 GB.
  std::int32_t DiskFreeBytes(int drive);
  std::int32_t DiskSizeBytes(int drive);

  void DosCall(DosRegs& regs);  // INT 21h: AH 30h version, 36h disk free space
  void InterruptCall(std::uint8_t interrupt, DosRegs& regs);  // 12h memory size, 21h DosCall

  // Changes reach every medium; the first failure is answered.
  Status FlushAll();

 private:
  struct Resolved {
    int drive;
    DosPath dir;
  };
  Result<int> DriveOfPrefix(std::string_view& path) const;
  Result<Resolved> ResolveDirectory(int drive, std::string_view path) const;
  void StartSearch(Volume& volume, const DosPath& dir, const std::optional<FcbName>& pattern, std::uint8_t mask,
                   FindRecord& record, std::optional<LongPattern> long_pattern = std::nullopt);

  // The drive at `index`, attached first when it was mounted later.
  Drive& Settled(int index) const;

  // Mutable: a drive mounted later is attached by the first call that needs it, a
  // const one too.
  mutable std::array<Drive, 26> drives_{};
  bool true_stamps_ = false;
  bool long_names_shown_ = false;
  int current_ = 2;  // C:
  bool long_names_ = false;
};

// Inline: a report unpacks one for every entry it writes.
inline DateTimeFields UnpackDateTime(std::uint16_t time, std::uint16_t date) {
  DateTimeFields f;
  f.year = static_cast<std::uint16_t>((date >> 9) + 1980);
  f.month = static_cast<std::uint16_t>((date >> 5) & 0x0F);
  f.day = static_cast<std::uint16_t>(date & 0x1F);
  f.hour = static_cast<std::uint16_t>(time >> 11);
  f.minute = static_cast<std::uint16_t>((time >> 5) & 0x3F);
  f.second = static_cast<std::uint16_t>((time & 0x1F) * 2);
  return f;
}
// The clamped function 36h answer: AX sectors per cluster, BX free, CX bytes per sector, DX total.
void ScaleFiguresForRegisters(const DiskFigures& figures, DosRegs& regs);

}  // namespace morval
