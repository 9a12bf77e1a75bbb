#include "attributes/attr_text.h"

#include <algorithm>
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
constexpr std::string_view kBlanks = "                ";  // the most a name is padded by

// Every byte's text at its own place: a run asks once for each line it writes.
constexpr std::array<std::string_view, 256> kTextOfByte = [] {
  std::array<std::string_view, 256> texts{};
  for (const auto& entry : kAttrTexts) texts[entry.value] = entry.text;
  return texts;
}();

}  // namespace

std::string_view AttrDescription(std::uint8_t attr) { return kTextOfByte[attr]; }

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

namespace {

// How many blanks bring a name of `name_length` characters to column 17; PadCounter
// counts them as the loop of the listing does.
std::size_t PadTo17(Program& program, std::size_t name_length) {
  auto& s = program.state;
  // A long name as wide as the column or wider keeps one blank before the text.
  if (program.long_names && name_length >= kAttrColumn - 1) return 1;
  std::size_t blanks = 0;
  for (s.PadCounter = static_cast<std::uint8_t>(name_length); s.PadCounter < kAttrColumn - 1; ++s.PadCounter) ++blanks;
  return blanks;
}

}  // namespace

void WritePadToColumn17(Program& program, std::size_t name_length) {
  program.out->Write(kBlanks.substr(0, PadTo17(program, name_length)));
}

void WriteNameLine(Program& program, std::string_view name, std::string_view text) {
  const std::size_t blanks = PadTo17(program, name.size());
  const auto printable = [](char c) { return c >= ' ' && c <= '~'; };
  char* at = std::all_of(name.begin(), name.end(), printable)
                 ? program.out->Reserve(name.size() + blanks + text.size())
                 : nullptr;
  if (at != nullptr) {  // nearly every name: the line is made where the output keeps it
    at = std::copy(name.begin(), name.end(), at);
    at = std::fill_n(at, blanks, ' ');
    std::copy(text.begin(), text.end(), at);
  } else {
    program.out->Write(name);
    program.out->Write(kBlanks.substr(0, blanks));
    program.out->Write(text);
  }
  program.out->EndLine();
}

void WriteAttrColumn(Program& program) {
  WritePadToColumn17(program, ShownName(program, program.state.Found).size());
  program.out->Write(AttrDescription(program.state.NewAttr));
  program.out->EndLine();
}

}  // namespace morval
