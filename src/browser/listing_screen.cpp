/*
 * Draws a directory listing in pages of two columns. Program state carries the work from call to
 * call: FileCount, the slot in ListColumn and ListRow, and the entry in Found. StartListingScreen
 * comes first, as it zeroes the count and homes the cursor; DrawListHeader then sets the first
 * slot, and ListFiles fills the slots from there. When a page is full, PageBreak waits for a key
 * and draws the header again, which also resets the slot.
 */
#include "browser/listing_screen.h"

#include <string>

#include "attributes/attr_text.h"
#include "browser/colours.h"
#include "platform/dos/cp437.h"
#include "program/program.h"
#include "report/json_report.h"
#include "platform/console/console.h"

namespace morval {
namespace {

constexpr std::string_view kHeaderText = "Current Disk Directory ; ";
constexpr std::string_view kLeftHeadings = "Filename         Attributes     ";
constexpr std::string_view kRightHeadings = "Filename         Attributes          ";
constexpr std::string_view kPagePrompt = "Press Any Key to Continue";
constexpr std::string_view kFilesText = " File(s) ";
constexpr std::string_view kFreeSpaceText = " Free space = ";

// The slots run down column 1 from row 4 to row 22, then down column 41: 38 a page.
constexpr int kFirstSlotRow = 4;
constexpr int kLastSlotRow = 22;
constexpr int kSlotColumnStep = 40;
constexpr int kLastSlotColumn = 41;
constexpr int kTotalsColumn = 40;
constexpr int kFreeSpaceWidth = 6;
constexpr std::size_t kShownDirMax = 65;

// Equality, not a mask test: an entry with byte 33 does not pass a filter of 32.
bool Passes(std::uint8_t attr, std::uint8_t filter) { return filter == AttrAnyEntry || attr == filter; }

// The prompt waits on rows 24 and 25; the next page then uses rows 1 to 24, and row 25
// stays blank until the command bar is drawn.
void PageBreak(Program& program) {
  Console& console = *program.console;
  console.SetWindow(1, kPromptTop, kScreenColumns, kScreenRows);
  console.SetBackground(0);
  console.PlaceCursor(1, 1);
  console.ClearWindow();
  UseColours(program, ColourRole::PagePrompt);
  console.Write(kPagePrompt);
  program.state.LastKey = static_cast<char>(console.ReadKeyCode());
  program.state.LastKey = kUnusedKey;  // the key only continues the listing
  // Cursor positions count from the window's corner, so this has to replace the prompt window
  // before the header is written.
  console.SetWindow(1, 1, kScreenColumns, kScreenRows - 1);
  console.PlaceCursor(1, 1);
  console.ClearWindow();
  DrawListHeader(program);
}

// After row 22 in column 1 comes column 41, row 4; after row 22 in column 41 the sum is 81, past
// the last column, and a new page begins.
void MoveToNextSlot(Program& program) {
  auto& s = program.state;
  if (++s.ListRow <= kLastSlotRow) return;
  s.ListColumn = static_cast<std::uint16_t>(s.ListColumn + kSlotColumnStep);
  s.ListRow = kFirstSlotRow;
  if (s.ListColumn > kLastSlotColumn) PageBreak(program);
}

void WriteEntry(Program& program) {
  auto& s = program.state;
  program.console->PlaceCursor(s.ListColumn, s.ListRow);
  program.console->Write(s.Found.name);
  WriteAttrText(program, s.Found.attr);
  // A page break does not reset this, so the totals cover all pages.
  ++s.FileCount;
}

void WriteTotals(Program& program) {
  auto& s = program.state;
  program.console->PlaceCursor(kTotalsColumn, 1);
  UseColours(program, ColourRole::Totals);
  program.console->Write(std::to_string(s.FileCount));
  program.console->Write(kFilesText);
  program.console->Write(kFreeSpaceText);
  s.ScratchNumber = program.dos.DiskFreeBytes(0);
  program.console->WriteField(s.ScratchNumber, kFreeSpaceWidth, 0);
}

}  // namespace

void StartListingScreen(Program& program) {
  Console& console = *program.console;
  console.SetFullScreenWindow();
  console.SetBackground(0);
  console.PlaceCursor(1, 1);
  program.state.FileCount = 0;
  console.ClearWindow();
}

void ShowCurrentDir(Program& program) {
  program.state.CurrentDir = program.dos.ReadCurrentDir(kShownDirMax);
  if (program.long_names) {
    // The same place in long names, in the room before the totals: a longer one keeps its
    // drive and its end ("A:...lder name"), the part that tells where one is.
    const std::size_t room = kTotalsColumn - kHeaderText.size() - 1;
    // The room is 40 - 25 - 1 = 14, columns 26 to 39. In code page 437 a character is one byte, so
    // size() counts columns. A longer text becomes its first 2 characters, 3 dots and its last 9.
    std::string shown = cp437::FromUtf8(LongDirectoryText(program.dos, program.dos.ReadCurrentDirWhole()), '?');
    if (shown.size() > room) shown = shown.substr(0, 2) + "..." + shown.substr(shown.size() - (room - 5));
    program.console->Write(shown);
    return;
  }
  program.console->Write(program.state.CurrentDir);
}

// Writes from the cursor, so the caller must have put it at the top left first.
void DrawListHeader(Program& program) {
  Console& console = *program.console;
  UseColours(program, ColourRole::Header);
  console.Write(kHeaderText);
  ShowCurrentDir(program);
  console.PlaceCursor(1, 2);
  UseColours(program, ColourRole::KeyLabel);
  console.Write(kLeftHeadings);
  console.PlaceCursor(kTotalsColumn, 2);
  UseColours(program, ColourRole::KeyLabel);
  console.Write(kRightHeadings);
  UseColours(program, ColourRole::Normal);
  program.state.ListColumn = 1;
  program.state.ListRow = kFirstSlotRow;
  console.PlaceCursor(1, kFirstSlotRow);
}

void ListFiles(Program& program, std::uint8_t filter) {
  auto& s = program.state;
  Dos& dos = program.dos;
  bool first_shown = true;
  dos.FindFirstEntry(s.Wildcard, AttrAnyEntry, s.Found);
  while (dos.FindStatus == 0) {
    if (Passes(s.Found.attr, filter)) {
      // Moving before an entry, not after it, keeps a listing of exactly 38 entries free of a page
      // prompt: only the 39th brings one up.
      if (!first_shown) MoveToNextSlot(program);
      first_shown = false;
      WriteEntry(program);
    }
    dos.FindNextEntry(s.Found);
  }
  WriteTotals(program);
}

}  // namespace morval
