#include "support/tmux_session.h"

#include "support/shell.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace morval::test {
namespace {

constexpr std::chrono::milliseconds kPollInterval{20};

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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
  close(out[1]);
  std::string text;
  if (spawned == 0) {
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int wstatus = -1;
  if (spawned == 0) waitpid(pid, &wstatus, 0);
  if (status != nullptr) *status = spawned == 0 && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return text;
}

TmuxSession::TmuxSession(const std::vector<std::string>& argv, const TmuxOptions& options) {
  char templ[] = "/tmp/morval-tmux-XXXXXX";
  if (mkdtemp(templ) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = templ;
  socket_ = dir_ + "/socket";
  std::ofstream(dir_ + "/tmux.conf") << "set -g status off\n"
                                        "set -g remain-on-exit on\n"
                                        "set -s escape-time 0\n"
                                        "set -g history-limit 0\n"
                                        "set -g default-terminal "
                                     << options.term << "\n";
  // The inner shell leaves its process id, then becomes the program.
  std::string command;
  for (const auto& arg : argv) command += " " + ShellQuote(arg);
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
  for (const auto& [name, value] : options.env) env[name] = value;
  for (const auto& [name, value] : env) {
    args.push_back("-e");
    args.push_back(name + "=" + value);
  }
  args.push_back("sh -c " + ShellQuote(script));
  Tmux(args);
}

TmuxSession::~TmuxSession() {
  Tmux({"kill-server"}, false);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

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

void TmuxSession::SendText(const std::string& text) { Tmux({"send-keys", "-t", target_, "-l", text}); }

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

bool TmuxSession::WaitForText(const std::string& text, std::chrono::milliseconds wait) const {
  return PollUntil(wait, [&] { return Capture().find(text) != std::string::npos; });
}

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
  return {x + 1, y + 1};
}

int TmuxSession::ProgramPid() const {
  const std::string path = dir_ + "/pid";
  if (!PollUntil(kDefaultWait, [&] { return ReadWholeFile(path).find('\n') != std::string::npos; })) return -1;
  return std::stoi(ReadWholeFile(path));
}

std::string TmuxSession::TerminalSettings() const {
  const std::string tty = Tmux({"display-message", "-p", "-t", target_, "#{pane_tty}"});
  return RunProgram({"stty", "-a", "-F", tty.substr(0, tty.find('\n'))});
}

void TmuxSession::StartOutputLog() {
  Tmux({"pipe-pane", "-o", "-t", target_, "cat >> " + ShellQuote(dir_ + "/output.log")});
}

std::string TmuxSession::OutputLog() const { return ReadWholeFile(dir_ + "/output.log"); }

}  // namespace morval::test
