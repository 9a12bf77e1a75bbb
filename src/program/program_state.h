#pragma once
// The program-wide variables. Texts are counted texts with a fixed maximum.
#include <cstdint>
#include <string>

#include "platform/dos/bounded_text.h"
#include "platform/dos/dos_types.h"

namespace morval {

// The last key after a command or a key that only goes on: one no command is bound to,
// so the key loop reads a fresh one.
inline constexpr char kUnusedKey = '\x01';

// What a pattern may hold: DOS's 13 characters, or with long names a long path's.
inline constexpr std::size_t kShortPatternRoom = 13;
inline constexpr std::size_t kLongPatternRoom = 260;

struct ProgramState {
  std::uint8_t MonoMode = 0;
  BoundedText<260> Wildcard{"*.*"};  // 13 characters of it unless long names are on
  BoundedText<65> CurrentDir;
  BoundedText<65> StartDir;
  BoundedText<260> FilePattern;  // 13 characters of it unless long names are on (PatternRoom)
  BoundedText<13> SwitchText;
  std::uint8_t NewAttr = 0;
  std::uint8_t ChosenAttr = 0;
  FindRecord Found;  // the record of the last search step
  BoundedText<79> AttrFile;
  std::uint8_t PadCounter = 0;
  // Counts are wider than the 16 bits of old so that they never wrap.
  std::uint32_t FileCount = 0;
  std::uint16_t ListColumn = 1;
  std::uint16_t ListRow = 4;
  char LastKey = kUnusedKey;
  double ScratchNumber = 0;
  DosRegs Regs;  // the registers of the last raw DOS or BIOS call
  BoundedText<80> FoundDirText;
  BoundedText<65> FindHomeDir;
  BoundedText<13> ScanRoot;
  std::uint32_t FoundTotal = 0;
  // The directories the program returns to are kept whole as well: a 65-character
  // text cannot hold every path, and the way back must be exact.
  std::string StartDirWhole;
  std::string FindHomeDirWhole;
};

}  // namespace morval
