/*
 * Polls a tmux pane for expected texts and checks the terminal settings a program leaves behind.
 */
#include "support/browser_steps.h"

#include <thread>

#include <gtest/gtest.h>

namespace morval::test {

int WaitForOneOf(const TmuxSession& tmux, std::initializer_list<const char*> texts) {
  const auto end = std::chrono::steady_clock::now() + TmuxSession::kDefaultWait;
  while (std::chrono::steady_clock::now() < end) {
    const std::string screen = tmux.Capture();
    int i = 0;
    for (const char* text : texts) {
      if (screen.find(text) != std::string::npos) return i;
      ++i;
    }
    // Asked only after the screen was searched, so a text still shown by an ended program counts.
    if (tmux.Exited()) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "the browser shows none of the texts it should:\n" << tmux.Capture();
  return -2;
}

void ExpectSaneTerminal(const TmuxSession& tmux) {
  const std::string stty = tmux.TerminalSettings();
  EXPECT_NE(stty.find("icanon"), std::string::npos) << stty;
  // The check above also matches inside "-icanon", so this one is needed to rule that out.
  EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
}

}  // namespace morval::test
