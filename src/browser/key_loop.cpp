#include "browser/key_loop.h"

#include <array>

#include "browser/colours.h"
#include "browser/command_bar.h"
#include "browser/commands.h"
#include "browser/listing_screen.h"
#include "find/file_find_screen.h"
#include "program/io_check.h"
#include "program/program.h"
#include "platform/console/console.h"
#include "platform/dos/program_exit.h"

namespace morval {
namespace {

struct FunctionKey {
  int scan_code;
  void (*command)(Program&);
};

constexpr std::array<FunctionKey, 8> kFunctionKeys = {{
    {59, ChangeDirectoryCommand},   // F1
    {60, ChangeDiskCommand},        // F2
    {61, ChangeAttributesCommand},  // F3
    {62, ExitBrowser},              // F4
    {63, WildcardCommand},          // F5
    {64, DiskInfoReport},           // F6
    {65, HelpService},              // F7
    {66, FileFindScreen},           // F8
}};

const FunctionKey* FunctionKeyOf(int scan_code) {
  for (const FunctionKey& key : kFunctionKeys) {
    if (key.scan_code == scan_code) return &key;
  }
  return nullptr;
}

}  // namespace

void DrawMainScreen(Program& program) {
  StartListingScreen(program);
  DrawListHeader(program);
  UseColours(program, ColourRole::Normal);
  ListFiles(program, AttrAnyEntry);
  DrawCommandBar(program);
}

int WaitForCommandKey(Program& program) {
  auto& s = program.state;
  for (;;) {
    s.LastKey = static_cast<char>(program.console->ReadKeyCode());
    if (s.LastKey != 0) {
      s.LastKey = kUnusedKey;  // an ordinary key does nothing
      continue;
    }
    const int scan_code = program.console->ReadKeyCode();
    s.LastKey = static_cast<char>(scan_code);
    if (FunctionKeyOf(scan_code) != nullptr) return scan_code;
    s.LastKey = kUnusedKey;
  }
}

void RunCommandOf(Program& program, int scan_code) {
  if (const FunctionKey* key = FunctionKeyOf(scan_code)) key->command(program);
}

void ExitBrowser(Program& program) {
  // The cursor stands after the title on the bar's last row, so the line end scrolls the
  // bar up one row; the screen is left as it is.
  program.console->EndLine();
  const auto& s = program.state;
  ChangeDirOrStop(program.dos, s.StartDirWhole.empty() ? std::string_view(s.StartDir) : s.StartDirWhole);
  // The changes of F3 reach the disks before the program says it ended well.
  FlushAllOrStop(program.dos);
  program.console->Present();
  ExitProgram(0);
}

void RunBrowser(Program& program) {
  for (;;) {
    DrawMainScreen(program);
    RunCommandOf(program, WaitForCommandKey(program));
  }
}

}  // namespace morval
