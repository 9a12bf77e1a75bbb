// term.h defines capability names as macros: it is kept to this file. terminfo's library
// (ncurses' libtinfo) is loaded when the browser first opens the terminal: a command-line
// run never maps it.
#include "platform/terminal/terminal_type.h"

#define NCURSES_NOMACROS  // keeps names such as clear() and erase() free
#include <curses.h>
#include <dlfcn.h>
#include <term.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos/library_call.h"

namespace morval::terminal {
namespace {

// The calls made of terminfo's library, each of its own type.
struct Libtinfo {
  decltype(&::setupterm) setup;
  decltype(&::set_curterm) set_current;
  decltype(&::del_curterm) free_entry;
  decltype(&::tigetstr) string_of;
  decltype(&::tigetnum) number_of;
  decltype(&::tigetflag) flag_of;
  decltype(&::tiparm) parameters;
};

// The library, loaded once: Debian's libtinfo, or the one library of an ncurses built
// without a separate terminfo part. Null when neither can be.
const Libtinfo* LoadLibtinfo() {
  static Libtinfo t{};
  static const bool loaded = [] {
    for (const char* name : {"libtinfo.so.6", "libncursesw.so.6"}) {
      void* l = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (l == nullptr) continue;
      if (BindLibraryCall(l, "setupterm", t.setup) && BindLibraryCall(l, "set_curterm", t.set_current) &&
          BindLibraryCall(l, "del_curterm", t.free_entry) && BindLibraryCall(l, "tigetstr", t.string_of) &&
          BindLibraryCall(l, "tigetnum", t.number_of) && BindLibraryCall(l, "tigetflag", t.flag_of) && BindLibraryCall(l, "tiparm", t.parameters))
        return true;
      ::dlclose(l);
    }
    return false;
  }();
  return loaded ? &t : nullptr;
}

// The library once a terminal type is open: every call below needs one.
const Libtinfo* opened = nullptr;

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
  const Libtinfo* tinfo = LoadLibtinfo();
  if (tinfo == nullptr) {
    reason = "terminfo's library (libtinfo.so.6, Debian package libtinfo6) cannot be loaded";
    return false;
  }
  int error = 0;
  if (tinfo->setup(term, STDOUT_FILENO, &error) != OK) {
    reason = std::string("TERM=") + term + " is not a terminal type known here";
    return false;
  }
  opened = tinfo;
  if (StringCapability("cup") == nullptr) {
    CloseTerminalType();
    reason = std::string("TERM=") + term + " cannot place the cursor";
    return false;
  }
  return true;
}

void CloseTerminalType() {
  if (opened == nullptr) return;
  if (TERMINAL* entry = opened->set_current(nullptr)) opened->free_entry(entry);
  opened = nullptr;
}

const char* StringCapability(const char* name) {
  if (opened == nullptr) return nullptr;
  const char* value = opened->string_of(name);
  return value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

std::string StringCapabilityText(const char* name) {
  const char* value = StringCapability(name);
  return value == nullptr ? std::string() : WithoutPadding(value);
}

int NumberCapability(const char* name) {
  if (opened == nullptr) return -1;
  const int value = opened->number_of(name);
  return value < 0 ? -1 : value;
}

bool FlagCapability(const char* name) { return opened != nullptr && opened->flag_of(name) > 0; }

std::string CursorAddress(int row, int column) {
  const char* cup = StringCapability("cup");
  if (cup == nullptr) return {};
  if (std::strcmp(cup, kAnsiCup) == 0) {
    char text[32];
    std::snprintf(text, sizeof text, "\x1b[%d;%dH", row + 1, column + 1);
    return text;
  }
  const char* moved = opened->parameters(cup, row, column);
  return moved == nullptr ? std::string() : WithoutPadding(moved);
}

}  // namespace morval::terminal
