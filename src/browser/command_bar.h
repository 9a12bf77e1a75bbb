#pragma once
// The command bar in the bar's window (screen rows kBarTop to kBarBottom): two rows of
// function-key labels and the title line.
#include <string_view>

#include "platform/console/console.h"

namespace morval {

struct Program;

inline constexpr int kBarTop = 23;
inline constexpr int kBarBottom = kScreenRows;

// Makes the bar's window the window.
void SetBarWindow(Program& program);
// Leaves the bar's window as the window, ColourRole::Title in force and the cursor after
// the title.
void DrawCommandBar(Program& program);
void DrawTitleLine(Program& program);

// 79 characters: an 80th would move the cursor past the window's edge and scroll it.
std::string_view TitleText();

}  // namespace morval
