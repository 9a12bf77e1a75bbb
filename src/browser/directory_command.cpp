// F1: the directories of the current directory, and a change to the one typed.
#include <string>
#include <string_view>

#include "browser/answers.h"
#include "browser/colours.h"
#include "browser/commands.h"
#include "browser/listing_screen.h"
#include "program/io_check.h"
#include "program/program.h"
#include "platform/console/console.h"

namespace morval {
namespace {

constexpr std::string_view kQuestion = "Enter Directory Name : ";
constexpr std::string_view kNoSuchDirectory = "Directory does not exist...try again ?  ";
constexpr std::string_view kParent = "..";
constexpr std::string_view kRoot = "\\";

// The main screen without the command bar, listing plain directories only.
void DrawDirectoryScreen(Program& program) {
  StartListingScreen(program);
  DrawListHeader(program);
  UseColours(program, ColourRole::Normal);
  ListFiles(program, AttrDirectory);
}

// The answer whole: with long names it may be longer than the state's 65 characters.
std::string AskDirectoryName(Program& program) {
  Console& console = *program.console;
  console.SetWindow(1, kPromptTop, kScreenColumns, kScreenRows);
  UseColours(program, ColourRole::DirPrompt);
  console.ClearWindow();
  console.PlaceCursor(1, 2);
  console.Write(kQuestion);
  std::string answer =
      console.ReadTextLine(program.long_names ? kLongPatternRoom : decltype(program.state.CurrentDir)::kMax);
  if (answer.empty()) answer = kParent;
  program.state.CurrentDir = answer;
  return answer;
}

bool WantsAnotherTry(Program& program) {
  program.console->EndLine();
  program.console->Write(kNoSuchDirectory);
  program.state.LastKey = static_cast<char>(program.console->ReadKeyCode());
  return IsYes(program.state.LastKey);
}

}  // namespace

void ChangeDirectoryCommand(Program& program) {
  auto& s = program.state;
  do {
    s.Wildcard = "*.*";
    DrawDirectoryScreen(program);
    const std::string answer = AskDirectoryName(program);
    if (program.dos.ChangeDir(answer).ok()) return;
    // ".." fails only in a root, where the user stays, without a message.
    if (s.CurrentDir == kParent) {
      ChangeDirOrStop(program.dos, kRoot);
      return;
    }
  } while (WantsAnotherTry(program));
}

}  // namespace morval
