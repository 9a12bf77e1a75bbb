// The help texts as data: titles, shapes and indents of every page, and that each one
// fits the help window without scrolling.
#include "browser/help_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morval {
namespace {

// What one help page must look like, kept apart from the page's own data so that an accidental
// edit of the text shows up as a difference.
struct PageShape {
  int scan_code;
  std::string_view title;
  // Not always the title's length: "F8: File Find" has 13 characters above 20 dashes.
  std::size_t underline_length;
  std::size_t body_lines;
  std::vector<std::size_t> empty_lines;  // numbered from 1, after the underline
};

// Scan code 62, F4, has no row because that key leaves help instead of opening a page. F3 is the
// fullest page: 2 heading lines, 15 body lines and the prompt make 18, the most the test below
// allows.
const std::vector<PageShape> kShapes = {
    {59, "F1: CHANGE DIRECTORY", 20, 14, {4, 7, 12, 14}},
    {60, "F2: SELECT DISK", 15, 6, {6}},
    {61, "F3: CHANGE FILE ATTRIBUTES", 26, 15, {3, 5, 8, 11}},
    {63, "F5: WILDCARD SELECTION", 22, 11, {3, 7, 11}},
    {64, "F6: DISK INFORMATION", 20, 4, {4}},
    {65, "F7: Help and Program Information", 32, 8, {8}},
    {66, "F8: File Find", 20, 6, {6}},
};

// Gives positions counted from 1, to compare directly with empty_lines. A line holding only blanks
// does not count as empty.
std::vector<std::size_t> EmptyLinesOf(std::span<const std::string_view> body) {
  std::vector<std::size_t> empty;
  for (std::size_t i = 0; i < body.size(); ++i)
    if (body[i].empty()) empty.push_back(i + 1);
  return empty;
}

// A line of nothing but blanks counts in full, and an empty one gives 0.
std::size_t LeadingBlanks(std::string_view line) {
  const auto first = line.find_first_not_of(' ');
  return first == std::string_view::npos ? line.size() : first;
}

// Every body line stays on one row of the window and holds printable ASCII only, so that
// it shows the same in code page 437 and needs no wrapping.
void ExpectPrintableRows(std::span<const std::string_view> body, std::string_view page) {
  for (std::size_t i = 0; i < body.size(); ++i) {
    EXPECT_LE(body[i].size(), 79u) << page << " line " << i + 1;
    for (char c : body[i]) EXPECT_TRUE(c >= ' ' && c <= '~') << page << " line " << i + 1;
    // back() on an empty view is undefined, so empty lines skip this check.
    if (!body[i].empty()) {
      EXPECT_NE(body[i].back(), ' ') << page << " line " << i + 1 << " ends in a blank";
    }
  }
}

TEST(HelpPages, EachKeyHasItsPageWithTheExactTitleAndShape) {
  // The loop walks kShapes only, so a page added without a row there is noticed by this count
  // alone.
  ASSERT_EQ(HelpPages().size(), kShapes.size());
  for (const PageShape& shape : kShapes) {
    SCOPED_TRACE(shape.title);
    const HelpPage* page = HelpPageForKey(shape.scan_code);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->scan_code, shape.scan_code);
    EXPECT_EQ(page->title, shape.title);
    EXPECT_EQ(page->underline, std::string(shape.underline_length, '-'));
    EXPECT_EQ(page->body.size(), shape.body_lines);
    EXPECT_EQ(EmptyLinesOf(page->body), shape.empty_lines);
    ExpectPrintableRows(page->body, page->title);
    // Title, underline, body and closing prompt, with the cursor left on the 19th row.
    EXPECT_LE(2 + page->body.size() + 1, 18u);
  }
}

TEST(HelpPages, KeysWithoutAPageFindNone) {
  // 58 and 67 lie just outside the range of the pages, and 62 is the gap within it.
  for (int scan : {0, 58, 62, 67, 68, 72, 80, 84, 94, 104, 255}) EXPECT_EQ(HelpPageForKey(scan), nullptr) << scan;
}

TEST(HelpPages, AttributeExplanationsLineUpUnderTheirFirstWord) {
  const auto body = HelpPageForKey(61)->body;
  struct Explanation {
    std::size_t first_line;
    std::size_t lines;
    std::string_view name;
  };
  const Explanation explanations[] = {{4, 1, "Read-only"}, {6, 2, "Hidden"}, {9, 2, "System"}, {12, 2, "Archive"}};
  for (const auto& e : explanations) {
    SCOPED_TRACE(e.name);
    const std::string_view first = body[e.first_line - 1];
    std::string head(e.name);
    // Names are padded to the 9 characters of "Read-only". With "- " the head is 11 long, which is
    // why continuation lines must start after 11 blanks.
    head.resize(9, ' ');
    head += "- ";
    // Strictly longer, so that first[head.size()] below is a character of the line.
    ASSERT_GT(first.size(), head.size());
    EXPECT_EQ(first.substr(0, head.size()), head);
    EXPECT_NE(first[head.size()], ' ');
    for (std::size_t k = 1; k < e.lines; ++k) {
      const std::string_view more = body[e.first_line - 1 + k];
      EXPECT_EQ(LeadingBlanks(more), 11u) << more;
    }
  }
  EXPECT_EQ(LeadingBlanks(body[13]), 1u);
  EXPECT_NE(body[13].find("Wildcards"), std::string_view::npos);
  const std::string_view warning = body[14];
  EXPECT_EQ(LeadingBlanks(warning), 13u);
  EXPECT_NE(warning.find("COMMAND.COM"), std::string_view::npos);
  for (char c : warning) EXPECT_FALSE(c >= 'a' && c <= 'z') << warning;
}

TEST(HelpPages, DistributionTermsEndWithTheIndentedAddress) {
  const auto body = DistributionTerms();
  ASSERT_EQ(body.size(), 17u);
  EXPECT_EQ(EmptyLinesOf(body), (std::vector<std::size_t>{8, 11, 14}));
  ExpectPrintableRows(body, "distribution terms");
  for (std::size_t line = 15; line <= 17; ++line) EXPECT_EQ(LeadingBlanks(body[line - 1]), 32u) << line;
  for (std::size_t line = 1; line <= 13; ++line)
    if (!body[line - 1].empty()) {
      EXPECT_EQ(LeadingBlanks(body[line - 1]), 0u) << line;
    }
  EXPECT_NE(std::string(body[5]).append(body[6]).find("WARRANTY"), std::string::npos);
  // Body and prompt fill 18 rows exactly.
  EXPECT_EQ(body.size() + 1, 18u);
}

}  // namespace
}  // namespace morval
