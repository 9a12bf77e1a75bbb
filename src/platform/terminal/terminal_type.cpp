// term.h defines capability names as macros: it is kept to this file.
#include "platform/terminal/terminal_type.h"

#define NCURSES_NOMACROS  // keeps names such as clear() and erase() free
#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>

namespace morval::terminal {

bool TerminalTypeUsable(std::string& reason) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    reason = "TERM is not set";
    return false;
  }
  int error = 0;
  if (setupterm(term, STDOUT_FILENO, &error) != OK) {
    reason = std::string("TERM=") + term + " is not a terminal type known here";
    return false;
  }
  const bool places_cursor = StringCapability("cup") != nullptr;
  del_curterm(set_curterm(nullptr));
  if (!places_cursor) {
    reason = std::string("TERM=") + term + " cannot place the cursor";
    return false;
  }
  return true;
}

const char* StringCapability(const char* name) {
  const char* value = tigetstr(name);
  return value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

}  // namespace morval::terminal
