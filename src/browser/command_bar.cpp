/*
 * Paints the bar at the bottom of the screen: two rows of key labels, then the title line. Cursor
 * rows count from the top of the current window, so the bar's window has to be set before the
 * labels or the title are drawn; DrawCommandBar sets and clears it first. Label positions and the
 * title's width are checked while compiling, so a changed text that breaks the layout stops the
 * build.
 */
#include "browser/command_bar.h"

#include <array>

#include "browser/colours.h"
#include "program/program.h"
#include "platform/console/console.h"
#include "version.h"

namespace morval {
namespace {

struct KeyLabel {
  std::string_view label;
  std::string_view text;
};

// Each text is as wide as the gap to the next label, so the labels stand at columns 5, 27,
// 44 and 65 of both rows.
constexpr std::array<KeyLabel, 4> kUpperRow = {{
    {"F1:", " Change Directory  "},
    {"F2:", " Change disk  "},
    {"F3:", " Change Attribute "},
    {"F4:", " Exit"},
}};
constexpr std::array<KeyLabel, 4> kLowerRow = {{
    {"F5:", " Wildcard Select   "},
    {"F6:", " Disk Info    "},
    {"F7:", " Help & Info      "},
    {"F8:", " Filefind"},
}};
constexpr int kLabelColumn = 5;

// Adds up the widths from column 5: "F1:" and its text take 3 + 19 = 22 columns, so F2 must stand
// at 27. The width of the last text goes unchecked, as no label follows it.
constexpr bool LabelsStandAt(const std::array<KeyLabel, 4>& row, std::array<int, 4> columns) {
  int column = kLabelColumn;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (column != columns[i]) return false;
    column += static_cast<int>(row[i].label.size() + row[i].text.size());
  }
  return true;
}
static_assert(LabelsStandAt(kUpperRow, {5, 27, 44, 65}) && LabelsStandAt(kLowerRow, {5, 27, 44, 65}));

constexpr std::string_view kTitle =
    " MORVAL 5.03 -- DOS directory & attribute utility -- (c) The MORVAL developers ";
static_assert(kTitle.size() == 79, "the title fills the row but its last column");
static_assert(kTitle.front() == ' ' && kTitle.back() == ' ');
static_assert(kTitle.find("MORVAL") != std::string_view::npos);
static_assert(kTitle.find(std::string_view(kDisplayVersion)) != std::string_view::npos,
              "the title names the program's version");

void DrawLabelRow(Program& program, const std::array<KeyLabel, 4>& row, int bar_row) {
  program.console->PlaceCursor(kLabelColumn, bar_row);
  for (const KeyLabel& key : row) {
    UseColours(program, ColourRole::KeyLabel);
    program.console->Write(key.label);
    UseColours(program, ColourRole::Bar);
    program.console->Write(key.text);
  }
}

}  // namespace

std::string_view TitleText() { return kTitle; }

void SetBarWindow(Program& program) { program.console->SetWindow(1, kBarTop, kScreenColumns, kBarBottom); }

void DrawCommandBar(Program& program) {
  SetBarWindow(program);
  UseColours(program, ColourRole::Bar);
  program.console->ClearWindow();
  DrawLabelRow(program, kUpperRow, 1);
  DrawLabelRow(program, kLowerRow, 2);
  DrawTitleLine(program);
}

void DrawTitleLine(Program& program) {
  program.console->PlaceCursor(1, 3);
  UseColours(program, ColourRole::Title);
  // Clearing starts at column 1 and so also covers column 80, which the 79-character title leaves
  // unwritten.
  program.console->ClearLineEnd();
  program.console->Write(kTitle);
}

}  // namespace morval
