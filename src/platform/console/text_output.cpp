/*
 * Number overloads make their digits and pass them to the text overload, which does the padding,
 * and WriteField sends the finished string through the virtual Write.
 */
#include "platform/console/text_output.h"

#include <cmath>
#include <cstdio>

namespace morval {

std::string FormatField(std::string_view text, int width) {
  std::string out;
  // The sign test comes first because a negative width cast to size_t would ask for a huge run of
  // blanks.
  if (width > 0 && text.size() < static_cast<std::size_t>(width)) out.assign(static_cast<std::size_t>(width) - text.size(), ' ');
  out.append(text);
  return out;
}

std::string FormatField(std::int64_t value, int width) { return FormatField(std::to_string(value), width); }

std::string FormatField(double value, int width, int decimals) {
  char buf[64];
  if (decimals <= 0) {
    // Rounded beforehand because printf takes an exact half to the even neighbour: 2.5 becomes 3
    // here, not 2.
    std::snprintf(buf, sizeof buf, "%.0f", std::round(value));
  } else {
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  }
  return FormatField(std::string_view(buf), width);
}

void TextOutput::WriteField(std::string_view text, int width) { Write(FormatField(text, width)); }
void TextOutput::WriteField(std::int64_t value, int width) { Write(FormatField(value, width)); }
void TextOutput::WriteField(double value, int width, int decimals) { Write(FormatField(value, width, decimals)); }

}  // namespace morval
