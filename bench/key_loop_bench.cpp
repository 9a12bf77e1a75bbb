// One cycle of the browser's key loop, as a user sees it: the main screen drawn into the
// console model, the wait for a command key (answered at once: the key is already typed)
// and the render of the screen by the real ncurses terminal device to a pseudo-terminal.
//
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DMORVAL_BENCH=ON
//   cmake --build build/bench -j"$(nproc)" --target key_loop_bench && build/bench/key_loop_bench
//
// Fixtures, made at start in a scratch folder: a host folder of 1,000 entries (26 page
// prompts a cycle, each answered by a typed blank) and a FAT16 image of 30 entries (one
// page). The terminal is xterm-256color, 80x25. Counters:
//   bytes_per_cycle  what the timed cycles sent to the terminal, a cycle
//   bytes_unchanged  one cycle when nothing on the drive changed
//   bytes_one_row    one cycle after one entry's read-only bit was switched (one row differs)
//   key_waits        key waits in a cycle (page prompts and the command key)
// A second benchmark draws into the model only (no terminal), to show the share of each.
//
// The terminal device works on standard input and output, as the program does: while a
// benchmark runs, the pty's slave side stands in for both.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#define NCURSES_NOMACROS
#include <curses.h>  // tigetstr: the key the terminal sends for F1

#include "browser/key_loop.h"
#include "program/program.h"
#include "platform/console/console.h"
#include "platform/dos/dos_types.h"
#include "platform/fat/fat_volume.h"
#include "platform/host/host_volume.h"
#include "platform/terminal/terminal_device.h"

namespace morval {
namespace {

constexpr const char* kTerminalType = "xterm-256color";
constexpr int kHostEntries = 1000;
constexpr int kFatFiles = 25;
constexpr std::uint8_t kArchive = 0x20, kReadOnly = 0x01;
// Written to the terminal after a measured cycle: when the reader sees it, it has counted
// every byte the cycle sent. An APC string, which no renderer sends.
constexpr std::string_view kMarker = "\x1b_morval-bench\x1b\\";

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// The two drives, made once in a scratch folder that goes when the program ends.
struct FixtureFiles {
  std::string dir;
  std::string host_folder;
  std::string fat_image;

  FixtureFiles() {
    char name[] = "/tmp/morval-bench.XXXXXX";
    if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = name;
    MakeHostFolder();
    MakeFatImage();
  }
  ~FixtureFiles() { std::filesystem::remove_all(dir); }

  // 900 short names, 50 long ones (each needs a short alias) and 50 folders.
  void MakeHostFolder() {
    host_folder = dir + "/host";
    std::filesystem::create_directory(host_folder);
    for (int i = 0; i < kHostEntries; ++i) {
      char name[40];
      if (i < 50) {
        std::snprintf(name, sizeof name, "DIR%03d", i);
        std::filesystem::create_directory(host_folder + "/" + name);
        continue;
      }
      if (i < 100) {
        std::snprintf(name, sizeof name, "Long file name %03d.text", i);
      } else {
        std::snprintf(name, sizeof name, "FILE%04d.DAT", i);
      }
      std::ofstream(host_folder + "/" + name) << "entry " << i << '\n';
    }
  }

  // A 16 MB FAT16 image: label, 4 folders, 25 files with mixed attributes.
  void MakeFatImage() {
    fat_image = dir + "/disk.img";
    const std::string img = "'" + fat_image + "'";
    Run("mkfs.fat -C -F 16 -n BENCH -i 1234ABCD " + img + " 16384 >/dev/null");
    std::string script = "export MTOOLS_SKIP_CHECK=1; cd '" + dir + "' && printf data > f";
    for (const char* d : {"DOS", "GAMES", "UTILS", "WORK"}) script += " && mmd -i " + img + " ::/" + d;
    for (int i = 1; i <= kFatFiles; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "FILE%02d.TXT", i);
      script += " && mcopy -i " + img + " f ::/" + name;
      if (i % 3 == 0) script += " && mattrib -i " + img + " +h ::/" + name;
      if (i % 4 == 0) script += " && mattrib -i " + img + " +s -a ::/" + name;
    }
    Run(script);
  }
};

FixtureFiles* g_fixtures = nullptr;

// Counts what arrives on the pty's master side, in a thread of its own so that the
// renderer never blocks on a full pty buffer.
class TerminalReader {
 public:
  explicit TerminalReader(int master) : master_(master), thread_([this] { Loop(); }) {}
  ~TerminalReader() {
    stop_ = true;
    thread_.join();
  }

