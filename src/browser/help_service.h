#pragma once
// The help service of F7: a menu in the help window above the command bar, one page for
// each function key, and the way out through the distribution terms on F4.
#include "browser/help_pages.h"

namespace morval {

struct Program;

// Columns 1 to 80, rows 4 to 22; rows 1 to 3 keep the listing header meanwhile.
inline constexpr int kHelpWindowTop = 4;
inline constexpr int kHelpWindowBottom = 22;

// Clears the window in force, draws the command bar, then the menu in the help window.
void DrawHelpMenu(Program& program);
// Shows the page in the help window as the menu left it, then waits for a key.
void ShowHelpPage(Program& program, const HelpPage& page);
void DistributionTermsPage(Program& program);
// Reads one key whole: the second value of an extended key as well, so that a function
// key used to continue cannot reach the menu.
void WaitForAnyKey(Program& program);

}  // namespace morval
