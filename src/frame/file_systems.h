#pragma once
// The file systems MORVAL mounts, in the order mounting and the partition list ask them
// what a medium holds.
#include <optional>
#include <string>

#include "platform/disk/file_system_probe.h"
#include "platform/disk/partition_table.h"

namespace morval {

const disk::Probes& FileSystems();

// Why a medium that no file system claimed cannot be used: what a damaged one says of
// itself, else what its signatures say it holds ("holds an NTFS file system, which
// MORVAL does not read"), else the first file system's reason ("not a FAT file system
// (...)").
std::string WhyUnclaimed(const disk::Medium& medium, const disk::Claim& claim);

// Partition `p` of `disk` as a medium, cut at the end of the disk; nullopt with why not,
// in words that follow "partition N " ("lies outside the image").
std::optional<disk::Medium> PartitionMedium(const std::string& path, const std::shared_ptr<disk::BlockDevice>& disk,
                                            const disk::PartitionTable& table, const disk::Partition& p,
                                            std::string& why);

}  // namespace morval
