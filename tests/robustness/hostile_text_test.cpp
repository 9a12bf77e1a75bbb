// Bytes chosen by someone else -- a name on a disk, the name another program gives
// itself -- never reach the terminal as controls: each run's standard output and standard
// error are read back through a scanner of what would act on a terminal or split a line.
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bounded_run.h"
#include "support/control_bytes.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"

namespace morval::test {
namespace {

// A process that names itself `name` and holds a shared lock on `image` until it goes.
class NamedLockHolder {
 public:
  NamedLockHolder(const std::string& image, const char* name) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(image.c_str(), O_RDONLY);
      if (fd < 0 || ::flock(fd, LOCK_SH) != 0 || ::prctl(PR_SET_NAME, name) != 0) ::_exit(1);
      if (::write(ready[1], "r", 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    held_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~NamedLockHolder() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  NamedLockHolder(const NamedLockHolder&) = delete;
  NamedLockHolder& operator=(const NamedLockHolder&) = delete;
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

std::array<std::uint8_t, 32> ShortEntry(const char* name11) {
  std::array<std::uint8_t, 32> r{};
  std::copy_n(name11, 11, r.begin());
  r[11] = 0x20;
  return r;
}

// Names that act where they are shown: CSI as a C1 control, the line separator, a
// right-to-left override that shows "TXT.EXE" as "EXE.TXT", an isolate, a raw escape.
const std::vector<std::u16string>& ActingNames() {
  static const std::vector<std::u16string> names = {
      u"csi \u009b" u"2J clears", u"line\u2028separator", u"para\u2029graph", u"TXT.\u202e" u"EXE",
      u"isolate \u2066x\u2069", u"escape \x1b]0;PWN\x07"};
  return names;
}

TEST(HostileText, NeverReachesTheTerminalAsControls) {
  ScratchDir dir;
  const std::string image = dir.Path("names.img");
  FatImageBuilder b(12);
  char short11[] = "NAME0   TXT";
  for (const std::u16string& name : ActingNames()) {
    b.LongName("", name).Raw("", ShortEntry(short11));
    ++short11[4];
  }
  b.WriteTo(image);
  const std::string host = dir.Path("host");
  std::filesystem::create_directory(host);
  for (const char* name : {"csi \xC2\x9B" "2J", "line\xE2\x80\xA8sep", "TXT.\xE2\x80\xAE" "EXE", "iso\xE2\x81\xA6x",
                           "esc \x1b[2J", "c1 raw \x9b"})
    std::ofstream(host + "/" + name) << "";

  struct Case {
    const char* what;
    std::function<ProgramRun()> run;
    const char* expect_in_err;  // "" when standard error is not looked into
  } cases[] = {
      {"the image's long names in --json",
       [&] { return RunBounded({MORVAL_BINARY, "--json", "--drive", "A:=" + image, "*.*"}); }, ""},
      {"the image's long names in a --json find",
       [&] { return RunBounded({MORVAL_BINARY, "--json", "--drive", "A:=" + image, "*.*", "/F"}); }, ""},
      {"a host folder's names in --json",
       [&] { return RunBounded({MORVAL_BINARY, "--json", "--drive", "D:=" + host, "*.*"}); }, ""},
      {"a host folder's names listed", [&] { return RunBounded({MORVAL_BINARY, "--drive", "D:=" + host, "*.*"}); },
       ""},
      {"the name of the program that holds the image",
       [&] {
         NamedLockHolder holder(image, "\x1b]0;PWN\x07\x1b[2J");
         EXPECT_TRUE(holder.held());
         return RunBounded({MORVAL_BINARY, "--drive", "A:=" + image, "*.*", "+R"});
       },
       ", ?]0;PWN??[2J)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = c.run();
    EXPECT_TRUE(run.EndedCleanly()) << run.Describe();
    EXPECT_EQ(FirstActingBytes(run.out), "") << run.out;
    EXPECT_EQ(FirstActingBytes(run.err), "") << run.err;
    EXPECT_NE(run.err.find(c.expect_in_err), std::string::npos) << run.err;
  }
}

// The scanner itself: what it must find, and the text it must leave alone.
TEST(HostileText, TheScannerFindsWhatActs) {
  for (const char* acting : {"\x1b", "\a", "\t", "\r", "\x7f", "\x9b", "\xC2\x9B", "\xE2\x80\xA8", "\xE2\x80\xAE",
                             "\xE2\x81\xA9", "\xC0\xAF", "\xED\xA0\x80"})
    EXPECT_NE(FirstActingBytes(std::string("ok ") + acting), "") << acting;
  EXPECT_EQ(FirstActingBytes("A:\\DOCS\\README.TXT\n\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \u263a\n"), "");
}

}  // namespace
}  // namespace morval::test
