/*
 * Builds shell command lines, runs them through popen and hands back what they printed. ReadPipe
 * does the running: RunTool adds standard error to the output and reports an exit code, while
 * RunShell discards standard error and yields output only on success. JsonCheckPython probes for
 * an interpreter with RunShell, and CheckJsonLines puts its choice into a line for RunTool.
 */
#include "support/shell.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace morval::test {
namespace {

// The standard output of `line` and how it ended, as pclose(3) tells it.
int ReadPipe(const std::string& line, std::string& out) {
  std::FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::array<char, 4096> buf;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0;) out.append(buf.data(), n);
  return ::pclose(pipe);
}

}  // namespace

std::string ShellQuote(const std::string& text) {
  // Nothing is special between single quotes except the quote itself, which is written as close,
  // escaped quote, reopen: it's becomes 'it'\''s'. Empty text still gives a word, ''.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

ToolRun RunTool(const std::string& command) {
  ToolRun run;
  const int status = ReadPipe("MTOOLS_SKIP_CHECK=1 " + command + " 2>&1", run.output);
  // -1 stands for a shell that could not be started or did not exit normally.
  run.exit_code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::optional<std::string> RunShell(const std::string& command) {
  std::string out;
  if (ReadPipe(command + " 2>/dev/null", out) != 0) return std::nullopt;
  return out;
}

const std::string& JsonCheckPython() {
  // Chosen once per process; a later change of the environment variable has no effect.
  static const std::string chosen = [] {
    std::vector<std::string> candidates;
    if (const char* own = std::getenv("MORVAL_TEST_PYTHON"); own != nullptr && *own != '\0') candidates.push_back(own);
    candidates.push_back("/usr/bin/python3");
    candidates.push_back("python3");
    for (const std::string& python : candidates) {
      const std::string word = ShellQuote(python);
      // The probe prints nothing when it succeeds, so this tests whether a result exists, not
      // whether its text is empty.
      if (RunShell(word + " -c 'import json, jsonschema' </dev/null")) return word;
    }
    return ShellQuote("/usr/bin/python3");
  }();
  return chosen;
}

ToolRun CheckJsonLines(const std::string& path, const std::vector<std::string>& drop) {
  const std::string source = MORVAL_SOURCE_DIR;
  std::string check = JsonCheckPython() + " " + ShellQuote(source + "/tests/support/check_json_lines.py") + " " +
                      ShellQuote(source + "/docs/morval-json.schema.json");
  for (const std::string& key : drop) check += " --drop " + ShellQuote(key);
  return RunTool(check + " <" + ShellQuote(path));
}

}  // namespace morval::test
