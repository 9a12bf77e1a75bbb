#pragma once
// The report line of one attribute change in a modification run.
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/dos/dos_types.h"
#include "platform/dos/status.h"

namespace morval {

struct Program;

// The message that stands in column 17 after a failed change; empty for a status that
// has none.
std::string_view ChangeFailureMessage(std::int16_t status);

// Gives the entry in Found, where its search found it, the byte NewAttr, leaving the
// status in FindStatus, and writes the report line: its name, then the new attribute's
// text or the failure's message from column 17, then a line end in both cases.
void ChangeFoundAndReport(Program& program);

// The changes of one modification run, held by the volume and written a directory
// sector at a time, each sector only after the report of its changes has reached its
// file: a report write that fails stops the run with nothing unreported on the disk.
// Ctrl-C (or any other way out) still writes what is held once its report is out.
class ChangeRun {
 public:
  explicit ChangeRun(Program& program) : program_(program) {}
  ~ChangeRun();
  ChangeRun(const ChangeRun&) = delete;
  ChangeRun& operator=(const ChangeRun&) = delete;

  // Begun on the volume of the search whose match is in Found, before its first change.
  void BeginFor(const FindRecord& record);
  // Writes what is held and ends the run: its status.
  Status End();

 private:
  Status ReportOut();

  Program& program_;
  std::optional<FindRecord> record_;
  bool report_out_ = true;  // false while a report write is under way
  int cleanup_id_ = -1;
};

}  // namespace morval
