/*
 * Upcases a string in place through UpcaseDos.
 */
#include "find/upcase.h"

#include "platform/dos/dos_names.h"

namespace morval {

void UpcaseString(std::string& text) { text = UpcaseDos(text); }

}  // namespace morval
