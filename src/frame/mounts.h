#pragma once
// Puts the host's disks behind drive letters: images and folders named by --drive, and
// the host file system as C: unless --drive names C: itself.
#include <string>

#include "frame/host_options.h"

namespace morval {

class Dos;

// An empty text on success, else the one line that says what failed.
std::string MountDrives(Dos& dos, const HostOptions& options);

}  // namespace morval
