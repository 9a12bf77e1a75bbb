#include "find/file_find.h"

#include <cstdio>
#include <optional>
#include <type_traits>
#include <string>
#include <vector>

#include "find/find_entry_line.h"
#include "report/json_report.h"
#include "find/pattern_dir.h"
#include "find/upcase.h"
#include "program/io_check.h"
#include "program/program.h"
#include "platform/console/stdout_output.h"
#include "platform/dos/cp437.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/long_pattern.h"
#include "platform/dos/failure_report.h"
#include "platform/dos/program_exit.h"
#include "platform/dos/runtime_error.h"
#include "platform/dos/volume.h"

namespace morval {
namespace {

constexpr std::size_t kPatternMax = 13;
constexpr std::size_t kHomeDirMax = 65;
constexpr std::size_t kScanRootMax = 13;

// The working pattern of one search and what follows from its directory part.
struct FindPattern {
  std::string text;
  std::string directory;  // "SUB\" of "SUB\*.TXT"; empty for a bare name or wildcard
  bool rooted = false;    // names one directory of the drive: searched once
  // A bare name or wildcard is matched here, in the pass that collects the
  // subdirectories, as the directory search would match it: one read of each directory
  // instead of two. nullopt for a pattern the search would refuse (it matches nothing).
  bool bare = false;
  std::optional<FcbName> fcb;
  // With long names a bare pattern is matched here against the long name and the alias;
  // the walk brings every file ("*.*").
  std::optional<LongPattern> long_pattern;
};

FindPattern MakeFindPattern(std::string text, bool long_names) {
  FindPattern pattern;
  pattern.directory = std::string(DirectoryPart(text));
  pattern.rooted = IsRootedDirectory(pattern.directory);
  pattern.bare = text.find_first_of(":\\/") == std::string::npos;
  if (pattern.bare && long_names) {
    std::string utf8;
    cp437::AppendAsUtf8(utf8, text);
    if (!utf8.empty()) {
      pattern.long_pattern.emplace(utf8);
      pattern.fcb = PatternToFcb("*.*");
    }
  } else if (pattern.bare) {
    pattern.fcb = PatternToFcb(text);
  }
  pattern.text = std::move(text);
  return pattern;
}

bool IsSubdir(const DirEntry& found) {
  return (found.attr & AttrDirectory) != 0 && found.name != "." && found.name != "..";
}

// A directory to enter: its byte is exactly 16. A directory with a further bit (hidden,
// read-only, ...) is not entered, unless the find enters all (--all); "." and ".."
// never are.
bool IsPlainSubdir(const DirEntry& found) { return found.attr == AttrDirectory && IsSubdir(found); }

// The words for the bits that kept a directory out of the find: "hidden",
// "read-only, archive".
std::string BitsThatKeepOut(std::uint8_t attr) {
  static constexpr struct {
    std::uint8_t bit;
    const char* word;
  } kWords[] = {{AttrReadOnly, "read-only"}, {AttrHidden, "hidden"}, {AttrSystem, "system"}, {AttrArchive, "archive"}};
  std::string words;
  std::uint8_t named = AttrDirectory;
  for (const auto& w : kWords) {
    if ((attr & w.bit) == 0) continue;
    if (!words.empty()) words += ", ";
    words += w.word;
    named |= w.bit;
  }
  if ((attr & ~named) != 0) {
    char other[24];
    std::snprintf(other, sizeof other, "%sattribute %02Xh", words.empty() ? "" : ", ", attr);
    words += other;
  }
  return words;
}

// Every entry but a plain directory (byte exactly 16) is a match to report.
bool IsListable(std::uint8_t attr) { return attr != AttrDirectory; }

// The directory the walk stands in, named from the drive's root with a separator at the
// end ("\" for the root, "\DOS\UTIL\" below it): one text for the whole walk, grown by a
// name on the way down and cut back on the way up, so that no level keeps a copy.
class WalkPath {
 public:
  WalkPath() : text_("\\") {}
  const std::string& text() const { return text_; }
  void Enter(const std::string& name) {
    text_ += name;
    text_ += '\\';
  }
  void Leave() { text_.resize(text_.rfind('\\', text_.size() - 2) + 1); }
  // The same path in long names (UTF-8), kept only for a report that shows it.
  const std::string& long_text() const { return long_text_; }
  void EnterLong(const DirEntry& subdir) {
    if (subdir.long_name) {
      long_text_ += subdir.long_name->utf8;
    } else {
      cp437::AppendAsUtf8(long_text_, subdir.name);
    }
    long_text_ += '\\';
  }
  void LeaveLong() { long_text_.resize(long_text_.rfind('\\', long_text_.size() - 2) + 1); }
  std::string LongDirectoryText(char drive) const {
    return std::string{drive, ':'} + (long_text_.size() > 1 ? long_text_.substr(0, long_text_.size() - 1) : long_text_);
  }
  // As ReadCurrentDir would give it: "A:\" or "A:\DOS\UTIL".
  std::string DirectoryText(char drive) const {
    return std::string{drive, ':'} + (text_.size() > 1 ? text_.substr(0, text_.size() - 1) : text_);
  }

