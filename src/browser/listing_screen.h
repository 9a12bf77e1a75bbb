#pragma once
// The browser's main screen: the header with the current directory, two columns of up to
// 19 entries with their attribute texts, page by page, and the totals line.
#include <cstdint>

namespace morval {

struct Program;

// The window of the prompts that wait below a screen: rows 24 and 25.
inline constexpr int kPromptTop = 24;

// Full-screen window on a black background, cursor at the top left, FileCount 0, screen
// cleared: how every listing screen begins.
void StartListingScreen(Program& program);
// CurrentDir becomes the current directory (cut to 65 characters for showing) and is
// written at the cursor.
void ShowCurrentDir(Program& program);
// Rows 1 and 2; leaves ColourRole::Normal in force and the slot at column 1, row 4.
void DrawListHeader(Program& program);
// Lists the entries of Wildcard that pass `filter` (AttrAnyEntry: all; any other value:
// those whose attribute byte equals it), then writes the totals.
void ListFiles(Program& program, std::uint8_t filter);

}  // namespace morval
