// F6: a report on the current drive and the machine in place of the listing, until a key.
#include <array>
#include <cstdint>
#include <string_view>

#include "browser/colours.h"
#include "browser/commands.h"
#include "browser/listing_screen.h"
#include "program/program.h"
#include "platform/console/console.h"

namespace morval {
namespace {

constexpr int kReportTop = 4;
constexpr int kReportBottom = 23;
constexpr int kFigureWidth = 10;
constexpr int kMajorVersionWidth = 7;
constexpr int kMinorVersionWidth = 2;
constexpr int kCurrentDrive = 0;
constexpr std::uint8_t kDosVersion = 0x30;
constexpr std::uint8_t kDiskFreeSpace = 0x36;
constexpr std::uint8_t kMemorySize = 0x12;
// The BIOS counts memory in kilobytes; the report shows thousands of bytes.
constexpr double kBytesPerKilobyte = 1000.0;

constexpr std::string_view kPrompt = "                           PRESS ANY KEY TO CONTINUE ";

// Each value is fetched right before its row is written.
void NoValue(Program&) {}

void CurrentDirectory(Program& program) { ShowCurrentDir(program); }

void DiskSize(Program& program) { program.console->WriteField(program.dos.DiskSizeBytes(kCurrentDrive), kFigureWidth); }

void DiskFree(Program& program) { program.console->WriteField(program.dos.DiskFreeBytes(kCurrentDrive), kFigureWidth); }

// A call of its own, beside those of the two byte totals; the next row reads its AX.
void BytesPerSector(Program& program) {
  DosRegs& regs = program.state.Regs;
  regs.set_ah(kDiskFreeSpace);
  regs.set_dl(kCurrentDrive);
  program.dos.DosCall(regs);
  program.console->WriteField(std::int64_t{regs.cx}, kFigureWidth);
}

void SectorsPerCluster(Program& program) { program.console->WriteField(std::int64_t{program.state.Regs.ax}, kFigureWidth); }

void MemorySize(Program& program) {
  program.dos.InterruptCall(kMemorySize, program.state.Regs);
  program.state.ScratchNumber = program.state.Regs.ax * kBytesPerKilobyte;
  program.console->WriteField(program.state.ScratchNumber, kFigureWidth, 0);
}

// AL still holds the low byte the memory call left; only AH selects the function.
void DosVersion(Program& program) {
  DosRegs& regs = program.state.Regs;
  regs.set_ah(kDosVersion);
  program.dos.DosCall(regs);
  program.console->WriteField(std::int64_t{regs.al()}, kMajorVersionWidth);
  program.console->Write(".");
  program.console->WriteField(std::int64_t{regs.ah()}, kMinorVersionWidth);
}

struct ReportRow {
  std::string_view label;
  void (*write_value)(Program&);
  bool ends_line;
};

// Screen rows 4 to 12. The labels of the figures are all 30 characters long, so the
// figures fill columns 31 to 40.
constexpr std::array<ReportRow, 9> kReportRows = {{
    {"   MORVAL DISK DATA SERVICE", NoValue, true},
    {"", NoValue, true},
    {"  Current Disk \\ Directory is   ", CurrentDirectory, true},
    {"      Disk Maximum storage is ", DiskSize, true},
    {"   Current Free Disk space is ", DiskFree, true},
    {"Number of Bytes per Sector is ", BytesPerSector, true},
    {" Number of Sectors/Cluster is ", SectorsPerCluster, true},
    {"   DOS system memory size  is ", MemorySize, true},
    {"       Current Dos Version is ", DosVersion, false},
}};

void WriteReport(Program& program) {
  for (const ReportRow& row : kReportRows) {
    program.console->Write(row.label);
    row.write_value(program);
    if (row.ends_line) program.console->EndLine();
  }
}

}  // namespace

void DiskInfoReport(Program& program) {
  Console& console = *program.console;
  console.ClearWindow();  // the bar window, in the title's colours
  console.SetWindow(1, kReportTop, kScreenColumns, kReportBottom);
  console.SetBackground(0);
  console.SetForeground(15);
  console.ClearWindow();
  WriteReport(program);
  console.SetWindow(1, kPromptTop, kScreenColumns, kScreenRows);
  UseColours(program, ColourRole::Bar);
  console.Write(kPrompt);
  // One value only: a function key's second value then reaches the key loop, which
  // takes it for an ordinary key and ignores it.
  console.ReadKeyCode();
  program.state.LastKey = kUnusedKey;
}

}  // namespace morval