 private:
  std::string text_;
  std::string long_text_ = "\\";
};

// What the report lines of the whole find are made with.
struct ReportLines {
  explicit ReportLines(TextOutput* out) : stdout_out(dynamic_cast<StdoutOutput*>(out)) {}
  StdoutOutput* stdout_out;  // the usual output, whose lines are made in place
  FindLineMaker maker;
  std::string scratch;  // a line the output is to translate
  bool stored_stamps = false;  // a handed file's stamps are made of its stored entry (HandStoredStamps)
};

// The report of one directory's matches: its heading before the first, an empty line
// after the last.
class MatchReport {
 public:
  MatchReport(Program& program, const FindPattern& pattern, const WalkPath& here, ReportLines& lines)
      : program_(program), pattern_(pattern), here_(here), lines_(lines) {}

  // `long_name` the entry's, shown in place of the 8.3 name with long names.
  void Add(const DirEntry& found, const std::optional<LongName>& long_name) {
    entry_long_name_ = &long_name;
    Add(found, Shown(found.name, long_name));
  }
  // Whether the report shows long names: else the walk is not asked to make them.
  bool ShowsLongNames() const { return program_.json != nullptr || program_.long_names; }
  void Add(const FindRecord& found) { Add(found, Shown(found.name.str(), found.long_name)); }
  // A file the walk handed by its stored name, in a text report of 8.3 names or in JSON
  // (`long_name` the walk's, LongNameOf).
  void AddStored(const DirEntry& found, const char* stored_name, const std::optional<LongName>& long_name) {
    if (!heading_written_) WriteHeading();
    ++program_.state.FoundTotal;
    if (program_.json) {
      char name[12];
      const std::string_view shown_name(name, ShowStoredName(stored_name, name));
      if (lines_.stored_stamps) {
        program_.json->Entry(shown_, shown_name, found, StoredEntry{reinterpret_cast<const std::uint8_t*>(stored_name)},
                             long_name, LongShown());
      } else {
        program_.json->Entry(shown_, shown_name, found, long_name, LongShown());
      }
      return;
    }
    if (StdoutOutput* out = lines_.stdout_out) {
      char* room = out->ReserveLine(kFindEntryLineLength);
      if (room != nullptr && lines_.maker.WriteStoredPrintable(room, stored_name, found.size, found.time, found.date)) {
        return;
      }
      if (room != nullptr) out->Unreserve(kFindEntryLineLength + 1);
    }
    WriteStoredNameLine(stored_name, found.size, found.time, found.date);
  }
  // Files the walk handed as their stored entries (NextStoredFiles), in a text report of
  // 8.3 names: each line made where standard output keeps it.
  void AddStoredFiles(const StoredEntry* files, std::size_t count) {
    if (!heading_written_) WriteHeading();
    program_.state.FoundTotal += static_cast<decltype(program_.state.FoundTotal)>(count);
    for (std::size_t done = 0; done < count; ++done) {
      done += WriteStoredLines(files + done, count - done);
      if (done == count) break;
      // A name the lines in place do not take (not printable ASCII, a blank name).
      const StoredEntry& file = files[done];
      WriteStoredNameLine(file.name(), file.size(), file.time(), file.date());
    }
  }
  // A directory without a match writes nothing at all.
  void Finish() {
    if (heading_written_) program_.out->EndLine();
  }

 private:
  void WriteHeading() {
    const std::string here = here_.DirectoryText(program_.dos.CurrentDrive());
    program_.state.FoundDirText = here;
    // The whole path of the directory that holds the matches, however long.
    shown_ = pattern_.directory.empty() ? here : JoinDirectoryText(here, pattern_.directory);
    // A directory part of long names is spelt as the search resolved it.
    if (program_.long_names && !pattern_.directory.empty()) {
      const std::string searched = (pattern_.rooted ? std::string() : here_.text()) + pattern_.text;
      if (auto resolved = program_.dos.PatternDirectory(searched)) shown_ = *resolved;
    }
    program_.out->WriteLine(program_.long_names ? cp437::FromUtf8(LongShown(), '?') : shown_);
    heading_written_ = true;
  }

