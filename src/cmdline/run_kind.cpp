/*
 * Picks the kind of run from the first two parameters alone, the first match winning.
 */
#include "cmdline/run_kind.h"

#include "platform/dos/dos_names.h"

namespace morval {

RunKind RunKindOf(const std::vector<std::string>& params) {
  if (params.empty() || params[0] == "/m" || params[0] == "/M") return RunKind::kBrowser;
  if (params.size() < 2) return RunKind::kListing;
  const std::string& second = params[1];
  // Checking the size first keeps an empty parameter from being indexed; "/FX" gives
  // kModification.
  const bool find = second.size() == 2 && second[0] == '/' && UpcaseDosChar(second[1]) == 'F';
  return find ? RunKind::kFind : RunKind::kModification;
}

}  // namespace morval
