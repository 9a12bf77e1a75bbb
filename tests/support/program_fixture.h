#pragma once
// A program with drives on images built for the test, writing what would go to
// standard output into a string.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/program.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/string_output.h"

namespace morval::test {

class ProgramWithDrives {
 public:
  ProgramWithDrives() { program.out = &out; }

  // Writes the built image into the scratch folder and mounts it as `letter`.
  std::string MountBuilt(char letter, FatImageBuilder& builder) {
    const std::string path = scratch.Path(std::string(1, letter) + ".img");
    builder.WriteTo(path);
    program.dos.Mount(letter, MountImage(path));
    return path;
  }
  void MountFile(char letter, const std::string& path) { program.dos.Mount(letter, MountImage(path)); }
  void MountNoDisk(char letter) { program.dos.Mount(letter, nullptr); }
  // Makes `dir` ("A:\SUB") current, asserting that it exists.
  void Enter(const std::string& dir) { ASSERT_TRUE(program.dos.ChangeDir(dir).ok()) << dir; }
  std::string Here() const { return program.dos.ReadCurrentDirWhole(); }
  // Lets the images go, so that mtools may open them.
  void Unmount() {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      if (program.dos.IsMounted(letter)) program.dos.Mount(letter, nullptr);
    }
  }

  ScratchDir scratch;
  Program program;
  StringOutput out;
};

inline constexpr const char* kBanner =
    "Halvane Program..version 5.03\n"
    "MORVAL for Linux (c) 1989-2026 The MORVAL developers\n"
    "\n";

}  // namespace morval::test
