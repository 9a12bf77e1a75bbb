/*
 * Keeps the status wordings in one constant table, handed out whole or searched by number; both
 * answers point into static storage and stay valid.
 */
#include "platform/dos/status_texts.h"

#include <array>

namespace morval {
namespace {

// With fewer rows than the declared 9, the rest would be zero-filled, and a look for status 0
// would find a blank row.
constexpr std::array<StatusTexts, 9> kTexts = {{
    {2, "File not found...", "File not found...", "file not found"},
    {3, "Path not found...", "Path not found...", "path not found"},
    {5, "Access denied ...", "Access denied ...", "access denied"},
    {15, "", "", "no such drive"},
    {18, "No Matches found...", "No Matches found...", ""},
    {101, "", "", "cannot write standard output"},
    {150, "", "Disk is write protected...", "disk is write-protected"},
    {152, "", "Drive not ready...", "no disk in drive"},
    {162, "", "", "damaged directory"},
}};

}  // namespace

std::span<const StatusTexts> StatusTextTable() { return kTexts; }

const StatusTexts* StatusTextsOf(DosStatusCode status) {
  for (const auto& t : kTexts) {
    if (t.status == status) return &t;
  }
  return nullptr;
}

}  // namespace morval
