#pragma once
// The entries a listing of one exFAT directory gives, in the order a DOS directory
// reader gives them: "." and ".." first in a subdirectory (exFAT stores neither; they
// are made here, as DOS shows them), then the files in on-disk order with the root's
// label (attribute 8) where its entry lies.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/dos/volume.h"
#include "platform/exfat/exfat_directory.h"

namespace morval::exfat {

class ListingCursor {
 public:
  ListingCursor(std::shared_ptr<const Listing> listing, const ExfatGeometry& g, bool root, std::uint32_t directory,
                const DirEntry& self)
      : listing_(std::move(listing)), geometry_(g), root_(root), directory_(directory), self_(self) {}

  // The next entry; `record` the index of its record, nullopt for "." , ".." and the
  // label. After the last entry, the listing's damage once, if it met any.
  Result<std::optional<DirEntry>> Next(std::optional<std::size_t>* record = nullptr);
  const Listing& listing() const { return *listing_; }

  // A dot entry's slot: never a set to change.
  static EntrySlot DotSlot(std::uint32_t directory);
  static bool IsDotSlot(const EntrySlot& slot);

 private:
  std::shared_ptr<const Listing> listing_;
  ExfatGeometry geometry_;
  bool root_;
  std::uint32_t directory_;
  DirEntry self_;  // the directory's own entry, whose time "." and ".." show
  std::size_t dots_ = 0;
  std::size_t next_ = 0;
  bool label_given_ = false;
  bool status_given_ = false;
};

}  // namespace morval::exfat