  // Waits until the marker written after `marks_written` sends has come through; answers
  // the bytes counted so far, markers left out.
  std::uint64_t BytesUpToMark(int marks_written) {
    std::unique_lock lock(mutex_);
    seen_.wait(lock, [&] { return marks_ >= marks_written; });
    return bytes_ - static_cast<std::uint64_t>(marks_) * kMarker.size();
  }

 private:
  void Loop() {
    char buffer[65536];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      std::lock_guard lock(mutex_);
      bytes_ += static_cast<std::uint64_t>(n);
      tail_.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t at; (at = tail_.find(kMarker)) != std::string::npos;) {
        ++marks_;
        tail_.erase(0, at + kMarker.size());
      }
      if (tail_.size() > kMarker.size()) tail_.erase(0, tail_.size() - kMarker.size());
      seen_.notify_all();
    }
  }

  int master_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable seen_;
  std::uint64_t bytes_ = 0;
  int marks_ = 0;
  std::string tail_;
  std::thread thread_;
};

// A pseudo-terminal of 80x25 whose slave side is standard input and output while it lives.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    winsize size{};
    size.ws_row = kScreenRows;
    size.ws_col = kScreenColumns;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
    std::fflush(stdout);
    saved_in_ = dup(STDIN_FILENO);
    saved_out_ = dup(STDOUT_FILENO);
    dup2(slave_, STDIN_FILENO);
    dup2(slave_, STDOUT_FILENO);
  }
  ~PseudoTerminal() {
    std::fflush(stdout);
    dup2(saved_in_, STDIN_FILENO);
    dup2(saved_out_, STDOUT_FILENO);
    for (int fd : {saved_in_, saved_out_, slave_, master_}) close(fd);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int master() const { return master_; }
  void Type(const std::string& keys) const {
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
      throw std::runtime_error("typing failed");
    }
  }
  // Sends the marker down the same path as the renderer's output.
  int Mark() {
    if (write(STDOUT_FILENO, kMarker.data(), kMarker.size()) != static_cast<ssize_t>(kMarker.size())) {
      throw std::runtime_error("marker failed");
    }
    return ++marks_;
  }

 private:
  int master_ = -1, slave_ = -1, saved_in_ = -1, saved_out_ = -1;
  int marks_ = 0;
};

enum class Fixture { kHostFolder, kFatImage };

// The file whose read-only bit a measured cycle switches. A host folder lists in the order
// the host's directory keeps, so on it the changed row may be on any page.
const char* SwitchedFileOf(Fixture fixture) {
  return fixture == Fixture::kHostFolder ? "FILE0120.DAT" : "FILE05.TXT";
}

std::unique_ptr<Volume> OpenDrive(Fixture fixture) {
  std::string why;
  auto volume = fixture == Fixture::kHostFolder ? host::OpenHostFolder(g_fixtures->host_folder, &why)
                                                : fat::OpenFatImage(g_fixtures->fat_image, {}, &why);
  if (!volume.ok()) throw std::runtime_error("cannot mount the fixture: " + why);
  return std::move(volume.value());
}

// The browser as start-up leaves it: drive A: current, at its root, text mode 3.
void StartBrowser(Program& program, Console& console, Fixture fixture) {
  program.dos.Mount('A', OpenDrive(fixture));
  program.dos.SelectDrive('A');
  program.out = &console;
  program.console = &console;
  console.SelectTextMode(3);
  program.state.StartDirWhole = program.dos.ReadCurrentDirWhole();
  program.state.StartDir = program.state.StartDirWhole;
  (void)program.dos.ChangeDir("\\");
}

// Key waits a cycle makes: one page prompt each 38 entries after the first page, then
// the command key.
int KeyWaitsOf(Program& program) {
  int entries = 0;
  FindRecord found;
  for (program.dos.FindFirstEntry("*.*", AttrAnyEntry, found); program.dos.FindStatus == 0;
       program.dos.FindNextEntry(found)) {
    ++entries;
  }
  return (entries > 0 ? (entries - 1) / 38 : 0) + 1;
}

void Cycle(Program& program) {
  DrawMainScreen(program);
  benchmark::DoNotOptimize(WaitForCommandKey(program));
}

