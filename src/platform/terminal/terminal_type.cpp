// term.h defines capability names as macros: it is kept to this file.
#include "platform/terminal/terminal_type.h"

#define NCURSES_NOMACROS  // keeps names such as clear() and erase() free
#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace morval::terminal {
namespace {

// The cup of nearly every terminal; formatted here without terminfo's interpreter.
constexpr const char* kAnsiCup = "\x1b[%i%p1%d;%p2%dH";

// terminfo's padding ("$<5>"): a delay for terminals of old, written as nothing here.
std::string WithoutPadding(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr && std::strspn(p + 2, "0123456789.*/") == static_cast<std::size_t>(end - p - 2)) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

}  // namespace

bool OpenTerminalType(std::string& reason) {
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
  if (StringCapability("cup") == nullptr) {
    CloseTerminalType();
    reason = std::string("TERM=") + term + " cannot place the cursor";
    return false;
  }
  return true;
}

void CloseTerminalType() {
  if (cur_term != nullptr) del_curterm(set_curterm(nullptr));
}

const char* StringCapability(const char* name) {
  const char* value = tigetstr(name);
  return value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

std::string StringCapabilityText(const char* name) {
  const char* value = StringCapability(name);
  return value == nullptr ? std::string() : WithoutPadding(value);
}

int NumberCapability(const char* name) {
  const int value = tigetnum(name);
  return value < 0 ? -1 : value;
}

bool FlagCapability(const char* name) { return tigetflag(name) > 0; }

std::string CursorAddress(int row, int column) {
  const char* cup = StringCapability("cup");
  if (cup == nullptr) return {};
  if (std::strcmp(cup, kAnsiCup) == 0) {
    char text[32];
    std::snprintf(text, sizeof text, "\x1b[%d;%dH", row + 1, column + 1);
    return text;
  }
  const char* moved = tiparm(cup, row, column);
  return moved == nullptr ? std::string() : WithoutPadding(moved);
}

}  // namespace morval::terminal
