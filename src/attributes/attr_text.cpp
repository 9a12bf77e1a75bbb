#include "attributes/attr_text.h"

#include <array>

#include "platform/dos/cp437.h"
#include "program/program.h"
#include "platform/console/console.h"

namespace morval {
namespace {

struct AttrText {
  std::uint8_t value;
  std::string_view text;
};

// Looked up by the whole byte, never bit by bit: a hidden directory (18) has no text.
constexpr std::array<AttrText, 17> kAttrTexts = {{
    {1, "Read-Only"},
    {2, "Hidden"},
    {3, "R/O & Hidden"},
    {4, "System"},
    {5, "Sys & R/O"},
    {6, "Sys & Hidden"},
    {7, "R/O,Sys, & Hidden"},
    {8, "<Label>"},
    {16, "<Dir>"},
    {32, "Attr"},
    {33, "R/O & Attr"},
    {34, "Hidden & Attr"},
    {35, "R/O,Hidden,& Attr"},
    {36, "System & Attr"},
    {37, "Sys,R/O, & Attr"},
    {38, "Sys,Hidden,& Attr"},
    {39, "R/O,Sys,Hidden,& Attr"},
}};

constexpr int kAttrTextOffset = 15;  // the text stands 15 columns right of the name
constexpr std::size_t kAttrColumn = 17;

}  // namespace

std::string_view AttrDescription(std::uint8_t attr) {
  for (const auto& entry : kAttrTexts) {
    if (entry.value == attr) return entry.text;
  }
  return {};
}

void WriteAttrText(Program& program, std::uint8_t attr) {
  auto& s = program.state;
  program.console->PlaceCursor(s.ListColumn + kAttrTextOffset, s.ListRow);
  program.console->Write(AttrDescription(attr));
  program.console->EndLine();
}

std::string ShownName(const Program& program, const FindRecord& found) {
  if (!program.long_names || !found.long_name) return found.name.str();
  return cp437::FromUtf8(found.long_name->utf8, '?');
}

void WritePadToColumn17(Program& program, std::size_t name_length) {
  auto& s = program.state;
  // A long name as wide as the column or wider keeps one blank before the text.
  if (program.long_names && name_length >= kAttrColumn - 1) {
    program.out->Write(" ");
    return;
  }
  // The blanks go out in one write: a run of changes pads every line.
  constexpr std::string_view kBlanks = "                ";
  static_assert(kBlanks.size() >= kAttrColumn - 1);
  s.PadCounter = static_cast<std::uint8_t>(name_length);
  if (s.PadCounter >= kAttrColumn - 1) return;
  program.out->Write(kBlanks.substr(0, kAttrColumn - 1 - s.PadCounter));
  s.PadCounter = kAttrColumn - 1;
}

void WriteAttrColumn(Program& program) {
  WritePadToColumn17(program, ShownName(program, program.state.Found).size());
  program.out->Write(AttrDescription(program.state.NewAttr));
  program.out->EndLine();
}

}  // namespace morval
