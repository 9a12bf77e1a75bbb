/*
 * Answers DOS disk calls against the volumes behind the 26 drive letters. DriveOfPrefix strips a
 * path's drive prefix, ResolveDirectory folds its parts onto the root or the drive's current
 * directory, and the volume does the reading or changing. FindFirstEntry opens a directory through
 * StartSearch and leaves the search state in the caller's FindRecord; FindNextEntry advances it,
 * and ChangeFoundAttr and the change runs reuse its volume and directory. Search and attribute
 * calls report through FindStatus, the others through their results or registers. A letter mounted
 * later gets its volume in Settled, at first need.
 */
#include "platform/dos/disk_services.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/dos/cp437.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/long_pattern.h"
#include "platform/dos/program_exit.h"

namespace morval {

// What one search keeps between its calls.
struct SearchState {
  // Not owned: the drive keeps the volume, which must stay mounted as long as a record may still
  // search or change through it.
  Volume* volume = nullptr;  // and the directory searched: where a change of a match goes
  DosPath dir;
  // Members are destroyed in reverse order, so the names outlive the reader only while they are
  // declared above it.
  NamePattern names;  // before the reader, which may hold on to it
  std::unique_ptr<DirectoryReader> reader;
  bool reader_tests_names = false;  // the reader gives only entries whose names pass
  std::uint8_t mask = 0;
  bool done = false;
};

// A long pattern decides alone when there is one. Next comes the every-name shortcut, which spares
// converting the name; with no FCB pattern either, nothing passes.
bool NamePattern::Passes(std::string_view short_name, const std::optional<LongName>& long_name) const {
  if (long_pattern) return long_pattern->MatchesEntry(long_name, short_name);
  if (every_name) return true;
  return fcb && MatchesFcb(*fcb, NameToFcb(short_name));
}

namespace {

// Goes into AX when function 36h has no figures; DiskBytes tests for it before multiplying.
constexpr std::uint16_t kNoAnswer = 0xFFFF;
constexpr std::uint64_t kMaxReportedBytes = 2147483647;  // what a signed 32-bit figure can carry
constexpr std::uint16_t kConventionalMemoryKb = 640;
constexpr std::uint8_t kDosMajor = 5, kDosMinor = 0;

// 0 for "A" or "a" up to 25 for "Z"; -1 for anything else, which callers must test before indexing
// drives_.
int DriveIndex(char letter) {
  const char up = UpcaseDosChar(letter);
  return (up >= 'A' && up <= 'Z') ? up - 'A' : -1;
}

// The attribute rule of a DOS search: hidden, system and directory entries only when the
// mask asks for them; the label only when the mask has its bit, and alone when it is all.
bool PassesMask(std::uint8_t attr, std::uint8_t mask) {
  if (mask == AttrVolumeLabel) return (attr & AttrVolumeLabel) != 0;
  if ((attr & AttrVolumeLabel) != 0) return (mask & AttrVolumeLabel) != 0;
  constexpr std::uint8_t kSpecial = AttrHidden | AttrSystem | AttrDirectory;
  // What remains is the special bits the mask did not ask for: a hidden directory under a mask of
  // just AttrDirectory leaves AttrHidden and is refused. Bits outside kSpecial never refuse an
  // entry.
  return (attr & kSpecial & ~mask) == 0;
}

bool NameMatches(SearchState& search, const DirEntry& e) {
  // The reader has already applied the pattern, so a second test would only cost time.
  if (search.reader_tests_names) return true;
  static const std::optional<LongName> kNone;
  // The long name is requested only when the pattern needs it; otherwise an empty one is passed.
  return search.names.Passes(e.name, search.names.NeedsLongName() ? search.reader->LongNameOf(e) : kNone);
}

// The next entry of a search that passes its pattern and its mask, handed on as the
// reader made it: no entry is moved on its way out.
Result<std::optional<DirEntry>> NextMatch(SearchState& search) {
  while (true) {
    Result<std::optional<DirEntry>> next = search.reader->Next();
    // A read error and the end of the directory both leave here; FindNextEntry tells them apart by
    // ok().
    if (!next.ok() || !next->has_value()) return next;
    const DirEntry& e = **next;
    if (PassesMask(e.attr, search.mask) && NameMatches(search, e)) return next;
  }
}

// The 8.3 name of the subdirectory of `dir` that `part` names by its long name or its
// alias, letters compared as capitals; nullopt when none does.
std::optional<std::string> SubdirNamedLong(Volume& volume, const DosPath& dir, std::string_view part) {
  // Both sides are compared as folded UTF-8, so the code page 437 text of the path and of the
  // alias must be converted first.
  std::string utf8;
  cp437::AppendAsUtf8(utf8, part);
  const std::u32string wanted = FoldForMatch(utf8);
  auto reader = volume.OpenDirectory(dir);
  if (!reader.ok()) return std::nullopt;
  for (;;) {
    auto next = (*reader)->Next();
    if (!next.ok() || !next->has_value()) return std::nullopt;
    const DirEntry& e = **next;
    if ((e.attr & AttrDirectory) == 0 || e.name == "." || e.name == "..") continue;
    const std::optional<LongName>& long_name = (*reader)->LongNameOf(e);
    std::string alias;
    cp437::AppendAsUtf8(alias, e.name);
    // The 8.3 name is answered even on a long-name match, so a resolved DosPath holds short names
    // only.
    if ((long_name && FoldForMatch(long_name->utf8) == wanted) || FoldForMatch(alias) == wanted) return e.name;
  }
}

}  // namespace

void Dos::Mount(char letter, std::unique_ptr<Volume> volume) {
  const int i = DriveIndex(letter);
  if (i < 0) return;
  drives_[i].mounted = true;
  drives_[i].volume = std::move(volume);
  drives_[i].cwd.clear();
  // Drops a pending attach, which would otherwise replace this volume at the next use of the
  // letter.
  drives_[i].attach = nullptr;
  if (true_stamps_ && drives_[i].volume) drives_[i].volume->KeepTrueStamps();
}

void Dos::MountLater(char letter, std::function<AttachedDrive()> attach) {
  // Mount clears attach, so it has to run before the new one is stored. Until first use the letter
  // counts as mounted, with a null volume.
  Mount(letter, nullptr);
  const int i = DriveIndex(letter);
  if (i >= 0) drives_[i].attach = std::move(attach);
}

// The index must be 0 to 25. Code that needs a drive's volume or current directory goes through
// here, since both may still be waiting in attach.
Drive& Dos::Settled(int index) const {
  Drive& drive = drives_[index];
  if (drive.attach) {
    // The exchange empties attach before the call, so it runs once, even if making the volume
    // comes back to this drive.
    AttachedDrive attached = std::exchange(drive.attach, nullptr)();
    drive.volume = std::move(attached.volume);
    drive.cwd = std::move(attached.cwd);
    if (true_stamps_ && drive.volume) drive.volume->KeepTrueStamps();
  }
  return drive;
}

void Dos::KeepTrueStamps() {
  true_stamps_ = true;
  // Reads drives_ directly so that no waiting drive is attached just for this; Settled applies the
  // flag to those later.
  for (Drive& drive : drives_)
    if (drive.volume) drive.volume->KeepTrueStamps();
}

bool Dos::IsMounted(char letter) const {
  const int i = DriveIndex(letter);
  return i >= 0 && drives_[i].mounted;
}

Volume* Dos::VolumeOf(char letter) {
  const int i = DriveIndex(letter);
  return i >= 0 ? Settled(i).volume.get() : nullptr;
}

void Dos::SelectDrive(char letter) {
  if (IsMounted(letter)) current_ = DriveIndex(letter);
}

void Dos::SetDirectoryOf(char letter, DosPath cwd) {
  // Settled must come first: an attach run afterwards would overwrite the directory set here.
  if (IsMounted(letter)) Settled(DriveIndex(letter)).cwd = std::move(cwd);
}

const DosPath& Dos::DirectoryOf(char letter) const {
  static const DosPath kNone;
  const int i = DriveIndex(letter);
  return i >= 0 ? Settled(i).cwd : kNone;
}

// Takes a valid prefix off the caller's view, so the rest of the call sees only the path. Without
// a prefix the current drive is answered, with no check that it is mounted.
Result<int> Dos::DriveOfPrefix(std::string_view& path) const {
  if (path.size() < 2 || path[1] != ':') return current_;
  const int i = DriveIndex(path[0]);
  if (i < 0 || !drives_[i].mounted) return DosError::kInvalidDrive;
  path.remove_prefix(2);
  return i;
}

// Folds the path's parts one by one: from DOS\UTIL, "..\BIN" gives DOS\BIN, and an empty path
// gives the current directory itself. Whether the result exists is left to the volume, except that
// long-name matching reads directories on the way.
Result<Dos::Resolved> Dos::ResolveDirectory(int drive, std::string_view path) const {
  const SplitPath split = ParseDosPath(path);
  DosPath dir = split.absolute ? DosPath{} : Settled(drive).cwd;
  Volume* volume = Settled(drive).volume.get();
  const auto enter = [&](std::string_view part) {
    if (long_names_ && volume != nullptr) {
      // Each part is looked up in the directory reached so far, so the order of the parts matters.
      // A part not found falls through to the 8.3 rule below.
      if (auto found = SubdirNamedLong(*volume, dir, part)) {
        dir.push_back(std::move(*found));
        return true;
      }
    }
    auto name = NormalizeComponent(part);
    if (name) dir.push_back(std::move(*name));
    return name.has_value();
  };
  for (const auto& part : split.components) {
    // Fails on ".." at the root, and on a part that is empty, has a wildcard or holds a forbidden
    // character.
    if (!StepAlongPath(dir, part, enter)) return DosError::kPathNotFound;
  }
  return Resolved{drive, std::move(dir)};
}

void Dos::FindFirstEntry(std::string_view pattern, std::uint8_t mask, FindRecord& record) {
  CheckBreak();
  // Dropped before anything can fail, so after a failed start FindNextEntry finds no search and
  // answers kNoMoreFiles.
  record.search.reset();
  auto fail = [this](Status s) { FindStatus = s.code(); };
  auto drive = DriveOfPrefix(pattern);
  if (!drive.ok()) return fail(drive.status());
  Volume* volume = Settled(*drive).volume.get();
  if (!volume) return fail(DosError::kDriveNotReady);
  const auto [dir_part, name_part] = SplitDirectoryAndName(pattern);
  auto dir = ResolveDirectory(*drive, dir_part);
  if (!dir.ok()) return fail(dir.status());
  const auto fcb = PatternToFcb(name_part);
  if (long_names_) {
    std::string utf8;
    cp437::AppendAsUtf8(utf8, name_part);
    if (utf8.empty()) return fail(DosError::kFileNotFound);
    // The FCB pattern is left out here: with long names on, the long pattern alone decides.
    return StartSearch(*volume, dir->dir, std::nullopt, mask, record, LongPattern(utf8));
  }
  if (!fcb) return fail(DosError::kFileNotFound);
  StartSearch(*volume, dir->dir, fcb, mask, record);
}

void Dos::StartSearch(Volume& volume, const DosPath& dir, const std::optional<FcbName>& pattern, std::uint8_t mask,
                      FindRecord& record, std::optional<LongPattern> long_pattern) {
  auto reader = volume.OpenDirectory(dir);
  if (!reader.ok()) {
    FindStatus = reader.status().code();
    return;
  }
  auto search = std::make_shared<SearchState>();
  search->volume = &volume;
  search->dir = dir;
  search->reader = std::move(reader.value());
  search->names.fcb = pattern;
  // "*.*" becomes eleven "?" and takes this shortcut; "*" leaves the extension blank and so still
  // has to be matched.
  search->names.every_name = pattern && std::all_of(pattern->begin(), pattern->end(), [](char c) { return c == '?'; });
  search->names.long_pattern = std::move(long_pattern);
  search->mask = mask;
  // The names must be complete before the reader sees them, and must stay in this heap state,
  // since the reader may keep a reference to them.
  search->reader_tests_names = !search->names.every_name && search->reader->KeepOnlyNames(search->names);
  record.search = std::move(search);
  // The first match is fetched at once, so FindFirstEntry reports an empty search as kNoMoreFiles.
  FindNextEntry(record);
}

void Dos::FindNextEntry(FindRecord& record) {
  CheckBreak();
  if (!record.search || record.search->done) {
    FindStatus = static_cast<DosStatusCode>(DosError::kNoMoreFiles);
    return;
  }
  auto next = NextMatch(*record.search);
  if (!next.ok() || !next.value()) {
    // An error ends the search just as the last entry does; later calls answer kNoMoreFiles. Only
    // the reader is released: volume and directory stay, so the last entry found can still be
    // changed.
    record.search->done = true;
    record.search->reader.reset();
    FindStatus = next.ok() ? static_cast<DosStatusCode>(DosError::kNoMoreFiles) : next.status().code();
    return;
  }
  DirEntry& e = *next.value();
  // Only a run that shows or matches long names has them made; asked of the entry whole.
  if (long_names_shown_ || long_names_) {
    record.long_name = record.search->reader->LongNameOf(e);
  } else {
    record.long_name.reset();
  }
  record.attr = e.attr;
  record.time = e.time;
  record.date = e.date;
  record.size = e.size;
  record.name = std::move(e.name);
  record.truth = e.truth;
  record.slot = std::move(e.slot);
  record.attr_status = e.attr_status;
  FindStatus = 0;
}

void Dos::ChangeFoundAttr(const FindRecord& record, std::uint8_t attr) {
  CheckBreak();
  if (!record.search || record.search->volume == nullptr) {
    FindStatus = static_cast<std::int16_t>(DosError::kFileNotFound);
    return;
  }
  // The slot saved by FindNextEntry picks out the entry within the search's directory.
  FindStatus = record.search->volume->ChangeEntry(record.search->dir, record.slot, attr).code();
}

void Dos::BeginChanges(const FindRecord& record, ChangeRunHooks hooks) {
  if (record.search && record.search->volume) record.search->volume->BeginChanges(std::move(hooks));
}

Status Dos::EndChanges(const FindRecord& record) {
  if (!record.search || record.search->volume == nullptr) return kOk;
  return record.search->volume->EndChanges();
}

void Dos::SetFileAttr(std::string_view name, std::uint8_t attr) {
  CheckBreak();
  auto fail = [this](Status s) { FindStatus = s.code(); };
  auto drive = DriveOfPrefix(name);
  if (!drive.ok()) return fail(drive.status());
  Volume* volume = Settled(*drive).volume.get();
  if (!volume) return fail(DosError::kDriveNotReady);
  if (name.empty()) return fail(DosError::kFileNotFound);
  const auto [dir_part, last] = SplitDirectoryAndName(name);
  if (last.find_first_of("*?") != std::string_view::npos) return fail(DosError::kFileNotFound);
  // The whole path names the entry; "." and ".." in it fold like anywhere else.
  auto full = ResolveDirectory(*drive, name);
  // A bare name that cannot be resolved is a missing file; with a directory part, or for "." and
  // "..", the error stays that of the path.
  if (!full.ok()) return fail(dir_part.empty() && !IsDotName(last) ? Status(DosError::kFileNotFound) : full.status());
  if (full->dir.empty()) return fail(DosError::kAccessDenied);  // the root itself
  // The last folded part is the entry and the rest its directory: "." in C:\DOS\UTIL changes UTIL
  // in C:\DOS.
  std::string entry = std::move(full->dir.back());
  full->dir.pop_back();
  FindStatus = volume->SetAttributes(full->dir, entry, attr).code();
}

std::string Dos::ReadCurrentDirWhole() const {
  std::string text{CurrentDrive(), ':', '\\'};
  const auto& cwd = Settled(current_).cwd;
  for (std::size_t i = 0; i < cwd.size(); ++i) {
    // Separators go between parts only, so the root keeps its single "\" from above.
    if (i) text += '\\';
    text += cwd[i];
  }
  return text;
}

std::optional<std::string> Dos::PatternDirectory(std::string_view pattern) const {
  auto drive = DriveOfPrefix(pattern);
  if (!drive.ok()) return std::nullopt;
  // Only the directory part is resolved, and the result is not opened here.
  auto dir = ResolveDirectory(*drive, SplitDirectoryAndName(pattern).first);
  if (!dir.ok()) return std::nullopt;
  std::string text{static_cast<char>('A' + *drive), ':', '\\'};
  for (std::size_t i = 0; i < dir->dir.size(); ++i) {
    if (i) text += '\\';
    text += dir->dir[i];
  }
  return text;
}

std::string Dos::ReadCurrentDir(std::size_t max) const { return ReadCurrentDirWhole().substr(0, max); }

Status Dos::ChangeDir(std::string_view path) {
  CheckBreak();
  if (path.empty()) return kOk;
  if (path.size() >= 2 && path[1] == ':') {
    SelectDrive(path[0]);
    // SelectDrive ignores an unmounted letter without a word, so the outcome is read from
    // current_. The switch stands even if the directory after the prefix is then refused.
    if (DriveIndex(path[0]) != current_) return DosError::kInvalidDrive;
    path.remove_prefix(2);
    if (path.empty()) return kOk;
  }
  Drive& drive = Settled(current_);
  if (!drive.volume) return DosError::kDriveNotReady;
  MORVAL_TRY(target, ResolveDirectory(current_, path));
  // Checked before the assignment, so a refused directory leaves the old one in place.
  MORVAL_TRY_STATUS(drive.volume->CheckDirectory(target.dir));
  drive.cwd = std::move(target.dir);
  return kOk;
}

void ScaleFiguresForRegisters(const DiskFigures& f, DosRegs& regs) {
  std::uint64_t bps = f.bytes_per_sector, spc = f.sectors_per_cluster;
  std::uint64_t total = f.total_clusters, free = std::min(f.free_clusters, f.total_clusters);
  // A zero would make the division below fail, and CX cannot carry a sector size above 16 bits.
  if (bps == 0 || spc == 0 || bps > 0xFFFF) {
    regs.ax = kNoAnswer;
    return;
  }
  // Bigger clusters until the counts fit in 16 bits, as later DOS versions report big disks.
  while (total > 0xFFFF && spc <= 0x7FFF) {
    // With 512-byte sectors, 8 per cluster and 200000 clusters, two rounds give 32 per cluster and
    // 50000 clusters, the same 819200000 bytes. An odd count loses its last cluster.
    spc *= 2;
    total /= 2;
    free /= 2;
  }
  while (spc > 0xFFFF) {  // absurd geometry: keep the byte totals, give up on cluster size
    spc /= 2;
  }
  const std::uint64_t cluster_bytes = bps * spc;
  // Caps the product too: 65536-byte clusters allow at most 32767 of them, just under 2 GB.
  total = std::min<std::uint64_t>({total, 0xFFFF, kMaxReportedBytes / cluster_bytes});
  free = std::min(free, total);
  regs.ax = static_cast<std::uint16_t>(spc);
  regs.bx = static_cast<std::uint16_t>(free);
  regs.cx = static_cast<std::uint16_t>(bps);
  regs.dx = static_cast<std::uint16_t>(total);
}

void Dos::DosCall(DosRegs& regs) {
  regs.flags &= static_cast<std::uint16_t>(~DosRegs::kCarry);
  switch (regs.ah()) {
    case 0x30:
      regs.set_al(kDosMajor);
      regs.set_ah(kDosMinor);
      regs.bx = 0;
      regs.cx = 0;
      return;
    case 0x36: {
      const int dl = DosRegs::Low(regs.dx);
      // DL counts from 1 for A, with 0 for the current drive; drives_ counts from 0.
      const int index = dl == 0 ? current_ : dl - 1;
      Volume* volume = (index >= 0 && index < 26 && drives_[index].mounted) ? Settled(index).volume.get() : nullptr;
      auto figures = volume ? volume->Figures(Settled(index).cwd) : Result<DiskFigures>(DosError::kDriveNotReady);
      if (!figures.ok()) {
        // This function reports failure through AX alone; the carry flag stays clear.
        regs.ax = kNoAnswer;
        return;
      }
      ScaleFiguresForRegisters(*figures, regs);
      return;
    }
    default:
      regs.ax = 1;  // invalid function
      regs.flags |= DosRegs::kCarry;
  }
}

void Dos::InterruptCall(std::uint8_t interrupt, DosRegs& regs) {
  if (interrupt == 0x21) return DosCall(regs);
  if (interrupt == 0x12) regs.ax = kConventionalMemoryKb;
}

namespace {
enum class Figure { kFree, kTotal };

// Function 36h for `drive`, then bytes per cluster times the free or the total clusters.
std::int32_t DiskBytes(Dos& dos, int drive, Figure figure) {
  DosRegs r;
  r.set_ah(0x36);
  r.set_dl(static_cast<std::uint8_t>(drive));
  dos.DosCall(r);
  if (r.ax == kNoAnswer) return -1;
  // Widened before multiplying, because three 16-bit factors can need 48 bits.
  const std::uint64_t bytes = std::uint64_t{r.ax} * r.cx * (figure == Figure::kFree ? r.bx : r.dx);
  return static_cast<std::int32_t>(std::min<std::uint64_t>(bytes, kMaxReportedBytes));
}
}  // namespace

std::int32_t Dos::DiskFreeBytes(int drive) { return DiskBytes(*this, drive, Figure::kFree); }
std::int32_t Dos::DiskSizeBytes(int drive) { return DiskBytes(*this, drive, Figure::kTotal); }

Status Dos::FlushAll() {
  Status first;
  for (auto& d : drives_) {
    // Drives still waiting to be attached have no volume and are skipped, not attached.
    if (!d.volume) continue;
    const Status s = d.volume->Flush();
    // A failure does not stop the loop, so the remaining volumes are still flushed.
    if (first.ok() && !s.ok()) first = s;
  }
  return first;
}

}  // namespace morval
