#pragma once
// Small steps of driving the browser in tmux on damaged or changing disks, where the
// next screen may be one of several.
#include <initializer_list>

#include "support/tmux_session.h"

namespace morval::test {

// Polls the pane until it shows one of `texts`: the index of the first shown, -1 when
// the program ended first, -2 (and a test failure) when neither came.
int WaitForOneOf(const TmuxSession& tmux, std::initializer_list<const char*> texts);

// The pane's terminal after the program: line editing and echo on again.
void ExpectSaneTerminal(const TmuxSession& tmux);

}  // namespace morval::test
