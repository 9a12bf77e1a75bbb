#include "find/file_find.h"

#include <string>
#include <vector>

#include "find/find_entry_line.h"
#include "find/pattern_dir.h"
#include "find/upcase.h"
#include "frame/io_check.h"
#include "frame/program.h"

namespace morval {
namespace {

constexpr std::size_t kPatternMax = 13;
constexpr std::size_t kHomeDirMax = 65;
constexpr std::size_t kScanRootMax = 13;
constexpr std::size_t kHeadingMax = 80;
constexpr std::string_view kEverything = "*.*";

// The working pattern of one search and what follows from its directory part.
struct FindPattern {
  std::string text;
  std::string directory;  // "SUB\" of "SUB\*.TXT"; empty for a bare wildcard
  bool rooted;            // names one directory of the drive: searched once
};

// One directory level: the subdirectories to descend into, in the order they were found.
// A level lives until its last subdirectory has been searched, so only the chain from the
// root to the current directory is held at any time.
struct Level {
  std::vector<std::string> subdirs;
  std::size_t next = 0;
};

bool IsPlainSubdir(const FindRecord& found) {
  return found.attr == AttrDirectory && found.name != "." && found.name != "..";
}

// Adds this directory's subdirectories: entries whose byte is exactly 16. A directory
// with a further bit (hidden, read-only, ...) is not entered.
void CollectSubdirs(Program& program, Level& level) {
  Dos& dos = program.dos;
  FindRecord found;
  for (dos.FindFirstEntry(kEverything, AttrAnyEntry, found); dos.FindStatus == 0; dos.FindNextEntry(found)) {
    if (IsPlainSubdir(found)) level.subdirs.push_back(found.name.str());
  }
}

void WriteHeading(Program& program, const FindPattern& pattern) {
  auto& s = program.state;
  const std::string here = program.dos.ReadCurrentDirWhole();
  s.FoundDirText = here.substr(0, kHeadingMax);
  // The heading shows the whole path of the directory that holds the matches.
  program.out->WriteLine(pattern.directory.empty() ? here : JoinDirectoryText(here, pattern.directory));
}

// Reports this directory's matches; every entry but a plain directory is listed.
void ListMatches(Program& program, const FindPattern& pattern) {
  Dos& dos = program.dos;
  auto& s = program.state;
  bool heading_written = false;
  FindRecord found;
  for (dos.FindFirstEntry(pattern.text, AttrAnyEntry, found); dos.FindStatus == 0; dos.FindNextEntry(found)) {
    if (found.attr == AttrDirectory) continue;
    if (!heading_written) {
      WriteHeading(program, pattern);
      heading_written = true;
    }
    program.out->WriteLine(FormatFindEntryLine(found.name, found.size, UnpackDateTime(found.time, found.date)));
    ++s.FoundTotal;
  }
  if (heading_written) program.out->EndLine();
}

// The matches of the current directory first, then the table of where to go next.
Level ScanLevel(Program& program, const FindPattern& pattern, bool nested) {
  Level level;
  if (pattern.rooted) {
    // A directory part from the root names one directory: search it once, from the
    // root, and do not walk the tree for it.
    if (!nested) ListMatches(program, pattern);
    return level;
  }
  CollectSubdirs(program, level);
  ListMatches(program, pattern);
  return level;
}

// Depth first: into each subdirectory by its name, back up with "..". Every change is
// guarded: a directory that cannot be entered or left ends the program.
void ScanTree(Program& program, const FindPattern& pattern) {
  std::vector<Level> chain;
  chain.push_back(ScanLevel(program, pattern, false));
  while (!chain.empty()) {
    Level& level = chain.back();
    if (level.next < level.subdirs.size()) {
      IoCheck(program.dos.ChangeDir(level.subdirs[level.next++]));
      chain.push_back(ScanLevel(program, pattern, true));
    } else {
      chain.pop_back();
      if (!chain.empty()) IoCheck(program.dos.ChangeDir(".."));
    }
  }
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

  const std::string directory(PatternDirectory(work));
  ScanTree(program, FindPattern{work, directory, IsRootedDirectory(directory)});

  IoCheck(dos.ChangeDir(s.FindHomeDirWhole));
  out.WriteLine("Total of " + std::to_string(s.FoundTotal) + " files found");
  return kOk;
}

}  // namespace morval
