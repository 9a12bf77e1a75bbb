// F5: a new pattern for the listing. It works in the title line's colours, which the key
// loop leaves in force.
#include <string_view>

#include "browser/commands.h"
#include "program/program.h"
#include "platform/console/console.h"

namespace morval {
namespace {

constexpr std::string_view kExplanation =
    "    Wildcards determine which files are to be listed.   *.* displays all files";
constexpr std::string_view kCurrent = "Current Wildcard is : ";
constexpr std::string_view kQuestion = "Enter new Wildcard  : ";
constexpr std::string_view kAllFiles = "*.*";

}  // namespace

void WildcardCommand(Program& program) {
  auto& s = program.state;
  Console& console = *program.console;
  console.ClearWindow();
  console.WriteLine(kExplanation);
  console.Write(kCurrent);
  console.WriteLine(s.Wildcard);
  console.Write(kQuestion);
  // Taken as typed: no check and no case change.
  s.Wildcard = console.ReadTextLine(program.PatternRoom());
  if (s.Wildcard.empty()) s.Wildcard = kAllFiles;
}

}  // namespace morval
