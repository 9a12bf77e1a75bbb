#pragma once
// Everything a routine of the program works on: the program state, the DOS layer, the
// text output in force and, in interactive mode, the console.
#include "frame/program_state.h"
#include "platform/dos/disk_services.h"
#include "platform/console/text_output.h"

namespace morval {

class Console;
class JsonReport;

struct Program {
  ProgramState state;
  Dos dos;
  TextOutput* out = nullptr;     // console or standard output
  Console* console = nullptr;    // interactive mode only
  JsonReport* json = nullptr;    // --json: the report goes here, and `out` shows nothing
  bool find_enters_all = false;  // --all: the find enters directories of any attribute byte
};

}  // namespace morval
