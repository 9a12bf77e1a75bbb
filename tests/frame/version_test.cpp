// The version is set once, in the build; the texts that show it must agree with it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/version_text.h"
#include "version.h"

namespace morval {
namespace {

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ReadSourceFile(const std::string& name) {
  std::ifstream in(std::string(MORVAL_SOURCE_DIR) + "/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Version, TheManualPageNamesTheBuildsVersion) {
  std::ifstream in(std::string(MORVAL_SOURCE_DIR) + "/docs/morval.1");
  ASSERT_TRUE(in) << "docs/morval.1 is missing";
  std::string title;
  std::getline(in, title);
  EXPECT_NE(title.find(std::string("\"MORVAL ") + kDisplayVersion + "\""), std::string::npos) << title;
}

// GNU form: name and version, then copyright, licence and warranty, each on its line. The
// copyright holder and year are those of LICENSE.
TEST(Version, TheVersionTextNamesCopyrightLicenceAndWarranty) {
  const auto lines = LinesOf(VersionText());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], std::string("morval ") + kDisplayVersion);
  const std::string license = ReadSourceFile("LICENSE");
  ASSERT_EQ(lines[1].rfind("Copyright (C) ", 0), 0u) << lines[1];
  EXPECT_NE(license.find("Copyright (c) " + lines[1].substr(14) + "\n"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2].rfind("License MIT", 0), 0u) << lines[2];
  EXPECT_NE(license.find("MIT License"), std::string::npos);
  EXPECT_NE(lines[4].find("NO WARRANTY"), std::string::npos) << lines[4];
}

}  // namespace
}  // namespace morval
