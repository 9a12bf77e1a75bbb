#pragma once
// Puts the host's disks behind drive letters: images and folders named by --drive, and
// the host file system as C: unless --drive names C: itself.
#include <string>

#include "frame/host_options.h"
#include "platform/disk/block_device.h"

namespace morval {

class Dos;

// An empty text on success, else the one line that says what failed. `use` is what the
// run will do with its images, which decides their locks. Drives on one image share one
// open file; notes on a damaged table or a drive mounted read-only go to standard error.
std::string MountDrives(Dos& dos, const HostOptions& options, disk::ImageUse use);

// What a run with these parameters does with its images: the browser reads until F3
// changes, a modification run writes, a listing and a find only read.
disk::ImageUse ImageUseOf(const std::vector<std::string>& params);

}  // namespace morval