  // The same directory in long names (UTF-8): the walk's own by the entries it entered,
  // one a directory part names looked up.
  const std::string& LongShown() {
    if (long_shown_.empty()) {
      long_shown_ = pattern_.directory.empty() ? here_.LongDirectoryText(program_.dos.CurrentDrive())
                                               : LongDirectoryText(program_.dos, shown_);
    }
    return long_shown_;
  }

  std::string_view Shown(std::string_view name, const std::optional<LongName>& long_name) {
    if (!program_.long_names || !long_name) return name;
    shown_name_ = cp437::FromUtf8(long_name->utf8, '?');
    return shown_name_;
  }

  // A line of printable ASCII, as nearly every line is, is made where the output keeps
  // it; a name with other characters goes through the output's translation.
  template <typename Found>
  void Add(const Found& found, std::string_view name) {
    if (!heading_written_) WriteHeading();
    ++program_.state.FoundTotal;
    // The JSON report stands for the text, which is not made at all.
    if (program_.json) {
      // The walk's own directory is named by the entries it entered; one a directory
      // part names is looked up.
      if constexpr (std::is_same_v<Found, DirEntry>) {
        program_.json->Entry(shown_, found, *entry_long_name_, LongShown());
      } else {
        program_.json->Entry(shown_, found, LongShown());
      }
      return;
    }
    WriteLine(name, found.size, found.time, found.date);
  }

  // The lines of `files` made where standard output keeps them, up to the first one
  // whose stored name is not printable ASCII; how many were made.
  std::size_t WriteStoredLines(const StoredEntry* files, std::size_t count) {
    constexpr std::size_t kLine = kFindEntryLineLength + 1;
    if (lines_.stdout_out == nullptr) return 0;
    char* room = lines_.stdout_out->ReserveLines(count, kFindEntryLineLength);
    if (room == nullptr) return 0;
    for (std::size_t made = 0; made < count; ++made, room += kLine) {
      const StoredEntry& file = files[made];
      if (!lines_.maker.WriteStoredPrintable(room, file.name(), file.size(), file.time(), file.date())) {
        lines_.stdout_out->Unreserve((count - made) * kLine);
        return made;
      }
    }
    return count;
  }

  // The line of a stored name shown as DOS shows it, made the general way.
  void WriteStoredNameLine(const char* stored_name, std::uint32_t size, std::uint16_t time, std::uint16_t date) {
    char name[12];
    WriteLine(std::string_view(name, ShowStoredName(stored_name, name)), size, time, date);
  }

  void WriteLine(std::string_view name, std::uint32_t size, std::uint16_t time, std::uint16_t date) {
    if (lines_.stdout_out != nullptr) {
      // Nearly every line: reserved where standard output keeps it, ended and made there.
      char* room = lines_.stdout_out->ReserveLine(kFindEntryLineLength);
      if (room != nullptr && lines_.maker.WritePrintableShort(room, name, size, time, date)) return;
      if (room != nullptr) lines_.stdout_out->Unreserve(kFindEntryLineLength + 1);
    }
    TextOutput& out = *program_.out;
    const std::size_t length = FindEntryLineLength(name);
    if (cp437::IsPrintableAscii(name)) {
      if (char* room = out.ReserveLine(length)) {
        lines_.maker.Write(room, name, size, time, date);
        return;
      }
      if (char* room = out.Reserve(length)) {
        lines_.maker.Write(room, name, size, time, date);
        out.EndLine();
        return;
      }
    }
    std::string& line = lines_.scratch;
    if (line.size() < length) line.resize(length);
    lines_.maker.Write(line.data(), name, size, time, date);
    out.Write(std::string_view(line.data(), length));
    out.EndLine();
  }

