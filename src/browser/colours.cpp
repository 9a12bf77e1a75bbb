#include "browser/colours.h"

#include <array>

#include "program/program.h"
#include "platform/console/console.h"

namespace morval {
namespace {

constexpr int kKeepBackground = -1;  // roles that set the foreground only

struct Pair {
  int foreground;
  int background;
};

struct RoleColours {
  ColourRole role;
  Pair mono;
  Pair colour;
};

// Values are the PC text colours; 15 as a background shows as light grey, and 128 added
// to a foreground makes it blink.
constexpr std::array<RoleColours, 10> kRoles = {{
    {ColourRole::Normal, {15, 0}, {15, 0}},
    {ColourRole::KeyLabel, {0, 15}, {0, 15}},
    {ColourRole::Bar, {15, 0}, {15, 1}},
    {ColourRole::Title, {0, 15}, {14, 1}},
    {ColourRole::Header, {15, 0}, {11, 0}},
    {ColourRole::DirPrompt, {0, 15}, {14, 6}},
    {ColourRole::DiskPrompt, {0, 15}, {14, 2}},
    {ColourRole::AttrPrompt, {0, 15}, {14, 4}},
    {ColourRole::PagePrompt, {143, kKeepBackground}, {137, kKeepBackground}},
    {ColourRole::Totals, {15, kKeepBackground}, {14, kKeepBackground}},
}};

const RoleColours& ColoursOf(ColourRole role) {
  for (const auto& entry : kRoles) {
    if (entry.role == role) return entry;
  }
  return kRoles.front();
}

}  // namespace

void UseColours(Program& program, ColourRole role) {
  const RoleColours& entry = ColoursOf(role);
  const Pair& pair = program.state.MonoMode ? entry.mono : entry.colour;
  program.console->SetForeground(pair.foreground);
  if (pair.background != kKeepBackground) program.console->SetBackground(pair.background);
}

}  // namespace morval