void SwitchReadOnly(Program& program, Fixture fixture, bool on) {
  program.dos.SetFileAttr(SwitchedFileOf(fixture), static_cast<std::uint8_t>(kArchive | (on ? kReadOnly : 0)));
  if (program.dos.FindStatus != 0) throw std::runtime_error("cannot switch the read-only bit");
}

void BM_KeyLoopOnTerminal(benchmark::State& state, Fixture fixture) {
  setenv("TERM", kTerminalType, 1);
  PseudoTerminal pty;
  TerminalReader reader(pty.master());
  {
    std::string reason;
    auto device = terminal::OpenTerminal(reason);
    if (!device) {
      state.SkipWithError(("no terminal: " + reason).c_str());
      return;
    }
    Console console(*device);
    Program program;
    StartBrowser(program, console, fixture);
    const int key_waits = KeyWaitsOf(program);
    const std::string keys = std::string(static_cast<std::size_t>(key_waits - 1), ' ') + tigetstr("kf1");
    auto cycle = [&] {
      pty.Type(keys);  // typed ahead: every wait is answered at once
      Cycle(program);
    };

    // The first cycle draws the whole screen. The second sends the blanks again: the
    // listing's clear takes the text attribute the first cycle left (yellow on black where
    // it was grey on black), which cannot be seen but changes the cells. From then on a
    // cycle with nothing changed finds every cell as it was.
    cycle();
    cycle();
    std::uint64_t before = reader.BytesUpToMark(pty.Mark());
    cycle();
    const std::uint64_t unchanged = reader.BytesUpToMark(pty.Mark()) - before;
    SwitchReadOnly(program, fixture, true);
    before = reader.BytesUpToMark(pty.Mark());
    cycle();
    const std::uint64_t one_row = reader.BytesUpToMark(pty.Mark()) - before;
    SwitchReadOnly(program, fixture, false);
    cycle();

    before = reader.BytesUpToMark(pty.Mark());
    for (auto _ : state) cycle();
    const std::uint64_t timed = reader.BytesUpToMark(pty.Mark()) - before;

    state.counters["bytes_per_cycle"] = static_cast<double>(timed) / static_cast<double>(state.iterations());
    state.counters["bytes_unchanged"] = static_cast<double>(unchanged);
    state.counters["bytes_one_row"] = static_cast<double>(one_row);
    state.counters["key_waits"] = key_waits;
  }
  reader.BytesUpToMark(pty.Mark());  // the bytes that gave the terminal back are read before the pty goes
}

// A device that answers every wait at once and shows nothing: the model's share.
class AnsweringDevice final : public ConsoleDevice {
 public:
  explicit AnsweringDevice(int key_waits) : key_waits_(key_waits) {}
  int StartMode() const override { return 3; }
  void Present(const ScreenCells&, int, int, bool) override {}
  KeyEvent WaitKey() override {
    if (++waits_ < key_waits_) return KeyEvent::Char(' ');
    waits_ = 0;
    return KeyEvent::Extended(59);  // F1
  }
  bool KeyReady() override { return false; }
  void Beep() override {}
  void set_key_waits(int key_waits) { key_waits_ = key_waits; }

 private:
  int key_waits_;
  int waits_ = 0;
};

void BM_KeyLoopModelOnly(benchmark::State& state, Fixture fixture) {
  AnsweringDevice device(1);
  Console console(device);
  Program program;
  StartBrowser(program, console, fixture);
  device.set_key_waits(KeyWaitsOf(program));
  for (auto _ : state) Cycle(program);
}

}  // namespace
}  // namespace morval

int main(int argc, char** argv) {
  using morval::Fixture;
  benchmark::Initialize(&argc, argv);
  morval::FixtureFiles fixtures;
  morval::g_fixtures = &fixtures;
  benchmark::RegisterBenchmark("KeyLoop/terminal/host_folder_1000", morval::BM_KeyLoopOnTerminal, Fixture::kHostFolder)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("KeyLoop/terminal/fat_image_30", morval::BM_KeyLoopOnTerminal, Fixture::kFatImage)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("KeyLoop/model_only/host_folder_1000", morval::BM_KeyLoopModelOnly, Fixture::kHostFolder)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("KeyLoop/model_only/fat_image_30", morval::BM_KeyLoopModelOnly, Fixture::kFatImage)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
