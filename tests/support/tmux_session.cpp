/*
 * Runs a program in a private tmux server and lets a test type into it and read its screen. The
 * constructor writes a configuration file and starts nested shells in the pane; these leave the
 * program's process id and exit code as files in dir_, which ProgramPid and WaitForExit poll.
 * Input, captures and queries go through Tmux, which runs the tmux client with RunProgram on the
 * session's own socket. The destructor stops the server before it removes the folder.
 */
#include "support/tmux_session.h"

#include "support/shell.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdio>
#include <thread>

extern char** environ;

namespace morval::test {
namespace {

constexpr std::chrono::milliseconds kPollInterval{20};

// A file that cannot be opened reads as empty, which lets ProgramPid poll for one that is not
// there yet.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The condition is tested before the clock, so it gets at least one try even with a wait of zero,
// and one more after the last sleep.
template <typename Done>
bool PollUntil(std::chrono::milliseconds wait, Done done) {
  const auto end = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace

// Standard error is not captured and goes where the caller's goes. The status is -1 when the
// program could not be started or did not exit normally.
std::string RunProgram(const std::vector<std::string>& argv, int* status) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end before reading, or read would never see the end of the
  // output.
  close(out[1]);
  std::string text;
  if (spawned == 0) {
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int wstatus = -1;
  // Waiting comes after the pipe is drained; a child blocked on a full pipe would otherwise never
  // end.
  if (spawned == 0) waitpid(pid, &wstatus, 0);
  if (status != nullptr) *status = spawned == 0 && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return text;
}

// The outer shell traps INT with a command instead of ignoring it, because an ignored signal would
// stay ignored in the program, while a trapped one returns to its default there.
TmuxSession::TmuxSession(const std::vector<std::string>& argv, const TmuxOptions& options) {
  char templ[] = "/tmp/morval-tmux-XXXXXX";
  if (mkdtemp(templ) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = templ;
  socket_ = dir_ + "/socket";
  // The stream is a temporary, so the file is closed and complete before tmux is started with it.
  std::ofstream(dir_ + "/tmux.conf") << "set -g status off\n"
                                        "set -g remain-on-exit on\n"
                                        "set -s escape-time 0\n"
                                        "set -g history-limit 0\n"
                                        "set -g default-terminal "
                                     << options.term << "\n";
  // The inner shell leaves its process id, then becomes the program.
  std::string command;
  for (const auto& arg : argv) command += " " + ShellQuote(arg);
  // exec keeps the process id, so the number written by echo $$ is the program's own. The quoting
  // is nested: each shell strips one layer, and $$ reaches the inner shell unexpanded.
  const std::string run = "sh -c " + ShellQuote("echo $$ > " + ShellQuote(dir_ + "/pid") + "; exec" + command);
  // The outer shell outlives a Ctrl-C that ends the program, to write its exit code, and
  // then keeps the terminal open without writing to it, so that the screen the program
  // left and the terminal's settings can still be read.
  const std::string script = "trap true INT; " + run + "; echo $? > " + ShellQuote(dir_ + "/exit.tmp") + "; mv " +
                             ShellQuote(dir_ + "/exit.tmp") + " " + ShellQuote(dir_ + "/exit") +
                             "; exec sleep 100000";
  std::vector<std::string> args = {"-f", dir_ + "/tmux.conf", "new-session", "-d", "-s", target_,
                                   "-x", std::to_string(options.width), "-y", std::to_string(options.height)};
  std::map<std::string, std::string> env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
  // The caller's variables come after the defaults and replace LANG or LC_ALL if they name them.
  for (const auto& [name, value] : options.env) env[name] = value;
  for (const auto& [name, value] : env) {
    args.push_back("-e");
    args.push_back(name + "=" + value);
  }
  args.push_back("sh -c " + ShellQuote(script));
  Tmux(args);
}

TmuxSession::~TmuxSession() {
  // Unchecked, since a server that is already gone is no test failure.
  Tmux({"kill-server"}, false);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

// A failed command is recorded as a non-fatal test failure and its output is still returned, so
// callers must cope with empty text.
std::string TmuxSession::Tmux(const std::vector<std::string>& args, bool check) const {
  std::vector<std::string> argv = {"tmux", "-u", "-S", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  int status = 0;
  std::string out = RunProgram(argv, &status);
  if (check && status != 0) ADD_FAILURE() << "tmux " << args.front() << " failed with status " << status;
  return out;
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", target_};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

// With -l the text is not looked up as key names: "Enter" types five letters.
void TmuxSession::SendText(const std::string& text) { Tmux({"send-keys", "-t", target_, "-l", text}); }

void TmuxSession::SendBytes(const std::string& bytes) {
  std::vector<std::string> args = {"send-keys", "-t", target_, "-H"};
  // Unsigned, so that byte E4 prints as e4 and not as a sign-extended value too long for the
  // buffer.
  for (unsigned char b : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    args.emplace_back(hex);
  }
  Tmux(args);
}

namespace {

// The SGR codes that set or clear one attribute.
struct SgrFlag {
  int code;
  bool TmuxSession::TerminalCell::*flag;
  bool on;
};
constexpr SgrFlag kSgrFlags[] = {
    {1, &TmuxSession::TerminalCell::bold, true},       {22, &TmuxSession::TerminalCell::bold, false},
    {4, &TmuxSession::TerminalCell::underline, true},  {24, &TmuxSession::TerminalCell::underline, false},
    {5, &TmuxSession::TerminalCell::blink, true},      {25, &TmuxSession::TerminalCell::blink, false},
    {7, &TmuxSession::TerminalCell::reverse, true},    {27, &TmuxSession::TerminalCell::reverse, false},
    {8, &TmuxSession::TerminalCell::hidden, true},     {28, &TmuxSession::TerminalCell::hidden, false},
};

// A colour code: its first number, the colour it gives first, and which colour it sets.
struct SgrColour {
  int first, last, colour;
  bool foreground;
};
constexpr SgrColour kSgrColours[] = {
    {30, 37, 0, true}, {90, 97, 8, true}, {40, 47, 0, false}, {100, 107, 8, false},
    {39, 39, -1, true}, {49, 49, -1, false},
};

// One SGR sequence's parameters applied to the cell's attributes (tmux writes them
// relative to the cell before, across rows too).
void ApplySgr(const std::vector<int>& params, TmuxSession::TerminalCell& at) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int p = params[i];
    // Code 0 resets everything, the character too; CaptureCells fills that in for each cell.
    if (p == 0) at = TmuxSession::TerminalCell{};
    for (const SgrFlag& f : kSgrFlags) {
      if (f.code == p) at.*f.flag = f.on;
    }
    for (const SgrColour& c : kSgrColours) {
      // Code 93 falls in the range 90 to 97 and gives 8 + 93 - 90 = 11; 39 and 49 give -1, the
      // default.
      if (p >= c.first && p <= c.last) (c.foreground ? at.foreground : at.background) = c.colour < 0 ? -1 : c.colour + p - c.first;
    }
    if ((p == 38 || p == 48) && i + 2 < params.size() && params[i + 1] == 5) {  // 256 colours
      (p == 38 ? at.foreground : at.background) = params[i + 2];
      // Skips the two numbers just used. Otherwise 38;5;1 would also switch on blink and bold.
      i += 2;
    }
  }
}

}  // namespace

std::vector<std::vector<TmuxSession::TerminalCell>> TmuxSession::CaptureCells() const {
  // -N keeps the blanks at the end of a row, so they come back as cells with their colours.
  const std::string text = Tmux({"capture-pane", "-p", "-e", "-N", "-t", target_});
  std::vector<std::vector<TerminalCell>> rows(1);
  TerminalCell attrs;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E)) ++end;
      // Only sequences ending in m carry attributes; others are skipped whole.
      if (end < text.size() && text[end] == 'm') {
        std::vector<int> params;
        std::string number;
        for (std::size_t k = i + 2; k <= end; ++k) {
          if (text[k] == ';' || text[k] == 'm') {
            // An empty parameter counts as 0, so a bare ESC[m is a reset. The loop includes the
            // final m, which closes the last number.
            params.push_back(number.empty() ? 0 : std::stoi(number));
            number.clear();
          } else {
            number += text[k];
          }
        }
        ApplySgr(params, attrs);
      }
      i = end + 1;
      continue;
    }
    if (c == '\n') {
      rows.emplace_back();
      ++i;
      continue;
    }
    const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // Keeps the payload bits of the UTF-8 lead byte; each following byte adds six. E2 94 80 starts
    // as 2, becomes 0x94, then 0x2500.
    char32_t ch = length == 1 ? c : c & (0xFF >> (length + 1));
    for (int k = 1; k < length && i + k < text.size(); ++k) ch = (ch << 6) | (text[i + k] & 0x3F);
    TerminalCell cell = attrs;
    cell.ch = ch;
    rows.back().push_back(cell);
    i += static_cast<std::size_t>(length);
  }
  // The newline after the last row has opened one row too many.
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

std::string TmuxSession::Capture(bool with_colours) const {
  std::vector<std::string> args = {"capture-pane", "-p", "-t", target_};
  if (with_colours) args.push_back("-e");
  return Tmux(args);
}

std::vector<std::string> TmuxSession::CaptureRows() const {
  std::vector<std::string> rows;
  std::istringstream in(Capture());
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

// The rows are joined by line ends, so a text that runs over from one row to the next is not
// found.
bool TmuxSession::WaitForText(const std::string& text, std::chrono::milliseconds wait) const {
  return PollUntil(wait, [&] { return Capture().find(text) != std::string::npos; });
}

// The file gets this name by a rename once it is written, so when it exists it already holds the
// exit code.
bool TmuxSession::Exited() const { return std::filesystem::exists(dir_ + "/exit"); }

std::optional<int> TmuxSession::WaitForExit(std::chrono::milliseconds wait) const {
  if (!PollUntil(wait, [&] { return Exited(); })) return std::nullopt;
  return std::stoi(ReadWholeFile(dir_ + "/exit"));
}

void TmuxSession::Resize(int width, int height) {
  Tmux({"resize-window", "-t", target_, "-x", std::to_string(width), "-y", std::to_string(height)});
}

std::pair<int, int> TmuxSession::CursorPosition() const {
  const std::string xy = Tmux({"display-message", "-p", "-t", target_, "#{cursor_x} #{cursor_y}"});
  std::istringstream in(xy);
  int x = -1, y = -1;
  in >> x >> y;
  // tmux counts from 0. When it prints nothing the result is {0, 0}, which is no valid position.
  return {x + 1, y + 1};
}

int TmuxSession::ProgramPid() const {
  const std::string path = dir_ + "/pid";
  // The shell creates the file before echo writes to it, so the newline, not the file's existence,
  // shows that the number is complete.
  if (!PollUntil(kDefaultWait, [&] { return ReadWholeFile(path).find('\n') != std::string::npos; })) return -1;
  return std::stoi(ReadWholeFile(path));
}

std::string TmuxSession::TerminalSettings() const {
  const std::string tty = Tmux({"display-message", "-p", "-t", target_, "#{pane_tty}"});
  // stty runs outside the pane and opens the terminal by name, so the captured screen is not
  // disturbed.
  return RunProgram({"stty", "-a", "-F", tty.substr(0, tty.find('\n'))});
}

// Call it once per session: with -o, a second call closes the open pipe instead of starting
// another.
void TmuxSession::StartOutputLog() {
  Tmux({"pipe-pane", "-o", "-t", target_, "cat >> " + ShellQuote(dir_ + "/output.log")});
}

// A separate cat writes the log, so output may arrive here a little after it shows on the screen.
std::string TmuxSession::OutputLog() const { return ReadWholeFile(dir_ + "/output.log"); }

}  // namespace morval::test
