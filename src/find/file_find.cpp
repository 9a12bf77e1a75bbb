#include "find/file_find.h"

#include <optional>
#include <string>
#include <vector>

#include "find/find_entry_line.h"
#include "find/pattern_dir.h"
#include "find/upcase.h"
#include "frame/io_check.h"
#include "frame/program.h"
#include "platform/dos_names.h"

namespace morval {
namespace {

constexpr std::size_t kPatternMax = 13;
constexpr std::size_t kHomeDirMax = 65;
constexpr std::size_t kScanRootMax = 13;
constexpr std::string_view kEverything = "*.*";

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
};

FindPattern MakeFindPattern(std::string text) {
  FindPattern pattern;
  pattern.directory = std::string(PatternDirectory(text));
  pattern.rooted = IsRootedDirectory(pattern.directory);
  pattern.bare = text.find_first_of(":\\/") == std::string::npos;
  if (pattern.bare) pattern.fcb = PatternToFcb(text);
  pattern.text = std::move(text);
  return pattern;
}

// One directory level: the subdirectories to descend into, in the order they were found.
// A level lives until its last subdirectory has been searched, so only the chain from the
// root to the current directory is held at any time.
struct Level {
  std::vector<std::string> subdirs;
  std::size_t next = 0;
};

// A directory to enter: its byte is exactly 16. A directory with a further bit (hidden,
// read-only, ...) is not entered, and "." and ".." never are.
bool IsPlainSubdir(const FindRecord& found) {
  return found.attr == AttrDirectory && found.name != "." && found.name != "..";
}

// Every entry but a plain directory (byte exactly 16) is a match to report.
bool IsListable(const FindRecord& found) { return found.attr != AttrDirectory; }

// The report of one directory's matches: its heading before the first, an empty line
// after the last.
class MatchReport {
 public:
  MatchReport(Program& program, const FindPattern& pattern) : program_(program), pattern_(pattern) {}

  void Add(const FindRecord& found) {
    if (!heading_written_) WriteHeading();
    program_.out->WriteLine(FormatFindEntryLine(found.name, found.size, UnpackDateTime(found.time, found.date)));
    ++program_.state.FoundTotal;
  }
  // A directory without a match writes nothing at all.
  void Finish() {
    if (heading_written_) program_.out->EndLine();
  }

 private:
  void WriteHeading() {
    const std::string here = program_.dos.ReadCurrentDirWhole();
    program_.state.FoundDirText = here;
    // The whole path of the directory that holds the matches, however long.
    program_.out->WriteLine(pattern_.directory.empty() ? here : JoinDirectoryText(here, pattern_.directory));
    heading_written_ = true;
  }

  Program& program_;
  const FindPattern& pattern_;
  bool heading_written_ = false;
};

// Gathers the level's subdirectories with a search for everything; for a bare pattern
// the same pass reports the matches.
void CollectSubdirs(Program& program, const FindPattern& pattern, Level& level, MatchReport* report) {
  Dos& dos = program.dos;
  FindRecord found;
  for (dos.FindFirstEntry(kEverything, AttrAnyEntry, found); dos.FindStatus == 0; dos.FindNextEntry(found)) {
    if (IsPlainSubdir(found)) level.subdirs.push_back(found.name.str());
    if (report && IsListable(found) && MatchesFcb(*pattern.fcb, NameToFcb(found.name))) report->Add(found);
  }
}

// A search for the pattern itself: it may name another directory than the current one.
void ListMatches(Program& program, const FindPattern& pattern, MatchReport& report) {
  Dos& dos = program.dos;
  FindRecord found;
  for (dos.FindFirstEntry(pattern.text, AttrAnyEntry, found); dos.FindStatus == 0; dos.FindNextEntry(found)) {
    if (IsListable(found)) report.Add(found);
  }
}

// The matches of the current directory, and the table of where to go next.
Level ScanLevel(Program& program, const FindPattern& pattern, bool nested) {
  Level level;
  MatchReport report(program, pattern);
  if (pattern.rooted) {
    // A directory part from the root names one directory: it is searched once, from the
    // root, and the tree is not walked for it.
    if (!nested) ListMatches(program, pattern, report);
  } else if (pattern.bare) {
    CollectSubdirs(program, pattern, level, pattern.fcb ? &report : nullptr);
  } else {
    CollectSubdirs(program, pattern, level, nullptr);
    ListMatches(program, pattern, report);
  }
  report.Finish();
  return level;
}

// The move from the directory the walk stands in, `depth` levels below the root, to
// subdirectory `name` of the level `target_depth` below the root: up, then in, in one
// change, so that no directory is read just to pass through it.
std::string MoveTo(std::size_t depth, std::size_t target_depth, const std::string& name) {
  std::string path;
  for (std::size_t up = depth; up > target_depth; --up) path += "..\\";
  return path + name;
}

// Depth first, each directory's subdirectories in the order they were found. A
// subdirectory the host does not let us read is passed over; any other failure to enter
// one ends the program, in whatever directory the walk has reached. The walk climbs
// only as far as the next directory needs, and ends at the drive's root: when the
// drive is not the home drive, its own current directory stays there.
void ScanTree(Program& program, const FindPattern& pattern) {
  std::vector<Level> chain;
  chain.push_back(ScanLevel(program, pattern, false));
  std::size_t depth = 0;  // of the current directory
  while (!chain.empty()) {
    Level& level = chain.back();
    if (level.next == level.subdirs.size()) {
      chain.pop_back();
      continue;
    }
    const std::size_t level_depth = chain.size() - 1;
    const Status entered = program.dos.ChangeDir(MoveTo(depth, level_depth, level.subdirs[level.next++]));
    if (entered == Status(DosError::kAccessDenied)) continue;
    IoCheck(entered);
    depth = level_depth + 1;
    chain.push_back(ScanLevel(program, pattern, true));
  }
  if (depth > 0) IoCheck(program.dos.ChangeDir("\\"));
}

// A drive prefix in the working pattern: its first character names the drive, and the
// first two characters go, whatever they are.
Status EnterPrefixDrive(Program& program, std::string& pattern) {
  if (pattern.find(':') == std::string::npos) return kOk;
  program.state.ScanRoot = pattern.substr(0, 1) + ":\\";
  pattern.erase(0, 2);
  return program.dos.ChangeDir(program.state.ScanRoot);
}

}  // namespace

Status FindFiles(Program& program, std::string_view pattern) {
  auto& s = program.state;
  Dos& dos = program.dos;
  TextOutput& out = *program.out;

  std::string work(pattern.substr(0, kPatternMax));
  UpcaseString(work);
  s.FindHomeDir = dos.ReadCurrentDir(kHomeDirMax);
  s.FindHomeDirWhole = dos.ReadCurrentDirWhole();

  if (const Status entered = EnterPrefixDrive(program, work); !entered.ok()) {
    out.WriteLine("Disk Not ready ");
    IoCheck(dos.ChangeDir(s.FindHomeDirWhole));
    return entered;
  }
  IoCheck(dos.ChangeDir("\\"));
  s.ScanRoot = dos.ReadCurrentDir(kScanRootMax);
  s.FoundTotal = 0;
  out.WriteLine("Scanning " + s.ScanRoot.str() + " for " + work);

  ScanTree(program, MakeFindPattern(work));

  IoCheck(dos.ChangeDir(s.FindHomeDirWhole));
  out.WriteLine("Total of " + std::to_string(s.FoundTotal) + " files found");
  return kOk;
}

}  // namespace morval
