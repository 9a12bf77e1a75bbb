#pragma once
// How the browser's questions read their one-key answers.

#include "platform/dos/dos_names.h"

namespace morval {

// Only the letters a to z change.
inline char UpcaseKey(char key) { return UpcaseDosChar(key); }
// Only "Y" (either case) means yes; every other key, Enter and Esc included, is no.
inline bool IsYes(char key) { return UpcaseKey(key) == 'Y'; }

}  // namespace morval
