#pragma once
// FAT's answer to "what does this disk or partition hold" (file_system_probe.h).
#include "platform/disk/file_system_probe.h"

namespace morval::fat {

const disk::FileSystemProbe& FatProbe();

// The volume label as Windows and fatlabel read it: the root directory's label entry,
// trailing spaces and NUL bytes (some writers pad with them) trimmed; empty when the
// root holds none. The boot sector's copy is not asked: Windows does not rewrite it.
std::string RootLabel(Volume& volume);

}  // namespace morval::fat
