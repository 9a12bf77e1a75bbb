#pragma once
// What a run does, as its parameters ask: one decision that the start-up, the mounting
// of images (whose locks follow it) and command-line mode all take from here.
#include <string>
#include <vector>

namespace morval {

enum class RunKind {
  kBrowser,       // no parameter, or "/m" or "/M" first (those two forms only)
  kListing,       // a pattern alone
  kFind,          // a pattern and "/F" (either case)
  kModification,  // a pattern and anything else: the switches that change attributes
};

RunKind RunKindOf(const std::vector<std::string>& params);

}  // namespace morval
