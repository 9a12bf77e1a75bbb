/*
 * Turns the command line into one run and its exit code. Main answers help, version and the
 * partition listing without mounting a drive, then mounts the drives into a Program and answers
 * --info from them. For other runs it sets up a terminal for the browser, or NullDevice and
 * standard output for the command line, and hands over to StartProgram. A command-line run comes
 * back with a code for Main to flush and end; a browser run does not return, so what follows
 * StartProgram serves the command line alone.
 */
#include "frame/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "browser/commands.h"
#include "cmdline/run_command_line.h"
#include "frame/drive_info.h"
#include "cmdline/run_kind.h"
#include "report/json_report.h"
#include "program/io_check.h"
#include "frame/mounts.h"
#include "frame/null_device.h"
#include "frame/partition_list.h"
#include "program/program.h"
#include "frame/version_text.h"
#include "platform/console/console.h"
#include "platform/dos/failure_report.h"
#include "platform/dos/program_exit.h"
#include "platform/dos/volume.h"
#include "platform/console/stdout_output.h"
#include "platform/terminal/terminal_device.h"
#include "platform/terminal/terminal_signals.h"

namespace morval {
namespace {

constexpr int kUsageError = 2;

// The text mode selected again (which clears the screen), the 40-column modes turned
// into 80 columns, and the monochrome scheme for mode 7 and mode 0.
void SelectModeAndScheme(Program& program) {
  Console& console = *program.console;
  console.SelectTextMode(console.CurrentMode());
  program.state.MonoMode = console.CurrentMode() == 7 ? 1 : 0;
  if (console.CurrentMode() == 0) {
    console.SelectTextMode(2);
    program.state.MonoMode = 1;
  }
  if (console.CurrentMode() == 1) console.SelectTextMode(3);
}

void SetStartValues(ProgramState& s) {
  s.CurrentDir = "";
  s.StartDir = "";
  s.LastKey = kUnusedKey;
  s.Wildcard = "*.*";
}

[[noreturn]] void StartInteractive(Program& program) {
  auto& s = program.state;
  // Read before the change to the root, which would otherwise be recorded as the start directory.
  s.StartDirWhole = program.dos.ReadCurrentDirWhole();
  s.StartDir = s.StartDirWhole;
  s.CurrentDir = s.StartDir;
  ChangeDirOrStop(program.dos, "\\");
  RunBrowser(program);
}

// The system's text of a run reported as JSON Lines: nothing of it is shown.
class DiscardedText final : public TextOutput {
 public:
  void Write(std::string_view) override {}
  void EndLine() override {}
};

// A standard descriptor that was closed at start is opened on /dev/null, so that no image
// or folder opened later can take its number and receive the program's output.
void OpenClosedStandardDescriptors() {
  // Ascending order matters: open gives the lowest free number, and the lower descriptors are open
  // by then, so with 1 closed the result must be 1.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd) std::_Exit(kUsageError);  // cannot be made safe: touch nothing
  }
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "morval: %s\n", message.c_str());
  return kUsageError;
}

// A run that answers on standard output alone (--help, --version, --partitions): a text
// that does not reach it is a failure too.
int Delivered(int code) {
  // Cleared so that a stale errno is not reported. An error flag left by an earlier write can come
  // with errno still 0, which is then reported as EIO. A failed delivery replaces `code`, even a 2
  // from the partition listing.
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
  ReportFailure("standard output", ErrnoReason(errno != 0 ? errno : EIO));
  return kDiskWriteError.code();
}

// The result of fputs can be dropped because a failed write sets the stream's error flag, which
// Delivered checks.
int Answer(const std::string& text) {
  (void)std::fputs(text.c_str(), stdout);
  return Delivered(0);
}

}  // namespace

int StartProgram(Program& program, const std::vector<std::string>& params) {
  SetStartValues(program.state);
  SelectModeAndScheme(program);
  if (RunKindOf(params) != RunKind::kBrowser) return RunCommandLine(program, params);
  // Parameters that still lead to the browser force the monochrome scheme, whatever
  // SelectModeAndScheme chose.
  if (!params.empty()) program.state.MonoMode = 1;
  program.out = program.console;
  StartInteractive(program);
}

int Main(int argc, char** argv) {
  OpenClosedStandardDescriptors();
  const auto parsed = ParseHostOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) return Fail(parsed.error);
  const HostOptions& options = *parsed.options;
  if (options.help) return Answer(UsageText());
  if (options.version) return Answer(VersionText());

  const bool browser = RunKindOf(options.params) == RunKind::kBrowser;
  // --info is let through, as it takes the JSON choice itself and needs no parameters.
  if (options.json && !options.info && browser) return Fail("--json reports a command-line run: give a PATTERN");

  if (options.list_partitions) return Delivered(ListPartitions(*options.list_partitions, stdout, stderr));

  auto program = std::make_unique<Program>();
  program->find_enters_all = options.all;
  if (const std::string error = MountDrives(program->dos, options, options.info ? disk::ImageUse::kRead : ImageUseOf(options.params)); !error.empty())
    return Fail(error);
  AddExitCleanup([dos = &program->dos] { (void)dos->FlushAll(); });
  if (options.info) return Answer(DriveInfoReport(program->dos, options.json));
  program->long_names = options.long_names;
  program->dos.MatchLongNames(options.long_names);

  // These must outlive StartProgram, which reaches them through the console and the program's
  // pointers. json is declared after stdout_output, and so destroyed before it, because it is
  // built on it.
  std::unique_ptr<ConsoleDevice> device;
  std::unique_ptr<StdoutOutput> stdout_output;
  std::unique_ptr<JsonReport> json;
  DiscardedText discarded;
  if (browser) {
    std::string reason;
    HoldFailureReportsUntilExit();
    device = terminal::OpenTerminal(reason);
    if (!device) return Fail("the browser needs a terminal: " + reason);
  } else {
    terminal::InstallCommandLineSignals();
    device = std::make_unique<NullDevice>();
    stdout_output = std::make_unique<StdoutOutput>();
    program->out = stdout_output.get();
    if (options.json) {
      Dos& dos = program->dos;
      json = std::make_unique<JsonReport>(*stdout_output,
                                          [&dos](std::string_view directory) { return LongDirectoryText(dos, directory); });
      dos.KeepTrueStamps();
      program->json = json.get();
      program->dos.ShowLongNames(true);
      // Replaces the output set above: plain text vanishes, while the report still reaches
      // stdout_output directly.
      program->out = &discarded;
    }
  }
  Console console(*device);
  program->console = &console;
  const int code = StartProgram(*program, options.params);
  // The summary comes before the flush, so that it goes out with the rest of the report.
  if (json) json->Summary(Status::FromCode(static_cast<std::int16_t>(code)));
  if (stdout_output) stdout_output->Flush();
  // Flushed here although the exit cleanup flushes too, because the cleanup drops the result.
  FlushAllOrStop(program->dos);
  ExitProgram(code);
}

}  // namespace morval
