#pragma once
// Golden screens: a screen compared with tests/golden/NAME.screen, which holds the
// characters (DumpCharacters) and, after a blank line, the attributes (DumpAttributes).
// With MORVAL_UPDATE_GOLDEN=1 in the environment the file is written anew instead.
#include <string>

#include "platform/console/console.h"

namespace morval::test {

std::string GoldenScreenText(const ScreenCells& cells);
// Adds a test failure naming the first row that differs.
void ExpectScreenMatchesGolden(const ScreenCells& cells, const std::string& name);

}  // namespace morval::test
