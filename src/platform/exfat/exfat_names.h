#pragma once
// exFAT names: UTF-16 as stored, UTF-8 as shown, and the units no name may hold.
#include <string>
#include <string_view>

#include "platform/dos/dos_types.h"

namespace morval::exfat {

// The name in UTF-8; a unit that is half a surrogate pair alone becomes U+FFFD and the
// name is no longer exact.
LongName NameToUtf8(std::u16string_view name);
// The same into `out`, whose room is used again.
void NameToUtf8Into(std::u16string_view name, LongName& out);

// Control characters and " * / : < > ? \ | are never part of a name: a name that holds
// one is damage (it could name another place if it were taken as a path).
constexpr bool IsForbiddenNameUnit(char16_t unit) {
  if (unit < 0x20) return true;
  switch (unit) {
    case u'"': case u'*': case u'/': case u':': case u'<': case u'>': case u'?': case u'\\': case u'|':
      return true;
    default:
      return false;
  }
}

}  // namespace morval::exfat
