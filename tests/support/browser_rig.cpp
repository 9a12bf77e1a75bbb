/*
 * Ties a Program to the scripted console and mounts test volumes on its drives, selecting the
 * first one mounted. A failed mount records a test failure and returns with the drive unchanged.
 */
#include "support/browser_rig.h"

#include <gtest/gtest.h>

#include "browser/key_loop.h"
#include "platform/host/host_volume.h"
#include "support/fat_test_env.h"

namespace morval::test {

BrowserRig::BrowserRig(std::uint8_t mono_mode) {
  program.out = &console;
  program.console = &console;
  program.state.MonoMode = mono_mode;
}

void BrowserRig::Mounted(char letter) {
  if (any_mounted_) return;
  any_mounted_ = true;
  program.dos.SelectDrive(letter);
}

void BrowserRig::MountImage(char letter, const std::string& path) {
  // The qualifier is needed, since the member of the same name hides the free function.
  auto volume = test::MountImage(path);
  ASSERT_NE(volume, nullptr) << path;
  program.dos.Mount(letter, std::move(volume));
  Mounted(letter);
}

void BrowserRig::MountFolder(char letter, const std::string& path) {
  std::string why;
  auto volume = host::OpenHostFolder(path, &why);
  ASSERT_TRUE(volume.ok()) << path << ": " << why;
  program.dos.Mount(letter, std::move(volume.value()));
  Mounted(letter);
}

void BrowserRig::MountEmpty(char letter) {
  program.dos.Mount(letter, nullptr);
  Mounted(letter);
}

// Without the leading namespace this would call itself.
void BrowserRig::DrawMainScreen() { morval::DrawMainScreen(program); }

}  // namespace morval::test
