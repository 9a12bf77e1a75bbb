#pragma once
// The exFAT on-disk layout, and nothing else: every offset, type code and flag bit that
// the exFAT code reads or writes is named here once. Fields are little-endian and read
// over plain bytes (platform/dos/le_bytes.h), never through packed structs.
#include <cstddef>
#include <cstdint>

namespace morval::exfat::raw {

// ---- The boot region: 12 sectors, the main one at sector 0 and its backup at 12 ----
inline constexpr std::size_t kBootRegionSectors = 12;
inline constexpr std::size_t kBackupBootSector = 12;
inline constexpr std::size_t kChecksumSector = 11;     // within a region: the checksum, repeated
inline constexpr std::size_t kExtendedBootSectors = 8;  // sectors 1-8, each ending in 55 AA 00 00

// Boot sector fields (byte offsets).
inline constexpr std::size_t kJumpBoot = 0;            // EB 76 90
inline constexpr std::size_t kFileSystemName = 3;      // "EXFAT   "
inline constexpr std::size_t kFileSystemNameLength = 8;
inline constexpr std::size_t kMustBeZero = 11;         // 53 bytes where FAT keeps its BPB
inline constexpr std::size_t kMustBeZeroLength = 53;
inline constexpr std::size_t kPartitionOffset = 64;    // u64, sectors
inline constexpr std::size_t kVolumeLength = 72;       // u64, sectors
inline constexpr std::size_t kFatOffset = 80;          // u32, sectors
inline constexpr std::size_t kFatLength = 84;          // u32, sectors
inline constexpr std::size_t kClusterHeapOffset = 88;  // u32, sectors
inline constexpr std::size_t kClusterCount = 92;       // u32
inline constexpr std::size_t kRootCluster = 96;        // u32
inline constexpr std::size_t kSerialNumber = 100;      // u32
inline constexpr std::size_t kRevision = 104;          // u16: 1.00 is 0x0100
inline constexpr std::size_t kVolumeFlags = 106;       // u16, outside the boot checksum
inline constexpr std::size_t kBytesPerSectorShift = 108;
inline constexpr std::size_t kSectorsPerClusterShift = 109;
inline constexpr std::size_t kNumberOfFats = 110;
inline constexpr std::size_t kPercentInUse = 112;      // outside the boot checksum
inline constexpr std::size_t kBootSignature = 510;     // 55 AA

inline constexpr std::uint8_t kJumpBootBytes[3] = {0xEB, 0x76, 0x90};
inline constexpr char kFileSystemNameText[] = "EXFAT   ";

// VolumeFlags bits.
inline constexpr std::uint16_t kActiveFat = 0x0001;    // the second FAT and bitmap are in use
inline constexpr std::uint16_t kVolumeDirty = 0x0002;  // set while a writer has the volume
inline constexpr std::uint16_t kMediaFailure = 0x0004;

inline constexpr unsigned kMinSectorShift = 9;   // 512 bytes
inline constexpr unsigned kMaxSectorShift = 12;  // 4096 bytes
inline constexpr unsigned kMaxClusterShift = 25;  // 32 MB clusters, sector and cluster shifts together

// ---- The FAT: one u32 per cluster ----
inline constexpr std::size_t kFatEntryBytes = 4;
inline constexpr std::uint32_t kFirstDataCluster = 2;
inline constexpr std::uint32_t kBadCluster = 0xFFFFFFF7;
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFF;

// ---- Directory entries: 32 bytes each ----
inline constexpr std::size_t kEntryBytes = 32;
inline constexpr std::size_t kEntryType = 0;

// EntryType byte: bit 7 InUse, bit 6 category (secondary), bit 5 importance (benign),
// bits 0-4 the code. 0x00 ends the directory; an entry with InUse clear is deleted.
inline constexpr std::uint8_t kEndOfDirectory = 0x00;
inline constexpr std::uint8_t kInUse = 0x80;
inline constexpr std::uint8_t kSecondary = 0x40;
inline constexpr std::uint8_t kBenign = 0x20;

inline constexpr std::uint8_t kTypeBitmap = 0x81;
inline constexpr std::uint8_t kTypeUpcase = 0x82;
inline constexpr std::uint8_t kTypeLabel = 0x83;
inline constexpr std::uint8_t kTypeFile = 0x85;
inline constexpr std::uint8_t kTypeGuid = 0xA0;
inline constexpr std::uint8_t kTypeStream = 0xC0;
inline constexpr std::uint8_t kTypeName = 0xC1;
inline constexpr std::uint8_t kTypeVendorExtension = 0xE0;
inline constexpr std::uint8_t kTypeVendorAllocation = 0xE1;

// Every primary entry of a set.
inline constexpr std::size_t kSecondaryCount = 1;
inline constexpr std::size_t kSetChecksum = 2;  // u16, over the whole set but these two bytes

// File entry.
inline constexpr std::size_t kFileAttributes = 4;  // u16: the DOS attribute bits in the low byte
inline constexpr std::size_t kCreateTimestamp = 8;
inline constexpr std::size_t kModifyTimestamp = 12;
inline constexpr std::size_t kAccessTimestamp = 16;
inline constexpr std::size_t kCreate10ms = 20;
inline constexpr std::size_t kModify10ms = 21;
inline constexpr std::size_t kCreateUtcOffset = 22;
inline constexpr std::size_t kModifyUtcOffset = 23;
inline constexpr std::size_t kAccessUtcOffset = 24;
// A set is a file entry, one stream extension and 1-17 file name entries.
inline constexpr std::size_t kMinSecondaries = 2;
inline constexpr std::size_t kMaxSecondaries = 18;
// UtcOffset byte: bit 7 says it is valid, bits 0-6 a signed count of 15 minutes.
inline constexpr std::uint8_t kUtcOffsetValid = 0x80;

// Stream extension entry.
inline constexpr std::size_t kSecondaryFlags = 1;
inline constexpr std::size_t kNameLength = 3;
inline constexpr std::size_t kNameHash = 4;         // u16
inline constexpr std::size_t kValidDataLength = 8;  // u64
inline constexpr std::size_t kFirstCluster = 20;    // u32, in every entry that allocates
inline constexpr std::size_t kDataLength = 24;      // u64, in every entry that allocates
inline constexpr std::uint8_t kAllocationPossible = 0x01;
inline constexpr std::uint8_t kNoFatChain = 0x02;  // the data is one contiguous run

// File name entry: 15 UTF-16 units from byte 2.
inline constexpr std::size_t kNameChars = 2;
inline constexpr std::size_t kNameUnitsPerEntry = 15;
inline constexpr std::size_t kMaxNameLength = 255;

// Allocation bitmap entry.
inline constexpr std::size_t kBitmapFlags = 1;  // bit 0: the second bitmap (with the second FAT)

// Up-case table entry.
inline constexpr std::size_t kTableChecksum = 4;  // u32

// Volume label entry: a count of UTF-16 units and up to 11 of them.
inline constexpr std::size_t kLabelLength = 1;
inline constexpr std::size_t kLabelChars = 2;
inline constexpr std::size_t kMaxLabelLength = 11;

// Volume GUID entry.
inline constexpr std::size_t kVolumeGuid = 6;
inline constexpr std::size_t kGuidBytes = 16;

// A directory holds at most 256 MB of entries.
inline constexpr std::uint64_t kMaxDirectoryBytes = 256ull << 20;

}  // namespace morval::exfat::raw
