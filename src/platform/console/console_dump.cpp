// Readable text forms of a screen, for golden files and checks of single rows.
#include <cstdio>

#include "platform/console/console.h"
#include "platform/dos/cp437.h"

namespace morval {
namespace {

std::string RowUtf8(const std::array<Cell, kScreenColumns>& row) {
  std::string out;
  // Characters past ASCII take several bytes, so a row's text can be longer than 80 bytes.
  for (const Cell& cell : row) cp437::AppendUtf8(out, cp437::ToUnicode(cell.ch));
  return out;
}

}  // namespace

std::string DumpCharacters(const ScreenCells& cells) {
  std::string out;
  for (const auto& row : cells) out += RowUtf8(row) + "|\n";
  return out;
}

std::string DumpAttributes(const ScreenCells& cells) {
  std::string out;
  for (const auto& row : cells) {
    for (const Cell& cell : row) {
      // Two digits and the terminating null.
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", cell.attr);
      out += hex;
    }
    out += '\n';
  }
  return out;
}

std::string RowText(const ScreenCells& cells, int row) {
  std::string text = RowUtf8(cells[row - 1]);
  // A space byte never occurs inside a multi-byte UTF-8 character, so a byte search is enough.
  // "AB" followed by blanks gives 1 and is cut from 2; an all-blank row finds nothing and becomes
  // empty.
  const auto end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

}  // namespace morval
