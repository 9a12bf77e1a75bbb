// The manual page's EXIT STATUS against the codes the program ends with: a status that
// the table gives a reason (the ones --help lists) has its own entry there.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/dos/status_texts.h"

namespace morval {
namespace {

// The lines of the section headed `heading`, up to the next heading.
std::string ManualSection(const std::string& heading) {
  std::ifstream in(std::string(MORVAL_SOURCE_DIR) + "/docs/morval.1");
  std::string section;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".SH ", 0) == 0) inside = line == ".SH " + heading;
    else if (inside) section += line + "\n";
  }
  return section;
}

TEST(ManualPage, ExitStatusHasAnEntryForEveryCodeARunEndsWith) {
  const std::string section = ManualSection("EXIT STATUS");
  ASSERT_FALSE(section.empty()) << "docs/morval.1 has no EXIT STATUS";
  for (const std::string code : {"0", "2", "255"}) {
    EXPECT_NE(section.find(".TP\n.B " + code + "\n"), std::string::npos) << code;
  }
  for (const StatusTexts& t : StatusTextTable()) {
    if (t.reason.empty()) continue;
    EXPECT_NE(section.find(".TP\n.B " + std::to_string(t.status) + "\n"), std::string::npos)
        << t.status << " (" << t.reason << ") has no entry";
  }
}

}  // namespace
}  // namespace morval
