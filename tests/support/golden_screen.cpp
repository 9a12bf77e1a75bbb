/*
 * Renders a screen to one text and compares it whole with the stored file; only when the two
 * differ are they split into lines to find the place to report. In update mode the text is written
 * and nothing is compared.
 */
#include "support/golden_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace morval::test {
namespace {

std::filesystem::path GoldenPath(const std::string& name) {
  return std::filesystem::path(MORVAL_SOURCE_DIR) / "tests" / "golden" / (name + ".screen");
}

// Blank lines are kept, so "a\n\nb" gives three lines and the separator between characters and
// attributes counts in the reported line number.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool UpdateRequested() {
  // Only the exact value "1" asks for an update; "0" or "yes" still compares.
  const char* flag = std::getenv("MORVAL_UPDATE_GOLDEN");
  return flag != nullptr && std::string(flag) == "1";
}

}  // namespace

std::string GoldenScreenText(const ScreenCells& cells) { return DumpCharacters(cells) + "\n" + DumpAttributes(cells); }

void ExpectScreenMatchesGolden(const ScreenCells& cells, const std::string& name) {
  const std::string actual = GoldenScreenText(cells);
  const auto path = GoldenPath(name);
  if (UpdateRequested()) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    ADD_FAILURE() << "no golden screen " << path << "; run with MORVAL_UPDATE_GOLDEN=1 to write it:\n" << actual;
    return;
  }
  const std::string expected((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (expected == actual) return;
  const auto want = Lines(expected);
  const auto got = Lines(actual);
  for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string w = i < want.size() ? want[i] : "(none)";
    const std::string g = i < got.size() ? got[i] : "(none)";
    if (w != g) {
      ADD_FAILURE() << "screen differs from " << path << " at line " << i + 1 << "\n  golden: " << w
                    << "\n  actual: " << g << "\nwhole screen:\n" << actual;
      return;
    }
  }
}

}  // namespace morval::test
