/*
 * Formats an image with mkfs.exfat, attaches it to a loop device and mounts it through exfat-fuse
 * so that tests can write into it. The constructor stops at the first step that fails and leaves
 * the reason in why_not_ instead of throwing. loop_ and mount_point_ record how far it got, which
 * is what Unmount and the destructor go by when they undo it.
 */
#include "support/exfat_fuse.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/shell.h"

namespace morval::test {

ExfatFuse::ExfatFuse(const std::string& image, std::size_t bytes, const std::string& mkfs_options) {
  if (::geteuid() != 0) {
    why_not_ = "needs root for a loop device";
    return;
  }
  const ToolRun mkfs = RunTool("truncate -s " + std::to_string(bytes) + " " + ShellQuote(image) +
                               " && mkfs.exfat " + mkfs_options + " " + ShellQuote(image));
  if (mkfs.exit_code != 0) {
    why_not_ = "mkfs.exfat failed: " + mkfs.output;
    return;
  }
  const std::optional<std::string> loop = RunShell("losetup -f --show " + ShellQuote(image) + " 2>/dev/null");
  if (!loop || loop->empty()) {
    why_not_ = "no loop device";
    return;
  }
  // losetup ends its output with a newline, which must not get into the later commands. Storing
  // the name before the next checks lets the destructor detach the device if one of them fails.
  loop_ = loop->substr(0, loop->find('\n'));
  // A loop device keeps a read-only mark another test may have set on it (blockdev
  // --setro); this one is ours now, and is to be written.
  if (RunTool("blockdev --setrw " + ShellQuote(loop_) + " && [ \"$(blockdev --getro " + ShellQuote(loop_) + ")\" = 0 ]")
          .exit_code != 0) {
    why_not_ = "the loop device stays read-only";
    return;
  }
  char pattern[] = "/tmp/morval-exfat-mnt-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    why_not_ = "mkdtemp failed";
    return;
  }
  mount_point_ = pattern;
  // The time limit keeps a mount that hangs from blocking the test run.
  const ToolRun mount = RunTool("timeout 20 mount.exfat-fuse " + ShellQuote(loop_) + " " + ShellQuote(mount_point_));
  if (mount.exit_code != 0) {
    why_not_ = "exfat-fuse cannot mount here: " + mount.output;
    return;
  }
  mounted_ = true;
}

ExfatFuse::~ExfatFuse() {
  Unmount();
  if (!mount_point_.empty()) ::rmdir(mount_point_.c_str());
}

void ExfatFuse::Dir(const std::string& relative) {
  if (RunTool("mkdir -p " + ShellQuote(mount_point_ + "/" + relative)).exit_code != 0)
    throw std::runtime_error("mkdir failed: " + relative);
}

void ExfatFuse::File(const std::string& relative, std::size_t bytes) {
  std::ofstream out(mount_point_ + "/" + relative, std::ios::binary | std::ios::trunc);
  const std::string chunk(bytes, 'z');
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  if (!out) throw std::runtime_error("cannot write " + relative);
}

// The mount goes before the loop device, which is in use until then. Clearing both members makes a
// second call do nothing, as when the destructor follows an explicit Unmount.
void ExfatFuse::Unmount() {
  if (mounted_) RunTool("umount " + ShellQuote(mount_point_));
  mounted_ = false;
  if (!loop_.empty()) RunTool("losetup -d " + ShellQuote(loop_));
  loop_.clear();
}

}  // namespace morval::test
