#pragma once
// The report of a modification run: a line for each change, its JSON record, and the
// failure on standard error.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_types.h"
#include "platform/dos/status.h"

namespace morval {

struct Program;

// The message that stands in column 17 after a failed change; empty for a status that
// has none.
std::string_view ChangeFailureMessage(std::int16_t status);

// The changes of one modification run, which the volume may hold and write a directory
// sector at a time. The report of a held change waits for its sector: once the sector
// is written, the lines of all its changes go out in one write. A report write that
// fails stops the program: the changes of the sector just written are then on the disk
// without their lines (one sector's at most); none after them is made. On a volume that
// writes each change when it is made, the report of the changes before it is out first.
// Ctrl-C (or any other way out) still writes what is held, and reports it.
class ChangeRun {
 public:
  // `json_directory`: the pattern's directory as a JSON record names it.
  ChangeRun(Program& program, std::string json_directory)
      : program_(program), json_directory_(std::move(json_directory)) {}
  ~ChangeRun();
  ChangeRun(const ChangeRun&) = delete;
  ChangeRun& operator=(const ChangeRun&) = delete;

  // Gives the entry in Found the byte NewAttr, where its search found it (`target`
  // names it on standard error). dos.FindStatus is then 0 for a change made or held,
  // else the failure that ends the run, whose report is out (or held behind the
  // reports of the held changes before it).
  void Change(const std::string& target);
  // Writes and reports what is held and ends the run: the status of a failure that was
  // not a change's own (a change's failure is reported as that change's; see failure()).
  Status End();
  // The first change that failed, kOk while none has.
  Status failure() const { return failure_; }

 private:
  struct Report {
    FindRecord found;
    std::uint8_t after;
    std::string target;
  };
  void BeginFor(const FindRecord& record);
  Status ReportOut();
  Status Settle(std::span<const Status> statuses);
  void Hold(const FindRecord& found, std::uint8_t after, const std::string& target);
  void Write(const FindRecord& found, std::uint8_t after, const std::string& target, Status status);

  Program& program_;
  std::string json_directory_;
  std::optional<FindRecord> record_;
  std::vector<Report> held_;    // the reports of the held changes, in their order, and spare slots
  std::size_t held_count_ = 0;  // of held_, the ones in use
  Status failure_;
  bool report_out_ = true;  // false while a report write is under way
  int cleanup_id_ = -1;
};

}  // namespace morval
