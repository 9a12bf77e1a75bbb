/*
 * Gives one entry per call to Next, its place kept in counters and flags: the dots, the records
 * with the label among them, the damage status once, then empty results. Entries made here rather
 * than read from a set carry a marked slot, which IsDotSlot recognises.
 */
#include "platform/exfat/exfat_listing_cursor.h"

namespace morval::exfat {
namespace {

constexpr std::uint8_t kDotSlotMark = 0xD0;

}  // namespace

EntrySlot ListingCursor::DotSlot(std::uint32_t directory) {
  EntrySlot slot;
  slot.directory = directory;
  slot.stored[0] = kDotSlotMark;
  return slot;
}

bool ListingCursor::IsDotSlot(const EntrySlot& slot) { return slot.stored[0] == kDotSlotMark; }

Result<std::optional<DirEntry>> ListingCursor::Next(std::optional<std::size_t>* record) {
  if (record) record->reset();
  if (!root_ && dots_ < 2) {
    DirEntry dot;
    dot.name = dots_ == 0 ? "." : "..";
    dot.attr = AttrDirectory;
    dot.time = self_.time;
    dot.date = self_.date;
    dot.slot = DotSlot(directory_);
    ++dots_;
    return std::optional<DirEntry>(std::move(dot));
  }
  const Listing& l = *listing_;
  // Giving the label does not advance `next_`, so without `label_given_` it would repeat forever.
  // Testing before the records' end also lets a label that follows the last record appear.
  if (root_ && l.label && !label_given_ && next_ == l.label_before) {
    label_given_ = true;
    DirEntry label;
    label.name = LabelName(*l.label);
    label.attr = AttrVolumeLabel;
    label.truth.label = LabelText(*l.label);
    label.slot = DotSlot(directory_);
    return std::optional<DirEntry>(std::move(label));
  }
  if (next_ < l.records.size()) {
    const std::size_t i = next_++;
    if (record) *record = i;
    return std::optional<DirEntry>(EntryOf(l.records[i], l.aliases[i], directory_, geometry_));
  }
  if (!l.status.ok() && !status_given_) {
    status_given_ = true;
    return l.status;
  }
  return std::optional<DirEntry>();
}

}  // namespace morval::exfat
