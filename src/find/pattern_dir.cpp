/*
 * Splits the drive off a search pattern, enters that drive's root and words the failure.
 */
#include "find/pattern_dir.h"

#include <algorithm>

#include "platform/dos/failure_report.h"

namespace morval {
Status EnterPatternDrive(Dos& dos, std::string& pattern, std::string& root) {
  if (pattern.find(':') == std::string::npos) return kOk;
  // For "B:*.TXT", `root` becomes "B:\" and "*.TXT" stays; both remain so when ChangeDir fails.
  root = pattern.substr(0, 1) + ":\\";
  pattern.erase(0, std::min<std::size_t>(2, pattern.size()));
  return dos.ChangeDir(root);
}

void ReportDriveNotReady(std::string_view root, Status status) {
  ReportFailure("drive " + std::string(root.substr(0, 1)), status);
}

}  // namespace morval
