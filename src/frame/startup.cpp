#include "frame/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "browser/commands.h"
#include "cmdline/run_command_line.h"
#include "frame/io_check.h"
#include "frame/mounts.h"
#include "frame/null_device.h"
#include "frame/partition_list.h"
#include "frame/program.h"
#include "frame/version_text.h"
#include "platform/console/console.h"
#include "platform/dos/program_exit.h"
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
  s.StartDirWhole = program.dos.ReadCurrentDirWhole();
  s.StartDir = s.StartDirWhole;
  s.CurrentDir = s.StartDir;
  IoCheck(program.dos.ChangeDir("\\"));
  RunBrowser(program);
}

// A standard descriptor that was closed at start is opened on /dev/null, so that no image
// or folder opened later can take its number and receive the program's output.
void OpenClosedStandardDescriptors() {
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

}  // namespace

bool IsInteractive(const std::vector<std::string>& params) {
  return params.empty() || params[0] == "/m" || params[0] == "/M";
}

int StartProgram(Program& program, const std::vector<std::string>& params) {
  SetStartValues(program.state);
  SelectModeAndScheme(program);
  if (!IsInteractive(params)) return RunCommandLine(program, params);
  if (!params.empty()) program.state.MonoMode = 1;
  program.out = program.console;
  StartInteractive(program);
}

int Main(int argc, char** argv) {
  OpenClosedStandardDescriptors();
  const auto parsed = ParseHostOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) return Fail(parsed.error);
  const HostOptions& options = *parsed.options;
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }

  if (options.list_partitions) return ListPartitions(*options.list_partitions, stdout, stderr);

  auto program = std::make_unique<Program>();
  if (const std::string error = MountDrives(program->dos, options, ImageUseOf(options.params)); !error.empty())
    return Fail(error);
  AddExitCleanup([dos = &program->dos] { (void)dos->FlushAll(); });

  std::unique_ptr<ConsoleDevice> device;
  std::unique_ptr<StdoutOutput> stdout_output;
  if (IsInteractive(options.params)) {
    std::string reason;
    device = terminal::OpenTerminal(reason);
    if (!device) return Fail("the browser needs a terminal: " + reason);
  } else {
    terminal::InstallCommandLineSignals();
    device = std::make_unique<NullDevice>();
    stdout_output = std::make_unique<StdoutOutput>();
    program->out = stdout_output.get();
  }
  Console console(*device);
  program->console = &console;
  const int code = StartProgram(*program, options.params);
  if (stdout_output) stdout_output->Flush();
  IoCheck(program->dos.FlushAll());
  ExitProgram(code);
}

}  // namespace morval
