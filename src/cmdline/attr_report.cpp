#include "cmdline/attr_report.h"

#include "attributes/attr_text.h"
#include "attributes/status_messages.h"
#include "report/json_report.h"
#include "program/program.h"
#include "platform/dos/program_exit.h"

namespace morval {
std::string_view ChangeFailureMessage(std::int16_t status) { return StatusMessage(status); }

void ChangeFoundAndReport(Program& program) {
  auto& s = program.state;
  program.dos.ChangeFoundAttr(s.Found, s.NewAttr);
  const std::string shown = ShownName(program, s.Found);
  program.out->Write(shown);
  if (program.dos.FindStatus == 0) {
    WriteAttrColumn(program);
    return;
  }
  WritePadToColumn17(program, shown.size());
  program.out->Write(ChangeFailureMessage(program.dos.FindStatus));
  // A failed change ends its line too, so whatever follows starts on a line of its own.
  program.out->EndLine();
}

// A failed write of the report stops the program inside Flush, leaving report_out_
// false: the exit cleanup then writes nothing.
Status ChangeRun::ReportOut() {
  report_out_ = false;
  program_.out->Flush();
  if (program_.json) program_.json->Flush();  // a JSON run's report is there instead
  report_out_ = true;
  return kOk;
}

void ChangeRun::BeginFor(const FindRecord& record) {
  if (record_) return;
  record_ = record;
  program_.dos.BeginChanges(*record_, [this] { return ReportOut(); });
  cleanup_id_ = AddExitCleanup([this] {
    if (report_out_) (void)End();
  });
}

Status ChangeRun::End() {
  if (!record_) return kOk;
  if (cleanup_id_ >= 0) RemoveExitCleanup(cleanup_id_);
  cleanup_id_ = -1;
  const Status written = program_.dos.EndChanges(*record_);
  record_.reset();
  return written;
}

ChangeRun::~ChangeRun() { (void)End(); }

}  // namespace morval