  Program& program_;
  const FindPattern& pattern_;
  const WalkPath& here_;
  ReportLines& lines_;
  std::string shown_;  // the directory that holds the matches, as the heading names it
  std::string long_shown_;
  std::string shown_name_;
  const std::optional<LongName>* entry_long_name_ = nullptr;  // of the entry Add was given last
  bool heading_written_ = false;
};

// The directories the find passed over: the first one's status, kept for the end.
struct PassedOver {
  char drive;
  Status first = kOk;
  // "A:\DOS\UTIL" for the subdirectory UTIL of path \DOS\, or the directory of `path`
  // itself for an empty `subdir`.
  std::string NameOf(const WalkPath& path, std::string_view subdir) const {
    if (subdir.empty()) return path.DirectoryText(drive);
    return std::string{drive, ':'} + path.text() + std::string(subdir);
  }
};

// A directory the walk cannot go into or through ends the find as a failed change into
// it would, with the run-time error stop; one the host does not let us read, or one that
// went away since its parent was read (a live host folder), is passed over, named on
// standard error, and the first such status is kept for the end of the find, as GNU
// find does. False when the directory is to be passed over.
bool Entered(Status status, const WalkPath& path, std::string_view subdir, PassedOver& passed) {
  if (status.ok()) return true;
  const std::string subject = "cannot read directory " + passed.NameOf(path, subdir);
  if (status != Status(DosError::kAccessDenied) && status != Status(DosError::kPathNotFound)) {
    RuntimeErrorStop(status, subject);
  }
  ReportFailure(subject, status);
  if (passed.first.ok()) passed.first = status;
  return false;
}

// One directory of the walk: the subdirectories to enter, in the order they were found.
struct Level {
  std::vector<WalkEntry> subdirs;
  std::size_t next = 0;
};

// Gathers the level's subdirectories; for a bare pattern the same pass reports the
// matches. The walk brings only the directories and the names the report wants. A
// directory left out for its bits is named on standard error, so that a search of
// "the whole drive" says what it did not search.
void CollectSubdirs(TreeWalk& walk, Level& level, MatchReport* report, const WalkPath& path, PassedOver& passed,
                    bool enter_all, const std::optional<LongPattern>& long_pattern, bool long_paths) {
  // A text report of 8.3 names takes the plain files many at a time, as they are stored.
  const bool by_stored_files = report != nullptr && !report->ShowsLongNames();
  StoredEntry files[64];
  for (;;) {
    if (by_stored_files) {
      if (const std::size_t count = walk.NextStoredFiles(files, std::size(files)); count != 0) {
        report->AddStoredFiles(files, count);
        continue;
      }
    }
    auto next = walk.Next();
    if (!next.ok()) Entered(next.status(), path, {}, passed);
    if (!next.ok() || *next == nullptr) return;
    const WalkEntry& found = **next;
    // A file the walk handed by its stored name is a wanted match and no directory.
    if (found.stored_name != nullptr && report != nullptr) {
      static const std::optional<LongName> kNoLongName;
      report->AddStored(found.entry, found.stored_name, report->ShowsLongNames() ? walk.LongNameOf(found) : kNoLongName);
      continue;
    }
    // Named already where it was read; the find ends with it, as with a folder passed over.
    if (!found.entry.attr_status.ok() && passed.first.ok()) passed.first = found.entry.attr_status;
    const bool subdir = !found.stays_out && (enter_all ? IsSubdir(found.entry) : IsPlainSubdir(found.entry));
    if (!subdir && IsSubdir(found.entry)) {
      ReportFailure(passed.NameOf(path, found.entry.name),
                    found.stays_out ? std::string("not searched (kernel file system)")
                                    : "not searched (" + BitsThatKeepOut(found.entry.attr) + " directory)");
    }
    if (subdir) {
      level.subdirs.push_back(found);
      // The long path below is made of the long names of the directories entered.
      if (long_paths) level.subdirs.back().entry.long_name = walk.LongNameOf(found);
    }
    // A directory with further bits is a match as well, entered or not.
    if (report && IsListable(found.entry.attr) && found.wanted) {
      static const std::optional<LongName> kNoLongName;
      const std::optional<LongName>& long_name =
          long_pattern || report->ShowsLongNames() ? walk.LongNameOf(found) : kNoLongName;
      if (!long_pattern || long_pattern->MatchesEntry(long_name, found.entry.name)) report->Add(found.entry, long_name);
    }
  }
}

// A search for the pattern itself, which may name another directory than `from`.
void ListMatches(Program& program, const FindPattern& pattern, const std::string& from, MatchReport& report,
                 PassedOver& passed) {
  Dos& dos = program.dos;
  FindRecord found;
  for (dos.FindFirstEntry(from + pattern.text, AttrAnyEntry, found); dos.FindStatus == 0; dos.FindNextEntry(found)) {
    if (!found.attr_status.ok() && passed.first.ok()) passed.first = found.attr_status;
    if (IsListable(found.attr)) report.Add(found);
  }
}

// The matches of one directory, and the table of where to go next.
void ScanLevel(Program& program, const FindPattern& pattern, TreeWalk& walk, const WalkPath& path, Level& level,
               ReportLines& lines, PassedOver& passed) {
  MatchReport report(program, pattern, path, lines);
  const bool long_paths = program.json != nullptr || program.long_names;
  if (pattern.bare) {
    CollectSubdirs(walk, level, pattern.fcb ? &report : nullptr, path, passed, program.find_enters_all,
                   pattern.long_pattern, long_paths);
  } else {
    CollectSubdirs(walk, level, nullptr, path, passed, program.find_enters_all, std::nullopt, long_paths);
    ListMatches(program, pattern, path.text(), report, passed);
  }
  report.Finish();
}

// Depth first from the root: a directory's own matches, then its subdirectories in the
// order they were found, each entered by its entry. Only the chain of levels from the
// root to the directory being read is held, so memory follows the depth of the tree,
// not its size. Answers the status of the first directory passed over, 0 when none was.
Status ScanTree(Program& program, const FindPattern& pattern) {
  PassedOver passed{program.dos.CurrentDrive()};
  WalkPath path;
  ReportLines lines(program.out);
  if (pattern.rooted) {
    // A directory part from the root names one directory: it is searched once, as the
    // pattern says, and the tree is not walked for it.
    MatchReport report(program, pattern, path, lines);
    ListMatches(program, pattern, "", report, passed);
    report.Finish();
    return passed.first;
  }
  Volume* volume = program.dos.VolumeOf(passed.drive);
  if (volume == nullptr) return kOk;
  auto walk = volume->BeginWalk(pattern.bare ? pattern.fcb : std::nullopt);
  if (!walk.ok()) {
    // The root was entered already: a search of it that fails still fails the find.
    Entered(walk.status(), path, {}, passed);
    return passed.first;
  }
  if (program.json) (*walk)->ReadMatchedAttributes();  // the JSON report shows them
  // The text report of 8.3 names and the JSON report show a file's name as it is
  // stored, made in its line; a long pattern matches the name as a text.
  if ((program.json || !program.long_names) && !pattern.long_pattern) (*walk)->HandStoredNames();
  if (program.json && !pattern.long_pattern) lines.stored_stamps = (*walk)->HandStoredStamps();
  std::vector<Level> chain(1);
  ScanLevel(program, pattern, **walk, path, chain.back(), lines, passed);
  while (!chain.empty()) {
    Level& level = chain.back();
    if (level.next == level.subdirs.size()) {
      chain.pop_back();
      if (!chain.empty()) {
        (*walk)->Leave();
        path.Leave();
        if (program.json || program.long_names) path.LeaveLong();
      }
      continue;
    }
    const WalkEntry& subdir = level.subdirs[level.next++];
    CheckBreak();
    if (!Entered((*walk)->Enter(subdir), path, subdir.entry.name, passed)) continue;
    path.Enter(subdir.entry.name);
    if (program.json || program.long_names) path.EnterLong(subdir.entry);
    chain.emplace_back();
    ScanLevel(program, pattern, **walk, path, chain.back(), lines, passed);
  }
  return passed.first;
}

}  // namespace

Status FindFiles(Program& program, std::string_view pattern) {
  auto& s = program.state;
  Dos& dos = program.dos;
  TextOutput& out = *program.out;

  std::string work(pattern.substr(0, program.long_names ? kLongPatternRoom : kPatternMax));
  UpcaseString(work);
  s.FindHomeDir = dos.ReadCurrentDir(kHomeDirMax);
  s.FindHomeDirWhole = dos.ReadCurrentDirWhole();

  std::string root = s.ScanRoot.str();
  const Status entered = EnterPatternDrive(dos, work, root);
  s.ScanRoot = root;
  if (!entered.ok()) {
    out.WriteLine("Disk Not ready ");
    ReportDriveNotReady(root, entered);
    ChangeDirOrStop(dos, s.FindHomeDirWhole);
    return entered;
  }
  ChangeDirOrStop(dos, "\\");
  s.ScanRoot = dos.ReadCurrentDir(kScanRootMax);
  s.FoundTotal = 0;
  out.WriteLine("Scanning " + s.ScanRoot.str() + " for " + work);

  const Status passed_over = ScanTree(program, MakeFindPattern(work, program.long_names));

  ChangeDirOrStop(dos, s.FindHomeDirWhole);
  out.WriteLine("Total of " + std::to_string(s.FoundTotal) + " files found");
  return passed_over;
}

}  // namespace morval
