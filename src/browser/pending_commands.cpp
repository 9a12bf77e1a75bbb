// Stand-ins for F6, F7 and F8 until their screens are built; each returns at once, so the
// key loop just redraws. This file goes when disk_info_report.cpp, help_service.cpp and
// find/file_find_screen.cpp land.
#include "browser/commands.h"

namespace morval {
void DiskInfoReport(Program&) {}
void HelpService(Program&) {}
void FileFindScreen(Program&) {}
}  // namespace morval
