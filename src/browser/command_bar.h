#pragma once
// The command bar in BarWindow (screen rows 23 to 25): two rows of function-key labels and
// the title line.
#include <string_view>

namespace morval {

struct Program;

inline constexpr int kBarTop = 23;
inline constexpr int kBarBottom = 25;

// Sets BarWindow as the window itself.
void SetBarWindow(Program& program);
// Leaves BarWindow as the window, TitleColours in force and the cursor after the title.
void DrawCommandBar(Program& program);
void DrawTitleLine(Program& program);

// 79 characters: an 80th would move the cursor past the window's edge and scroll it.
std::string_view TitleText();

}  // namespace morval
