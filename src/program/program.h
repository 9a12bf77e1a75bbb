#pragma once
// Everything a routine of the program works on: the program state, the DOS layer, the
// text output in force and, in interactive mode, the console.
#include "platform/console/text_output.h"
#include "platform/dos/disk_services.h"
#include "program/program_state.h"
#include "report/json_report.h"

namespace morval {

class Console;

struct Program {
  ProgramState state;
  Dos dos;
  TextOutput* out = nullptr;     // console or standard output
  Console* console = nullptr;    // interactive mode only
  JsonReport* json = nullptr;    // --json: the report goes here, and `out` shows nothing
  bool find_enters_all = false;  // --all: the find enters directories of any attribute byte
  bool long_names = false;       // --long-names: patterns take long names, reports show them

  std::size_t PatternRoom() const { return long_names ? kLongPatternRoom : kShortPatternRoom; }
};

}  // namespace morval
