// Every public header compiles on its own terms.
#include "program/program.h"
#include "platform/console/console.h"
#include "platform/dos/cp437.h"
#include "platform/dos/disk_services.h"
#include "platform/terminal/terminal_device.h"

#include <gtest/gtest.h>

namespace morval {
namespace {

TEST(Cp437, RoundTripsEveryByteThroughUtf8) {
  for (int b = 1; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(cp437::FromUtf8(cp437::ToUtf8(one)), one) << b;
  }
  EXPECT_EQ(cp437::ToUtf8("\x80\xE1\xF8"), "Çß°");
  EXPECT_EQ(cp437::FromUtf8("caf\xC3\xA9 \xE2\x82\xAC \xFF"), "caf\x82 _ _");  // euro sign and a bad byte
}

// The blanks that pad a short text must not hide a byte of its own, at either word.
TEST(Cp437, TellsPrintableAsciiAtEveryPlaceAndLength) {
  struct Case {
    std::string text;
    bool printable;
  } cases[] = {
      {"", true},
      {"COMMAND.COM", true},
      {"~!@#$%^&*()_+{}|:", true},                   // 17: past the two words
      {std::string("TWELVECH.AR") + '\x7F', false},  // the last of an 8.3 name
      {std::string("ABCDEFG") + '\x1F', false},      // the last of the first word
      {std::string("ABCDEFGHIJKLMNO") + '\x80', false},  // the last of sixteen
      {std::string("\xE5LSE.TXT"), false},
      {std::string("ABCDEFGHIJKLMNOPQ") + '\x01', false},
      {std::string(1, '\0'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437::IsPrintableAscii(c.text), c.printable) << c.text.size();
  EXPECT_TRUE(cp437::IsPrintableAscii(std::string_view{}));  // no pointer at all: nothing copied from it
}

TEST(BoundedText, KeepsTheFirstCharacters) {
  BoundedText<13> t{"ABCDEFGHIJKLMNOP"};
  EXPECT_EQ(t.str(), "ABCDEFGHIJKLM");
  t = "x";
  EXPECT_EQ(t.str(), "x");
}

}  // namespace
}  // namespace morval
