#pragma once
// An image behind a loop device for the length of a test, as a real block device. Needs
// root and a free loop device: path() is empty otherwise, and the test skips.
#include <unistd.h>

#include <string>

#include "support/fat_test_env.h"

namespace morval::test {

class LoopDevice {
 public:
  explicit LoopDevice(const std::string& image) {
    if (::geteuid() != 0) return;
    const ToolRun r = RunTool("losetup -f --show " + ShellQuote(image) + " 2>/dev/null");
    if (r.exit_code == 0 && r.output.rfind("/dev/loop", 0) == 0) path_ = r.output.substr(0, r.output.find('\n'));
  }
  ~LoopDevice() {
    if (path_.empty()) return;
    (void)RunTool("blockdev --setrw " + ShellQuote(path_) + " 2>/dev/null");
    (void)RunTool("losetup -d " + ShellQuote(path_));
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace morval::test
