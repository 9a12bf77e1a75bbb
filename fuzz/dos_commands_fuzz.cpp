// Any bytes as a FAT image behind drive A:, driven through the program's own command
// paths: a listing, a drive-wide find and a modification run, with the pattern and the
// switches picked by the first byte. Nothing may crash, hang or read outside the image;
// the program must end back in the directory it started in; a listing or a find writes
// nothing, and a modification run changes nothing but the changeable bits of attribute
// bytes. Drive C: is a host folder of bait files named as an image's entries could name
// them (VICTIM.TXT, V.TXT, D\C.TXT): a name read from the image is data, so no run on A:
// may ever change one of them.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/run_command_line.h"
#include "program/program.h"
#include "platform/console/text_output.h"
#include "platform/dos/program_exit.h"
#include "platform/disk/block_device.h"
#include "platform/fat/fat_volume.h"
#include "platform/host/host_volume.h"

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

// The seeds (fuzz/make_fat_walk_seeds.cpp) name runs by their place here: new runs go
// at the end.
constexpr Run kRuns[] = {
    {"*.*", nullptr},      {"*.*", "/F"},        {"*.*", "+R-H+A"},  {"*", "/f"},
    {"SUB\\*.*", "+H"},    {"a:*.TXT", "/F"},    {"*.", "-A-S"},     {"\\DIR\\*.*", "+S"},
    {"..\\*.*", nullptr},  {"A:\\*.COM", "+A"},  {"?", "/F"},        {"*.*", "X"},
    {"*.TXT", "+R"},       {"X\\*.*", nullptr},  {"D\\*.*", "+R+H"}, {"*.*", "-R-H-S-A"},
    {"DOS\\*.*", "+A"},
};

bool IsModification(const Run& run) {
  return run.second != nullptr && (run.second[0] == '+' || run.second[0] == '-');
}

// A guarded step that fails (the way home on a damaged image) stops the program; here
// that ends the run.
struct ProgramStopped {
  int code;
};
[[noreturn]] void ThrowStop(int code) { throw ProgramStopped{code}; }

// The host folder behind C:, made once: files an image's stored names would reach if
// they were read again as paths.
class Bait {
 public:
  Bait() {
    char pattern[] = "/tmp/morval-fuzz-bait-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    root_ = pattern;
    ::mkdir((root_ + "/d").c_str(), 0755);
    for (const char* name : {"/victim.txt", "/v.txt", "/c.txt", "/d/c.txt"}) {
      files_.push_back(root_ + name);
      std::ofstream(files_.back()) << "bait";
    }
    modes_ = Modes();
  }
  ~Bait() {
    for (const std::string& f : files_) ::unlink(f.c_str());
    ::rmdir((root_ + "/d").c_str());
    ::rmdir(root_.c_str());
  }
  const std::string& root() const { return root_; }

  // Every bait file as it was made: the same mode, no DOS attributes stored.
  bool Untouched() const {
    if (Modes() != modes_) return false;
    for (const std::string& f : files_) {
      char value[64];
      if (::getxattr(f.c_str(), "user.DOSATTRIB", value, sizeof value) >= 0) return false;
      if (errno != ENODATA && errno != ENOTSUP) return false;  // ENOTSUP: /tmp keeps no user xattrs
    }
    return true;
  }

 private:
  std::vector<mode_t> Modes() const {
    std::vector<mode_t> modes;
    for (const std::string& f : files_) {
      struct stat st {};
      modes.push_back(::stat(f.c_str(), &st) == 0 ? st.st_mode : 0);
    }
    return modes;
  }

  std::string root_;
  std::vector<std::string> files_;
  std::vector<mode_t> modes_;
};

// Every byte that moved is an attribute byte (byte 11 of a 32-byte record) whose change
// lies in its changeable bits.
bool OnlyAttributeBitsMoved(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after) {
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    if (i % 32 != 11 || ((before[i] ^ after[i]) & ~morval::AttrChangeable) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Bait bait;
  if (size < 2) return 0;
  const Run& run = kRuns[data[0] % (sizeof kRuns / sizeof kRuns[0])];
  const std::vector<std::uint8_t> image(data + 1, data + size);
  std::shared_ptr<morval::disk::BlockDevice> disk =
      morval::disk::MakeMemoryDevice(image, morval::disk::DeviceAccess::kWriteWhenPossible);
  std::vector<std::string> notes;
  auto mounted = morval::fat::MountFatPartition(disk, 0, notes);
  if (!mounted.ok()) return 0;
  auto host = morval::host::OpenHostFolder(bait.root());
  if (!host.ok()) std::abort();

  auto program = std::make_unique<morval::Program>();
  DiscardOutput out;
  program->out = &out;
  program->dos.Mount('C', std::move(host.value()));
  program->dos.Mount('A', std::move(mounted->volume));
  program->dos.SelectDrive('A');
  std::vector<std::string> params{run.pattern};
  if (run.second) params.emplace_back(run.second);
  morval::SetExitHook(ThrowStop);
  const std::string home = program->dos.ReadCurrentDirWhole();
  bool stopped = false;
  try {
    (void)morval::RunCommandLine(*program, params);
  } catch (const ProgramStopped&) {
    stopped = true;  // a run-time error stop: where it stands is where it stopped
  }
  if (!stopped && program->dos.ReadCurrentDirWhole() != home) std::abort();
  program.reset();  // every write reaches the disk

  std::vector<std::uint8_t> after(image.size());
  if (!disk->Read(0, after).ok()) std::abort();
  if (IsModification(run) ? !OnlyAttributeBitsMoved(image, after) : after != image) std::abort();
  if (!bait.Untouched()) std::abort();
  return 0;
}
