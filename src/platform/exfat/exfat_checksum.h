#pragma once
// The three rotating sums of exFAT: the boot region's (32 bits), an entry set's and a
// name's hash (16 bits). Each adds one byte after rotating the sum right by one.
#include <cstdint>
#include <span>

namespace morval::exfat {

// Over the first 11 sectors of a boot region (`region` holds them, `sector_bytes` each),
// leaving out VolumeFlags and PercentInUse, which change without the sum.
std::uint32_t BootChecksum(std::span<const std::uint8_t> region, std::size_t sector_bytes);

// Over every entry of a set, leaving out the SetChecksum field of its first entry.
std::uint16_t SetChecksum(std::span<const std::uint8_t> set);
// The same of many sets (`sizes` their bytes), worked out side by side: each sum is one
// chain of steps, and chains beside each other run at once on the processor.
void SetChecksums(std::span<const std::uint8_t* const> sets, std::span<const std::size_t> sizes,
                  std::span<std::uint16_t> sums);

// Over the up-cased name's UTF-16 units, low byte first.
std::uint16_t NameHash(std::span<const char16_t> upcased_name);

// Over the up-case table as stored.
std::uint32_t TableChecksum(std::span<const std::uint8_t> table);

}  // namespace morval::exfat
