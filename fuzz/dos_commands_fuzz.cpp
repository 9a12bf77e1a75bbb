// Any bytes as a FAT image behind drive A:, driven through the program's own command
// paths: a listing, a drive-wide find and a modification run, with the pattern and the
// switches picked by the first byte. Nothing may crash, hang or read outside the image,
// and the program must end back in the directory it started in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/run_command_line.h"
#include "frame/program.h"
#include "platform/fat/fat_volume.h"
#include "platform/dos/program_exit.h"
#include "platform/console/text_output.h"

namespace {

// Output is not looked at, only produced.
class DiscardOutput final : public morval::TextOutput {
 public:
  void Write(std::string_view) override {}
  void EndLine() override {}
};

struct Run {
  const char* pattern;
  const char* second;  // nullptr: a listing
};

constexpr Run kRuns[] = {
    {"*.*", nullptr},      {"*.*", "/F"},        {"*.*", "+R-H+A"},  {"*", "/f"},
    {"SUB\\*.*", "+H"},    {"a:*.TXT", "/F"},    {"*.", "-A-S"},     {"\\DIR\\*.*", "+S"},
    {"..\\*.*", nullptr},  {"A:\\*.COM", "+A"},  {"?", "/F"},        {"*.*", "X"},
};

// A guarded step that fails (the way home on a damaged image) stops the program; here
// that ends the run.
struct ProgramStopped {
  int code;
};
[[noreturn]] void ThrowStop(int code) { throw ProgramStopped{code}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const Run& run = kRuns[data[0] % (sizeof kRuns / sizeof kRuns[0])];
  std::vector<std::uint8_t> image(data + 1, data + size);
  auto volume = morval::fat::OpenFatImageFromMemory(std::move(image), morval::fat::MemoryImage::kWritable);
  if (!volume.ok()) return 0;

  auto program = std::make_unique<morval::Program>();
  DiscardOutput out;
  program->out = &out;
  program->dos.Mount('A', std::move(volume.value()));
  program->dos.SelectDrive('A');
  std::vector<std::string> params{run.pattern};
  if (run.second) params.emplace_back(run.second);
  morval::SetExitHook(ThrowStop);
  const std::string home = program->dos.ReadCurrentDirWhole();
  try {
    (void)morval::RunCommandLine(*program, params);
  } catch (const ProgramStopped&) {
    return 0;  // a run-time error stop: where it stands is where it stopped
  }
  if (program->dos.ReadCurrentDirWhole() != home) std::abort();
  return 0;
}
