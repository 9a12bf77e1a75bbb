#include "cmdline/attr_report.h"

#include <array>

#include "attributes/attr_text.h"
#include "frame/program.h"

namespace morval {
namespace {

struct FailureMessage {
  std::int16_t status;
  std::string_view text;
};

constexpr std::array<FailureMessage, 4> kFailureMessages = {{
    {2, "File not found..."},
    {3, "Path not found..."},
    {5, "Access denied ..."},
    {18, "No Matches found..."},
}};

}  // namespace

std::string_view ChangeFailureMessage(std::int16_t status) {
  for (const auto& m : kFailureMessages) {
    if (m.status == status) return m.text;
  }
  return {};
}

void SetAttrAndReport(Program& program, std::string_view target) {
  auto& s = program.state;
  // The report of the change before must have reached its file: a write that fails
  // stops the run before it changes anything more.
  program.out->Flush();
  program.dos.SetFileAttr(target, s.NewAttr);
  program.out->Write(s.Found.name);
  if (program.dos.FindStatus == 0) {
    WriteAttrColumn(program);
    return;
  }
  WritePadToColumn17(program, s.Found.name.size());
  program.out->Write(ChangeFailureMessage(program.dos.FindStatus));
  // A failed change ends its line too, so whatever follows starts on a line of its own.
  program.out->EndLine();
}

}  // namespace morval
