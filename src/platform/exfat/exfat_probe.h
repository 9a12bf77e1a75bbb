#pragma once
// exFAT's answer to "what does this disk or partition hold" (file_system_probe.h): a
// boot sector that says "EXFAT" is exFAT's, sound (the main or the backup boot region)
// or damaged.
#include "platform/disk/file_system_probe.h"

namespace morval::exfat {

const disk::FileSystemProbe& ExfatProbe();

}  // namespace morval::exfat
