#pragma once
// A browser on the scripted console with real drives: FAT images built by the tests and
// host folders under a scratch folder. Commands run until they return or until they wait
// for a key the script does not have.
#include <string>
#include <string_view>

#include "program/program.h"
#include "platform/console/console.h"
#include "support/scripted_device.h"

namespace morval::test {

class BrowserRig {
 public:
  explicit BrowserRig(std::uint8_t mono_mode = 0);
  BrowserRig(const BrowserRig&) = delete;
  BrowserRig& operator=(const BrowserRig&) = delete;

  // The first drive mounted becomes the current one, at its root.
  void MountImage(char letter, const std::string& path);
  void MountFolder(char letter, const std::string& path);
  void MountEmpty(char letter);  // a drive with no disk in it
  // Closes a drive's volume, so that its image can be read by other tools.
  void Unmount(char letter) { program.dos.Mount(letter, nullptr); }

  void Type(std::string_view script) { device.Type(script); }
  // Runs `step` and answers true when it stopped waiting for a key the script lacks.
  template <typename Step>
  bool RunUntilKeysRunOut(Step step) {
    try {
      step();
    } catch (const ScriptExhausted&) {
      return true;
    }
    return false;
  }

  std::string Row(int row) const { return RowText(console.Cells(), row); }
  std::string Dir() const { return program.dos.ReadCurrentDirWhole(); }
  // Where the key loop leaves every command: the bar drawn, its window current.
  void DrawMainScreen();

  ScriptedDevice device;
  Console console{device};
  Program program;

 private:
  void Mounted(char letter);
  bool any_mounted_ = false;
};

}  // namespace morval::test
