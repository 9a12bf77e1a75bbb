// F8: asks for a name on a cleared full screen and runs the drive-wide find there.
#include <string>
#include <string_view>

#include "find/file_find_screen.h"
#include "find/file_find.h"
#include "program/program.h"
#include "platform/console/console.h"

namespace morval {
namespace {

constexpr std::string_view kTitle = "Halvane File Find Service";
constexpr std::string_view kNamePrompt = "Enter the name [ Wildcards are ok] : ";
constexpr std::string_view kContinuePrompt = "Press any key to continue";

}  // namespace

// No colours are set: the screen is cleared and written in the title line's colours,
// which the key loop leaves in force. The report scrolls the full-screen window.
void FileFindScreen(Program& program) {
  Console& console = *program.console;
  console.SetFullScreenWindow();
  console.ClearWindow();
  console.Write(kTitle);
  console.EndLine();
  console.Write(std::string(kTitle.size(), '-'));
  console.EndLine();
  console.EndLine();
  console.Write(kNamePrompt);
  program.state.FilePattern = console.ReadTextLine(program.PatternRoom());
  const std::string pattern = program.state.FilePattern.str();  // the find works on a copy
  // A drive that cannot be entered has shown "Disk Not ready "; the screen goes on alike.
  static_cast<void>(FindFiles(program, pattern));
  console.Write(kContinuePrompt);
  console.EndLine();
  while (!console.KeyWaiting()) {
  }
  // One value only: a function key's second value reaches the key loop and is ignored.
  console.ReadKeyCode();
  program.state.LastKey = kUnusedKey;
}

}  // namespace morval
