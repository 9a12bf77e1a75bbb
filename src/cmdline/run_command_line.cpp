#include "cmdline/run_command_line.h"

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "attributes/attr_text.h"
#include "attributes/change_matches.h"
#include "cmdline/attr_report.h"
#include "cmdline/left_out_params.h"
#include "cmdline/run_kind.h"
#include "cmdline/switches.h"
#include "find/file_find.h"
#include "report/json_report.h"
#include "find/pattern_dir.h"
#include "find/upcase.h"
#include "program/io_check.h"
#include "program/program.h"
#include "platform/dos/failure_report.h"
#include "platform/console/console.h"
#include "platform/console/stdout_output.h"
#include "platform/dos/dos_names.h"
#include "version.h"

namespace morval {
namespace {

constexpr std::size_t kStartDirMax = 65;

// Standard output for the length of the run, unless the caller has bound another
// writer already.
class StandardOutputBinding {
 public:
  explicit StandardOutputBinding(Program& program) : program_(program), previous_(program.out) {
    if (program.out == nullptr || program.out == static_cast<TextOutput*>(program.console)) {
      own_ = std::make_unique<StdoutOutput>();
      program.out = own_.get();
    }
  }
  ~StandardOutputBinding() {
    if (own_) own_->Flush();
    program_.out = previous_;
  }
  StandardOutputBinding(const StandardOutputBinding&) = delete;
  StandardOutputBinding& operator=(const StandardOutputBinding&) = delete;

 private:
  Program& program_;
  TextOutput* previous_;
  std::unique_ptr<StdoutOutput> own_;
};

void WriteBanner(TextOutput& out) {
  out.WriteLine(std::string("Halvane Program..version ") + kDisplayVersion);
  out.WriteLine(kBannerMaker);
  out.EndLine();
}

int ExitCodeOf(Status status) { return status.code() & 0xFF; }

// How a search of the pattern ended: a pattern that matches nothing (no more files, or
// no file of that form) is no failure; a drive, disk or directory that is not there, or
// a damaged one, is, and is named on standard error with the pattern it stopped.
Status SearchEnd(Program& program, Status status, std::string_view pattern) {
  if (status == Status(DosError::kNoMoreFiles) || status == Status(DosError::kFileNotFound)) return kOk;
  ReportFailure(QualifiedName(program.dos, pattern), status);
  return status;
}

// One parameter: every entry that matches, with its attribute text from column 17.
int ListMatchingEntries(Program& program) {
  auto& s = program.state;
  Dos& dos = program.dos;
  program.out->WriteLine("Listing files that match " + s.FilePattern.str());
  const std::string directory = program.json ? PatternDirectoryText(dos, s.FilePattern.str()) : std::string();
  dos.FindFirstEntry(s.FilePattern, AttrAnyEntry, s.Found);
  if (dos.FindStatus > 0) program.out->WriteLine("No matching files found");
  while (dos.FindStatus == 0) {
    if (program.json) program.json->Entry(directory, s.Found);
    program.out->Write(ShownName(program, s.Found));
    s.NewAttr = s.Found.attr;
    WriteAttrColumn(program);
    dos.FindNextEntry(s.Found);
  }
  return ExitCodeOf(SearchEnd(program, Status::FromCode(dos.FindStatus), s.FilePattern));
}

// A drive prefix makes that drive current and its root the place of the work; its first
// two characters leave the pattern.
Status EnterPrefixRoot(Program& program) {
  auto& s = program.state;
  std::string pattern = s.FilePattern.str();
  std::string root = s.CurrentDir.str();
  const Status entered = EnterPatternDrive(program.dos, pattern, root);
  s.FilePattern = pattern;
  s.CurrentDir = root;
  return entered;
}

// The changes of the run reach the disk; a failure to write them is named.
Status EndChangeRun(ChangeRun& run) {
  const Status written = run.End();
  if (!written.ok()) ReportFailure("cannot write the changes to disk", written);
  return written;
}

// Changes every matching file where its search found it; stops at the first change
// that fails and answers its status, or the status of a search that failed.
Status ModifyMatches(Program& program) {
  auto& s = program.state;
  Dos& dos = program.dos;
  const std::string directory_text =
      program.json ? (program.long_names ? PatternDirectoryText(dos, s.FilePattern.str())
                                         : JoinDirectoryText(dos.ReadCurrentDirWhole(), DirectoryPart(s.FilePattern)))
                   : std::string();
  ChangeRun run(program, directory_text);
  // The switches give each found byte one new byte: read once for each byte met, not
  // once for each file.
  std::array<std::optional<std::uint8_t>, 256> new_byte;
  dos.FindFirstEntry(s.FilePattern, AttrAnyEntry, s.Found);
  const bool ran_out = ChangeEachMatch(dos, s.Found, DirectoryPart(s.FilePattern), [&](const std::string& target) {
    std::optional<std::uint8_t>& known = new_byte[s.Found.attr];
    if (!known) known = ApplySwitches(s.Found.attr, s.SwitchText);
    s.NewAttr = *known;
    s.AttrFile = target;
    run.Change(target);
  });
  const Status stopped = Status::FromCode(dos.FindStatus);
  // The changes held are written and reported, also after a failure: those before it are
  // made.
  const Status written = EndChangeRun(run);
  if (!run.failure().ok()) return run.failure();
  if (!written.ok()) return written;
  return ran_out ? SearchEnd(program, stopped, s.FilePattern) : stopped;
}

int ModifyMatchingFiles(Program& program) {
  auto& s = program.state;
  Dos& dos = program.dos;
  UpcaseString(s.FilePattern);
  s.StartDir = dos.ReadCurrentDir(kStartDirMax);
  s.StartDirWhole = dos.ReadCurrentDirWhole();

  if (const Status entered = EnterPrefixRoot(program); !entered.ok()) {
    program.out->WriteLine("Disk Not ready ");
    ReportDriveNotReady(s.CurrentDir, entered);
    ChangeDirOrStop(dos, s.StartDirWhole);
    return ExitCodeOf(entered);
  }
  program.out->WriteLine("Modifying files that match " + s.FilePattern.str());
  const Status changed = ModifyMatches(program);
  ChangeDirOrStop(dos, s.StartDirWhole);
  return ExitCodeOf(changed);
}

}  // namespace

int RunCommandLine(Program& program, const std::vector<std::string>& params) {
  StandardOutputBinding binding(program);
  auto& s = program.state;
  WriteBanner(*program.out);
  // Long names take the pattern whole: nothing is cut, nothing to say.
  if (!params.empty() && !program.long_names) SayIfPatternCut(params[0]);
  SayIfParametersIgnored(params);
  s.FilePattern = params.empty() ? std::string_view() : std::string_view(params[0]).substr(0, program.PatternRoom());
  const RunKind kind = RunKindOf(params);
  if (kind == RunKind::kListing || kind == RunKind::kBrowser) return ListMatchingEntries(program);

  s.SwitchText = params[1];
  UpcaseString(s.SwitchText);
  if (kind == RunKind::kFind) return ExitCodeOf(FindFiles(program, s.FilePattern));
  return ModifyMatchingFiles(program);
}

}  // namespace morval
