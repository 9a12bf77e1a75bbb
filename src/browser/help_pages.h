#pragma once
// The texts of the help service: one page for each function key of the bar but F4, and
// the page of distribution terms that F4 shows on the way out of help. A page is written
// line by line into the 19 rows of the help window; with its closing prompt it takes at
// most 18 of them, so it never scrolls.
#include <cstdint>
#include <span>
#include <string_view>

namespace morval {

struct HelpPage {
  std::uint8_t scan_code;                  // of the function key that shows the page
  std::string_view title;
  std::string_view underline;              // a row of "-"
  std::span<const std::string_view> body;  // an empty text is an empty line
};

// Written after the body of every page. The spelling is the program's own.
inline constexpr std::string_view kHelpClosingPrompt = " PRESS ANY KEY TO CONTNINUE";

// The pages of F1, F2, F3, F5, F6, F7 and F8, in that order.
std::span<const HelpPage> HelpPages();
// The page the function key with this scan code shows; null for a key without one.
const HelpPage* HelpPageForKey(int scan_code);
// The body of the distribution-terms page, which has no title and no underline.
std::span<const std::string_view> DistributionTerms();

}  // namespace morval
