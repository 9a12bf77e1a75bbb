#pragma once
// The browser's key loop and the commands its function keys start. Each command begins
// with the bar's window (SetBarWindow) current, ColourRole::Title in force and the cursor
// after the title text, and may leave any window, colours and cursor behind: the next
// cycle redraws everything.
namespace morval {

struct Program;

[[noreturn]] void RunBrowser(Program& program);   // key_loop.cpp
void ChangeDirectoryCommand(Program& program);     // F1, directory_command.cpp
void ChangeDiskCommand(Program& program);          // F2, disk_command.cpp
void ChangeAttributesCommand(Program& program);    // F3, attributes_command.cpp
void WildcardCommand(Program& program);            // F5, wildcard_command.cpp
void DiskInfoReport(Program& program);             // F6, disk_info_report.cpp
void HelpService(Program& program);                // F7, help_service.cpp

}  // namespace morval
