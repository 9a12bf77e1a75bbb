// The browser's first screen as a screen dump, for the screenshot in docs/: the same host
// options as morval (--drive A:=IMG), the real start-up, and a console device that, at the
// first key wait, writes what it was shown to standard output (the characters, a blank line,
// the attribute bytes in hex, as in tests/golden/*.screen) and answers F4.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frame/host_options.h"
#include "frame/mounts.h"
#include "program/program.h"
#include "cmdline/run_kind.h"
#include "frame/startup.h"
#include "platform/console/console.h"
#include "platform/dos/program_exit.h"

namespace morval {
namespace {

constexpr std::uint8_t kF4Scan = 62;

class DumpDevice final : public ConsoleDevice {
 public:
  int StartMode() const override { return 3; }
  void Present(const ScreenCells& cells, int, int, bool) override { shown_ = cells; }
  KeyEvent WaitKey() override {
    if (!dumped_) {
      const std::string text = DumpCharacters(shown_) + "\n" + DumpAttributes(shown_);
      std::fwrite(text.data(), 1, text.size(), stdout);
      dumped_ = true;
    }
    return KeyEvent::Extended(kF4Scan);
  }
  bool KeyReady() override { return false; }
  void Beep() override {}

 private:
  ScreenCells shown_{};
  bool dumped_ = false;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "morval_screen_dump: %s\n", message.c_str());
  return 2;
}

int Run(int argc, char** argv) {
  const auto parsed = ParseHostOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) return Fail(parsed.error);
  if (RunKindOf(parsed.options->params) != RunKind::kBrowser) return Fail("the browser's screen needs no parameters or /M");
  auto program = std::make_unique<Program>();
  if (const std::string error = MountDrives(program->dos, *parsed.options, disk::ImageUse::kRead); !error.empty()) return Fail(error);
  DumpDevice device;
  Console console(device);
  program->console = &console;
  ExitProgram(StartProgram(*program, parsed.options->params));
}

}  // namespace
}  // namespace morval

int main(int argc, char** argv) { return morval::Run(argc, argv); }
