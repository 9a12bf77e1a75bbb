#pragma once
// --partitions PATH: the partition table of an image or block device, one line per
// partition in the manner of `fdisk -l`, each FAT partition with its kind and label
// and every other one with why it is not one.
#include <cstdio>
#include <string>

namespace morval {

// Writes the list to `out` and what is wrong to `err`; answers the exit code: 0, or 2
// for a file that holds neither a partition table nor a FAT file system.
int ListPartitions(const std::string& path, std::FILE* out, std::FILE* err);

}  // namespace morval
