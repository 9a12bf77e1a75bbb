#pragma once
// An exFAT image made by mkfs.exfat and filled through exfat-fuse on a loop device, the
// way a card is written by another system. Needs root, a free loop device and /dev/fuse:
// where the machine lacks one, mounted() is false and why_not() says which, for the test
// to skip.
#include <cstddef>
#include <string>

namespace morval::test {

class ExfatFuse {
 public:
  ExfatFuse(const std::string& image, std::size_t bytes, const std::string& mkfs_options = "");
  ~ExfatFuse();
  ExfatFuse(const ExfatFuse&) = delete;
  ExfatFuse& operator=(const ExfatFuse&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  void Dir(const std::string& relative);  // with its parents
  void File(const std::string& relative, std::size_t bytes);
  void Unmount();

 private:
  std::string loop_;
  std::string mount_point_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace morval::test
