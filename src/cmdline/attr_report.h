#pragma once
// The report line of one attribute change in a modification run.
#include <cstdint>
#include <string_view>

namespace morval {

struct Program;

// The message that stands in column 17 after a failed change; empty for a status that
// has none.
std::string_view ChangeFailureMessage(std::int16_t status);

// Gives `target` (the match's name, with the pattern's directory part in front) the
// byte NewAttr, leaving the status in FindStatus, and writes the report line for the
// entry in Found: its name, then the new attribute's text or the failure's message from
// column 17, then a line end in both cases.
void SetAttrAndReport(Program& program, std::string_view target);

}  // namespace morval
