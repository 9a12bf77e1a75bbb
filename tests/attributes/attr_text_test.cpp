/*
 * Holds AttrDescription to its words: chosen bytes must give an exact text or none, then a sweep
 * over all 256 byte values counts those that have one.
 */
#include "attributes/attr_text.h"

#include <gtest/gtest.h>

namespace morval {
namespace {

TEST(AttrDescription, LooksUpTheWholeByte) {
  struct Case {
    int attr;
    const char* text;
  } cases[] = {
      {0, ""},  {1, "Read-Only"}, {3, "R/O & Hidden"}, {7, "R/O,Sys, & Hidden"}, {8, "<Label>"},
      {9, ""},  {16, "<Dir>"},    {18, ""},             {32, "Attr"},              {35, "R/O,Hidden,& Attr"},
      {37, "Sys,R/O, & Attr"},    {39, "R/O,Sys,Hidden,& Attr"},                   {48, ""},
      {64, ""}, {161, ""},        {255, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AttrDescription(static_cast<std::uint8_t>(c.attr)), c.text) << c.attr;
  // Nine rows above have words, so eight more bytes must have some too.
  int with_text = 0;
  for (int b = 0; b < 256; ++b) with_text += AttrDescription(static_cast<std::uint8_t>(b)).empty() ? 0 : 1;
  EXPECT_EQ(with_text, 17);
}

}  // namespace
}  // namespace morval
