#pragma once
// The texts by which attribute bytes are shown, and the two writers of the listings.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos_types.h"

namespace morval {

struct Program;

// The text of a whole attribute byte; empty for the bytes that have none (0, 18, 48, ...).
std::string_view AttrDescription(std::uint8_t attr);

// Interactive listing: the text at column ListColumn + 15 of row ListRow, then a line end.
void WriteAttrText(Program& program, std::uint8_t attr);
// Command-line listing: blanks after the name just written so the text starts in
// column 17, the text of NewAttr, then a line end.
void WriteAttrColumn(Program& program);
// The name a report line shows of `found`: its 8.3 name, or with long names its long
// name where it has one (code page 437, "?" for what that cannot show).
std::string ShownName(const Program& program, const FindRecord& found);
// The blanks that bring a name of `name_length` characters to column 17 (none past 15).
void WritePadToColumn17(Program& program, std::size_t name_length);
// A report line whole, in one write: `name`, the blanks of WritePadToColumn17, `text`,
// then a line end.
void WriteNameLine(Program& program, std::string_view name, std::string_view text);

}  // namespace morval
