// The version is set once, in the build; the texts that show it must agree with it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "version.h"

namespace morval {
namespace {

TEST(Version, TheManualPageNamesTheBuildsVersion) {
  std::ifstream in(std::string(MORVAL_SOURCE_DIR) + "/docs/morval.1");
  ASSERT_TRUE(in) << "docs/morval.1 is missing";
  std::string title;
  std::getline(in, title);
  EXPECT_NE(title.find(std::string("\"MORVAL ") + kDisplayVersion + "\""), std::string::npos) << title;
}

}  // namespace
}  // namespace morval
