#include "cmdline/attr_report.h"

#include "attributes/attr_text.h"
#include "attributes/status_messages.h"
#include "frame/program.h"

namespace morval {
std::string_view ChangeFailureMessage(std::int16_t status) { return StatusMessage(status); }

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
