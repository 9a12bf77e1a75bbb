// F2: a change to the root of the drive whose letter is typed.
#include <string>
#include <string_view>

#include "browser/answers.h"
#include "browser/colours.h"
#include "browser/commands.h"
#include "program/io_check.h"
#include "program/program.h"
#include "platform/console/console.h"

namespace morval {
namespace {

constexpr std::string_view kQuestion = "Enter Disk [A..Z] : ";
constexpr std::string_view kFailed = "error...press [ENTER] to continue";

char AskDriveLetter(Program& program) {
  Console& console = *program.console;
  console.ClearWindow();
  console.PlaceCursor(1, 2);
  console.Write(kQuestion);
  program.state.LastKey = UpcaseKey(console.ReadChar());
  return program.state.LastKey;
}

}  // namespace

void ChangeDiskCommand(Program& program) {
  auto& s = program.state;
  Console& console = *program.console;
  UseColours(program, ColourRole::DiskPrompt);
  // The way back after a failed change. It is kept whole: a cut text could lead elsewhere.
  s.CurrentDir = program.dos.ReadCurrentDir(decltype(s.CurrentDir)::kMax);
  const std::string way_back = program.dos.ReadCurrentDirWhole();
  const std::string root = {AskDriveLetter(program), ':', '\\'};
  const Status changed = program.dos.ChangeDir(root);
  s.Wildcard = "*.*";
  if (!changed.ok()) {
    // The answer's line end has already moved the cursor to the next line.
    console.Write(kFailed);
    s.LastKey = static_cast<char>(console.ReadKeyCode());
    s.LastKey = kUnusedKey;  // any key only goes on
    ChangeDirOrStop(program.dos, way_back);
  }
  console.SetFullScreenWindow();
  console.SetBackground(0);
}

}  // namespace morval
