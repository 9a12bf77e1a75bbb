/*
 * Holds a table of exFAT images, each the same small tree with at most one kind of damage, and the
 * results expected from reading it. Tree() fills a builder, Patched() builds the bytes and passes
 * them to a lambda that overwrites fields at offsets asked from the builder. Patches inside an
 * entry set mostly end with FixSetSum, so that the checksum matches and the intended damage is
 * what a reader meets. The table stores function pointers, so an image is built when its build
 * function is called.
 */
#include "support/exfat_broken_images.h"

#include <cstring>
#include <functional>

#include "support/exfat_image_builder.h"

namespace morval::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr Status kOkStatus = kOk;
constexpr Status kDamage = DosError::kGeneralFailure;

// Low byte first, the byte order of exFAT. Put32 and Put64 split their value down to this one, and
// the caller keeps the range inside the buffer.
void Put16(Bytes& b, std::uint64_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::uint64_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
void Put64(Bytes& b, std::uint64_t at, std::uint64_t v) {
  Put32(b, at, static_cast<std::uint32_t>(v));
  Put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// Makes a patched set pass its checksum again. The length comes from the secondary count in the
// image, plus one for the file entry: a count of 2 sums 3 entries, 96 bytes. Call it after the
// last change to the set, because a patched count also moves the end of the summed range.
void FixSetSum(Bytes& img, std::uint64_t set) {
  const std::size_t entries = img[set + 1] + 1u;
  Put16(img, set + 2, ExfatSetSum(img.data() + set, 32 * entries));
}

// With 512-byte clusters a cluster holds 16 entries. The root takes 3 entries of its own and 5
// sets of 3, so 18 entries or two clusters, and SUB's set starts in the first and ends in the
// second. `extra` runs last, so what it adds follows the fixed entries.
ExfatImageBuilder Tree(void (*extra)(ExfatImageBuilder&) = nullptr) {
  ExfatImageBuilder b({.sector_shift = 9, .cluster_shift = 0, .label = u"BROKEN"});
  b.File("FILE1.TXT", {.size = 100});
  b.File("FILE2.TXT", {.size = 10, .attributes = 0x01});
  b.File("HIDDEN.SYS", {.size = 10, .attributes = 0x06});
  b.File("a long name.txt", {.size = 2000, .layout = ExfatLayout::kFragmented});
  b.Dir("SUB");
  // Twenty sets of 3 entries and DEEP's 3 make 63 entries, 2016 bytes, so SUB fills four clusters.
  // The recipe that loops SUB's chain needs at least two.
  for (int i = 1; i <= 20; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "SUB/A%04d.DAT", i);
    b.File(name, {.size = 1, .attributes = 0});
  }
  b.Dir("SUB/DEEP");
  b.File("SUB/DEEP/LEAF.TXT", {.size = 5, .layout = ExfatLayout::kContiguous, .attributes = 0});
  if (extra) extra(b);
  return b;
}

// The tree built, then changed by `patch` with the builder at hand for where things lie.
Bytes Patched(const std::function<void(Bytes&, const ExfatImageBuilder&)>& patch,
              void (*extra)(ExfatImageBuilder&) = nullptr) {
  ExfatImageBuilder b = Tree(extra);
  Bytes img = b.Build();
  // Build must come first: it fills in the offsets and first clusters that the patch looks up, and
  // the lookups throw for a path that has none.
  patch(img, b);
  return img;
}

// The stream extension of a set, and the file entry itself.
std::uint64_t Stream(const ExfatImageBuilder& b, const char* path) { return b.SetOffset(path) + 32; }

// Two empty directories get one cluster each, so their lengths are already equal when one is
// pointed at the other's cluster.
void TwoFolders(ExfatImageBuilder& b) {
  b.Dir("ONE");
  b.Dir("TWO");
}
// The builder splits paths at "/" alone, so the backslash ends up inside the stored name.
void BadNames(ExfatImageBuilder& b) {
  b.File("back\\slash", {.size = 1});
}
void ColonName(ExfatImageBuilder& b) { b.File("C:VICTIM.TXT", {.size = 1}); }
void ControlName(ExfatImageBuilder& b) { b.File("bell\x07.txt", {.size = 1}); }

// Steps through the root 32 bytes at a time without an end check, so the type must be present. The
// builder puts the bitmap (0x81) and the up-case table (0x82) right behind the label entry, at 32
// and 64 bytes.
std::uint64_t RootEntry(const Bytes& img, const ExfatImageBuilder& b, std::uint8_t type) {
  const std::uint64_t root = b.ClusterOffset(b.FirstCluster(""));
  for (std::uint64_t at = root;; at += 32)
    if (img[at] == type) return at;
}

// The lambdas capture nothing, which lets them convert to the plain function pointer in `build`. A
// recipe that needs a parameter has to name it in its own body.
const std::vector<ExfatBrokenImage> kImages = {
    {"exfat-sound", "nothing: the tree as built", true, kOkStatus, kOkStatus, [] { return Tree().Build(); }},
    {"exfat-set-checksum", "FILE2.TXT's set checksum does not match", true, kDamage, kOkStatus,
     [] { return Patched([](Bytes& img, const ExfatImageBuilder& b) { img[b.SetOffset("FILE2.TXT") + 2] ^= 1; }); }},
    {"exfat-secondary-count-past-set", "LEAF.TXT's set claims 18 secondaries", true, kDamage, kOkStatus,
     [] {
       return Patched([](Bytes& img, const ExfatImageBuilder& b) {
         // The true count is 2. Claiming 18 makes a set of 19 entries, 608 bytes, while DEEP's
         // directory is one cluster of 512. FixSetSum then also sums 96 bytes of the next cluster,
         // which holds LEAF.TXT's data.
         img[b.SetOffset("SUB/DEEP/LEAF.TXT") + 1] = 18;
         FixSetSum(img, b.SetOffset("SUB/DEEP/LEAF.TXT"));
       });
     }},
    {"exfat-name-length-past-entries", "FILE1.TXT's name length is 200 in one name entry", true, kDamage, kOkStatus,
     [] {
       return Patched([](Bytes& img, const ExfatImageBuilder& b) {
         // Byte 3 of the stream entry is the name length. 200 units would need 14 name entries of
         // 15 units, and the set has one.
         img[Stream(b, "FILE1.TXT") + 3] = 200;
         FixSetSum(img, b.SetOffset("FILE1.TXT"));
       });
     }},
    {"exfat-stream-missing", "FILE1.TXT's second entry is a name entry", true, kDamage, kOkStatus,
     [] {
       return Patched([](Bytes& img, const ExfatImageBuilder& b) {
         // Turns the stream type 0xC0 into the name type 0xC1; the count of secondaries stays
         // right.
         img[Stream(b, "FILE1.TXT")] = 0xC1;
         FixSetSum(img, b.SetOffset("FILE1.TXT"));
       });
     }},
    {"exfat-critical-unknown-entry", "FILE2.TXT's set begins with the unknown critical type 0x86", true, kDamage,
     kOkStatus,
     [] { return Patched([](Bytes& img, const ExfatImageBuilder& b) { img[b.SetOffset("FILE2.TXT")] = 0x86; }); }},
    {"exfat-root-chain-loops", "the root's cluster links to itself", true, kDamage, kDamage,
     [] {
       return Patched([](Bytes& img, const ExfatImageBuilder& b) {
         // FAT entries are 4 bytes wide. The root's first cluster used to link to its second one,
         // which can no longer be reached.
         Put32(img, b.FatOffset() + 4ull * b.FirstCluster(""), b.FirstCluster(""));
       });
     }},
    {"exfat-dir-chain-loops", "SUB's second cluster links back to its first", true, kDamage, kOkStatus,
     [] {
       return Patched([](Bytes& img, const ExfatImageBuilder& b) {
         const std::uint32_t sub = b.FirstCluster("SUB");
         // The builder lays a directory in consecutive clusters, so sub + 1 is the second of SUB's
         // four. The last two drop out of the chain.
         Put32(img, b.FatOffset() + 4ull * (sub + 1), sub);
       });
     }},
    {"exfat-contiguous-past-volume", "FILE1.TXT is a contiguous run of 1 TB", true, kDamage, kOkStatus,
     [] {
       return Patched([](Bytes& img, const ExfatImageBuilder& b) {
         const std::uint64_t s = Stream(b, "FILE1.TXT");
         // Flag 0x02 says that the clusters are consecutive and the FAT is not to be followed.
         // Both lengths are raised together, since a valid length above the data length would be a
         // different kind of damage.
         img[s + 1] |= 0x02;
         Put64(img, s + 8, 1ull << 40);
         Put64(img, s + 24, 1ull << 40);
         FixSetSum(img, b.SetOffset("FILE1.TXT"));
       });
     }},
    {"exfat-first-cluster-outside-heap", "FILE1.TXT starts at cluster 0xFFFFFF00", true, kDamage, kOkStatus,
     [] {
       return Patched([](Bytes& img, const ExfatImageBuilder& b) {
         // Byte 20 of the stream entry holds the first cluster; the file's length of 100 stays.
         Put32(img, Stream(b, "FILE1.TXT") + 20, 0xFFFFFF00u);
         FixSetSum(img, b.SetOffset("FILE1.TXT"));
       });
     }},
    {"exfat-valid-length-past-length", "FILE2.TXT's valid data length is past its length", true, kDamage,
     kOkStatus,
     [] {
       return Patched([](Bytes& img, const ExfatImageBuilder& b) {
         // The data length at byte 24 stays 10, so 1000 valid bytes exceed it.
         Put64(img, Stream(b, "FILE2.TXT") + 8, 1000);
         FixSetSum(img, b.SetOffset("FILE2.TXT"));
       });
     }},
    {"exfat-dir-points-at-root", "SUB/DEEP's stream names the root's cluster", true, kDamage, kOkStatus,
     [] {
       return Patched([](Bytes& img, const ExfatImageBuilder& b) {
         // DEEP keeps its length of 512, so a walk that follows it meets the first cluster of the
         // root again, and SUB's file entry with it.
         Put32(img, Stream(b, "SUB/DEEP") + 20, b.FirstCluster(""));
         FixSetSum(img, b.SetOffset("SUB/DEEP"));
       });
     }},
    {"exfat-dir-points-at-parent", "SUB/DEEP's stream is SUB's: its cluster and its length", true, kDamage, kOkStatus,
     [] {
       return Patched([](Bytes& img, const ExfatImageBuilder& b) {
         const std::uint64_t deep = Stream(b, "SUB/DEEP"), sub = Stream(b, "SUB");
         // The length has to come along, as SUB has 2048 bytes and DEEP 512. The flags byte is not
         // copied: both directories are chained, so it is the same already.
         std::memcpy(img.data() + deep + 8, img.data() + sub + 8, 24);  // valid length, cluster, length
         FixSetSum(img, b.SetOffset("SUB/DEEP"));
       });
     }},
    {"exfat-cross-linked-dirs", "ONE and TWO share one cluster", true, kDamage, kOkStatus,
     [] {
       return Patched(
           [](Bytes& img, const ExfatImageBuilder& b) {
             Put32(img, Stream(b, "TWO") + 20, b.FirstCluster("ONE"));
             FixSetSum(img, b.SetOffset("TWO"));
           },
           TwoFolders);
     }},
    {"exfat-dir-zero-length", "SUB/DEEP's data length is 0", true, kDamage, kOkStatus,
     [] {
       return Patched([](Bytes& img, const ExfatImageBuilder& b) {
         // The first cluster stays set, so the entry names a cluster but has no data in it.
         Put64(img, Stream(b, "SUB/DEEP") + 8, 0);
         Put64(img, Stream(b, "SUB/DEEP") + 24, 0);
         FixSetSum(img, b.SetOffset("SUB/DEEP"));
       });
     }},
    {"exfat-name-backslash", "a file named back\\slash", true, kDamage, kOkStatus,
     [] { return Patched([](Bytes&, const ExfatImageBuilder&) {}, BadNames); }},
    {"exfat-name-drive-colon", "a file named C:VICTIM.TXT", true, kDamage, kOkStatus,
     [] { return Patched([](Bytes&, const ExfatImageBuilder&) {}, ColonName); }},
    {"exfat-name-control", "a file whose name holds a control character", true, kDamage, kOkStatus,
     [] { return Patched([](Bytes&, const ExfatImageBuilder&) {}, ControlName); }},
    {"exfat-bitmap-lies", "the bitmap calls its own cluster free", true, kOkStatus, kDamage,
     [] {
       return Patched([](Bytes& img, const ExfatImageBuilder& b) {
         const std::uint64_t bitmap = RootEntry(img, b, 0x81);
         const std::uint32_t first = img[bitmap + 20] | img[bitmap + 21] << 8;
         // The byte index is taken as 0, which holds for clusters 2 to 9. The builder allocates
         // the bitmap first, at cluster 2, so bit 0 of the bitmap's first byte is cleared.
         img[b.ClusterOffset(first)] &= static_cast<std::uint8_t>(~(1u << ((first - 2) % 8)));
       });
     }},
    {"exfat-bitmap-too-short", "the bitmap is one byte long", true, kOkStatus, kDamage,
     [] {
       return Patched([](Bytes& img, const ExfatImageBuilder& b) { Put64(img, RootEntry(img, b, 0x81) + 24, 1); });
     }},
    {"exfat-upcase-checksum", "the up-case table's checksum does not match", true, kOkStatus, kOkStatus,
     [] { return Patched([](Bytes& img, const ExfatImageBuilder& b) { img[RootEntry(img, b, 0x82) + 4] ^= 1; }); }},
    {"exfat-main-boot-damaged", "the main boot region's serial number changed under its checksum", true, kOkStatus,
     kOkStatus, [] { return Patched([](Bytes& img, const ExfatImageBuilder&) { img[100] ^= 1; }); }},
    {"exfat-both-boots-damaged", "both boot regions' serial numbers changed", false, kOkStatus, kOkStatus,
     [] {
       return Patched([](Bytes& img, const ExfatImageBuilder& b) {
         img[100] ^= 1;
         // The backup region starts at sector 12, so with 512-byte sectors its serial number is at
         // byte 6244. Changing the main copy alone leaves an image that is still expected to
         // mount.
         img[12 * b.SectorBytes() + 100] ^= 1;
       });
     }},
    {"exfat-cluster-64mb", "clusters of 64 MB in both boot regions", false, kOkStatus, kOkStatus,
     [] {
       return Patched([](Bytes& img, const ExfatImageBuilder& b) {
         // Byte 109 is the cluster shift: 9 + 17 gives 2^26 bytes, 64 MB.
         img[109] = 17;
         img[12 * b.SectorBytes() + 109] = 17;
       });
     }},
};

}  // namespace

// The table is filled during static initialization, so an initializer in another source file must
// not rely on it.
const std::vector<ExfatBrokenImage>& ExfatBrokenImages() { return kImages; }

std::vector<std::uint8_t> ExfatSoundTree() { return Tree().Build(); }

}  // namespace morval::test
