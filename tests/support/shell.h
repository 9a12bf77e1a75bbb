#pragma once
// Shell command lines for the tests that use other programs as oracles (mtools,
// dosfstools, getfattr, tmux): one quoting rule and two ways to run a line.
#include <optional>
#include <string>
#include <vector>

namespace morval::test {

// `text` as one shell word, whatever it holds.
std::string ShellQuote(const std::string& text);

struct ToolRun {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

// Runs a shell command line; mtools is told not to fuss over odd geometries.
ToolRun RunTool(const std::string& command);

// Runs a shell command line; its standard output, or nullopt when it failed.
std::optional<std::string> RunShell(const std::string& command);

// The Python that checks JSON output, as one shell word: the first of $MORVAL_TEST_PYTHON,
// Debian's /usr/bin/python3 and the python3 on PATH that imports jsonschema (a pyenv or
// virtualenv python3 first on PATH often lacks it); /usr/bin/python3 when none does, so
// that the check fails saying which module is missing.
const std::string& JsonCheckPython();

// The --json report in the file `path` checked by tests/support/check_json_lines.py: every
// line parsed by Python's json module and valid against docs/morval-json.schema.json, the
// summary last and only there. Exit code 0 when it holds; the output is then the objects
// as Python prints them, one a line, without the `drop` fields.
ToolRun CheckJsonLines(const std::string& path, const std::vector<std::string>& drop = {});

}  // namespace morval::test
