#include "find/file_find.h"

#include <optional>
#include <string>
#include <vector>

#include "find/find_entry_line.h"
#include "find/json_report.h"
#include "find/pattern_dir.h"
#include "find/upcase.h"
#include "frame/io_check.h"
#include "frame/program.h"
#include "platform/dos/dos_names.h"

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

// A directory to enter: its byte is exactly 16. A directory with a further bit (hidden,
// read-only, ...) is not entered, and "." and ".." never are.
bool IsPlainSubdir(const FindRecord& found) {
  return found.attr == AttrDirectory && found.name != "." && found.name != "..";
}

// Every entry but a plain directory (byte exactly 16) is a match to report.
bool IsListable(const FindRecord& found) { return found.attr != AttrDirectory; }

// One directory of the walk. `path` names it from the drive's root with a separator at
// the end ("\" for the root, "\DOS\UTIL\" below it), so that a search names it
// directly: the walk reads each directory once and never has to change into it.
struct Level {
  std::string path;
  std::vector<std::string> subdirs;  // in the order they were found, however many
  std::size_t next = 0;
};

// The report of one directory's matches: its heading before the first, an empty line
// after the last.
class MatchReport {
 public:
  MatchReport(Program& program, const FindPattern& pattern, std::string here)
      : program_(program), pattern_(pattern), here_(std::move(here)) {}

  void Add(const FindRecord& found) {
    if (!heading_written_) WriteHeading();
    // The JSON report stands for the text, which is not made at all.
    if (program_.json) {
      program_.json->Entry(shown_, found);
    } else {
      program_.out->WriteLine(FormatFindEntryLine(found.name, found.size, UnpackDateTime(found.time, found.date)));
    }
    ++program_.state.FoundTotal;
  }
  // A directory without a match writes nothing at all.
  void Finish() {
    if (heading_written_) program_.out->EndLine();
  }

 private:
  void WriteHeading() {
    program_.state.FoundDirText = here_;
    // The whole path of the directory that holds the matches, however long.
    shown_ = pattern_.directory.empty() ? here_ : JoinDirectoryText(here_, pattern_.directory);
    program_.out->WriteLine(shown_);
    heading_written_ = true;
  }

  Program& program_;
  const FindPattern& pattern_;
  std::string here_;  // the directory visited, as ReadCurrentDir would give it
  std::string shown_;  // the directory that holds the matches, as the heading names it
  bool heading_written_ = false;
};

// The directory text of a level as ReadCurrentDir gives it: "A:\" or "A:\DOS\UTIL".
std::string DirectoryText(char drive, const std::string& path) {
  return std::string{drive, ':'} + (path.size() > 1 ? path.substr(0, path.size() - 1) : path);
}

// A subdirectory that cannot be read ends the walk as a failed change into it would,
// with the run-time error stop; one the host does not let us read, or one that went
// away since its parent was read (a live host folder), is passed over.
// Answers false when the level is to be passed over.
bool CheckEntered(std::int16_t first_status, bool nested) {
  if (first_status == 0 || first_status == static_cast<std::int16_t>(DosError::kNoMoreFiles)) return true;
  if (!nested) return true;  // the root was entered already; its searches just end
  const Status status = Status::FromCode(first_status);
  if (status == Status(DosError::kAccessDenied) || status == Status(DosError::kPathNotFound)) return false;
  RuntimeErrorStop(status);
}

// Gathers the level's subdirectories; for a bare pattern the same pass reports the
// matches. The search brings only the directories and the names the report wants.
// False when the directory is passed over.
bool CollectSubdirs(Program& program, const FindPattern& pattern, Level& level, MatchReport* report, bool nested) {
  Dos& dos = program.dos;
  FindRecord found;
  dos.FindFirstDirOrMatch(level.path, report ? pattern.fcb : std::nullopt, found);
  if (!CheckEntered(dos.FindStatus, nested)) return false;
  for (; dos.FindStatus == 0; dos.FindNextEntry(found)) {
    if (IsPlainSubdir(found)) level.subdirs.push_back(found.name.str());
    if (report && IsListable(found) && MatchesFcb(*pattern.fcb, NameToFcb(found.name))) report->Add(found);
  }
  return true;
}

// A search for the pattern itself, which may name another directory than `from`.
void ListMatches(Program& program, const FindPattern& pattern, const std::string& from, MatchReport& report) {
  Dos& dos = program.dos;
  FindRecord found;
  for (dos.FindFirstEntry(from + pattern.text, AttrAnyEntry, found); dos.FindStatus == 0; dos.FindNextEntry(found)) {
    if (IsListable(found)) report.Add(found);
  }
}

// The matches of one directory, and the table of where to go next.
void ScanLevel(Program& program, const FindPattern& pattern, Level& level, bool nested) {
  MatchReport report(program, pattern, DirectoryText(program.dos.CurrentDrive(), level.path));
  if (pattern.rooted) {
    // A directory part from the root names one directory: it is searched once, as the
    // pattern says, and the tree is not walked for it.
    if (!nested) ListMatches(program, pattern, "", report);
  } else if (pattern.bare) {
    CollectSubdirs(program, pattern, level, pattern.fcb ? &report : nullptr, nested);
  } else if (CollectSubdirs(program, pattern, level, nullptr, nested)) {
    ListMatches(program, pattern, level.path, report);
  }
  report.Finish();
}

// Depth first from the root: a directory's own matches, then its subdirectories in the
// order they were found. Only the chain of levels from the root to the directory being
// read is held, so memory follows the depth of the tree, not its size.
void ScanTree(Program& program, const FindPattern& pattern) {
  std::vector<Level> chain(1);
  chain.back().path = "\\";
  ScanLevel(program, pattern, chain.back(), false);
  while (!chain.empty()) {
    Level& level = chain.back();
    if (level.next == level.subdirs.size()) {
      chain.pop_back();
      continue;
    }
    Level child;
    child.path = level.path + level.subdirs[level.next++] + '\\';
    chain.push_back(std::move(child));
    ScanLevel(program, pattern, chain.back(), true);
  }
}

// A drive prefix in the working pattern: its first character names the drive, and the
// first two characters go, whatever they are.
}  // namespace

Status FindFiles(Program& program, std::string_view pattern) {
  auto& s = program.state;
  Dos& dos = program.dos;
  TextOutput& out = *program.out;

  std::string work(pattern.substr(0, kPatternMax));
  UpcaseString(work);
  s.FindHomeDir = dos.ReadCurrentDir(kHomeDirMax);
  s.FindHomeDirWhole = dos.ReadCurrentDirWhole();

  std::string root = s.ScanRoot.str();
  const Status entered = EnterPatternDrive(dos, work, root);
  s.ScanRoot = root;
  if (!entered.ok()) {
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
