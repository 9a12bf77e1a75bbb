#pragma once
// Capitals for the letters a to z, in place; every other character stays as it is (the
// code page's accented letters included, as MS-DOS's own upper-casing of switches does).
#include <string>

#include "platform/dos/bounded_text.h"

namespace morval {

void UpcaseString(std::string& text);

template <std::size_t Max>
void UpcaseString(BoundedText<Max>& text) {
  std::string copy = text.str();
  UpcaseString(copy);
  text = copy;
}

}  // namespace morval
