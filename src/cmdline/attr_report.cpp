#include "cmdline/attr_report.h"

#include <algorithm>

#include "attributes/attr_text.h"
#include "attributes/status_messages.h"
#include "platform/dos/failure_report.h"
#include "platform/dos/program_exit.h"
#include "platform/dos/volume.h"
#include "program/io_check.h"
#include "program/program.h"
#include "report/json_report.h"

namespace morval {
std::string_view ChangeFailureMessage(std::int16_t status) { return StatusMessage(status); }

// The name, then the new attribute's text or the failure's message from column 17, then
// a line end in both cases, so that whatever follows starts on a line of its own.
void ChangeRun::Write(const FindRecord& found, std::uint8_t after, const std::string& target, Status status) {
  WriteNameLine(program_, ShownName(program_, found),
                status.ok() ? AttrDescription(after) : ChangeFailureMessage(status.code()));
  if (program_.json) program_.json->Change(json_directory_, found, after, status);
  if (!status.ok()) ReportFailure(QualifiedName(program_.dos, target), status);
}

void ChangeRun::Change(const std::string& target) {
  auto& s = program_.state;
  Dos& dos = program_.dos;
  BeginFor(s.Found);
  dos.ChangeFoundAttr(s.Found, s.NewAttr);
  const Status status = Status::FromCode(dos.FindStatus);
  if (status == kHeld) {
    Hold(s.Found, s.NewAttr, target);
    dos.FindStatus = 0;
    return;
  }
  // A held change's failure, settled on the way, ends the run: this one was not made.
  if (!failure_.ok()) return;
  Write(s.Found, s.NewAttr, target, status);
  if (!status.ok()) failure_ = status;
}

// The statuses of a sector's held changes, right after the sector was written: their
// lines go out together. Past the first failure the changes were not made.
Status ChangeRun::Settle(std::span<const Status> statuses) {
  const std::size_t settled = std::min(statuses.size(), held_count_);
  for (std::size_t i = 0; i < settled; ++i) {
    Write(held_[i].found, held_[i].after, held_[i].target, statuses[i]);
    if (!statuses[i].ok()) {
      failure_ = statuses[i];
      break;
    }
  }
  // Past a failure nothing held was made; otherwise the ones after the sector wait on.
  const std::size_t kept = failure_.ok() ? held_count_ - settled : 0;
  std::rotate(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(held_count_ - kept),
              held_.begin() + static_cast<std::ptrdiff_t>(held_count_));
  held_count_ = kept;
  MORVAL_TRY_STATUS(ReportOut());
  return failure_;
}

// The reports live in slots that a run fills again and again: a held change costs no
// allocation once the first sector's are made.
void ChangeRun::Hold(const FindRecord& found, std::uint8_t after, const std::string& target) {
  if (held_count_ == held_.size()) held_.emplace_back();
  Report& report = held_[held_count_++];
  report.found = found;
  report.after = after;
  report.target.assign(target);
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
  program_.dos.BeginChanges(*record_, ChangeRunHooks{[this] { return ReportOut(); },
                                                     [this](std::span<const Status> s) { return Settle(s); }});
  cleanup_id_ = AddExitCleanup([this] {
    if (report_out_) (void)End();
  });
  // What the report holds so far goes out before the first change: an output that
  // cannot be written at all stops the run with nothing changed.
  (void)ReportOut();
}

Status ChangeRun::End() {
  if (!record_) return kOk;
  if (cleanup_id_ >= 0) RemoveExitCleanup(cleanup_id_);
  cleanup_id_ = -1;
  const Status before = failure_;
  const Status written = program_.dos.EndChanges(*record_);
  record_.reset();
  // A change that failed as its sector was written has been reported as that change's.
  if (!written.ok() && written == failure_ && before != failure_) return kOk;
  return written;
}

ChangeRun::~ChangeRun() { (void)End(); }

}  // namespace morval
