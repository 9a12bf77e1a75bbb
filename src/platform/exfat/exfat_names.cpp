/*
 * Converts UTF-16 names to UTF-8 one unit or surrogate pair at a time, noting in `exact` whether
 * anything was replaced.
 */
#include "platform/exfat/exfat_names.h"

#include "platform/dos/cp437.h"

namespace morval::exfat {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

LongName NameToUtf8(std::u16string_view name) {
  LongName out;
  NameToUtf8Into(name, out);
  return out;
}

void NameToUtf8Into(std::u16string_view name, LongName& out) {
  out.utf8.clear();
  out.exact = true;
  out.utf8.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t u = name[i];
    if (u < 0x80) {
      out.utf8.push_back(static_cast<char>(u));
    } else if (IsHigh(u) && i + 1 < name.size() && IsLow(name[i + 1])) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp437::AppendUtf8(out.utf8, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (name[i + 1] - 0xDC00));
      ++i;
    } else if (IsHigh(u) || IsLow(u)) {
      // Only the lone half is consumed, so the unit after it is still converted normally.
      cp437::AppendUtf8(out.utf8, kReplacement);
      out.exact = false;
    } else {
      cp437::AppendUtf8(out.utf8, u);
    }
  }
}

}  // namespace morval::exfat
