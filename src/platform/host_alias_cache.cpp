/*
 * Gives the names in a host directory their short aliases and keeps the resulting tables, keyed by
 * device and inode, in a list ordered by last use. A lookup reuses a table only while it is
 * settled and the directory's modification time is unchanged; otherwise the directory is read
 * again. The table being replaced seeds the new one, so aliases survive a reread.
 */
#include "platform/host_alias_cache.h"

#include <algorithm>

#include "platform/host_os.h"
#include "platform/host_short_names.h"
#include "platform/host_status.h"

namespace morval {
namespace {

// Seconds between a directory's change and a table that can be trusted to have seen all
// of it; FAT keeps times to two seconds.
constexpr time_t kSettleSeconds = 3;

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

AliasTable::AliasTable(std::vector<std::string> host_names, const AliasTable* earlier)
    : host_names_(std::move(host_names)) {
  std::sort(host_names_.begin(), host_names_.end());  // std::string compares bytes as unsigned
  std::unordered_map<std::string, std::string> kept;
  if (earlier) {
    for (std::size_t i = 0; i < earlier->size(); ++i) {
      kept.emplace(earlier->host_name(i), earlier->short_name(i));
    }
  }
  // With "longfile2.txt" already holding LONGFI~1.TXT, a new "longfile1.txt" gets LONGFI~2.TXT,
  // although it sorts first.
  short_names_ = host_names::AssignShortNames(host_names_, kept);
  by_short_name_.reserve(short_names_.size());
  for (std::size_t i = 0; i < short_names_.size(); ++i) by_short_name_.emplace(short_names_[i], i);
}

const std::string* AliasTable::HostNameOf(const std::string& dos_name) const {
  const auto it = by_short_name_.find(host_names::FoldForLookup(dos_name));
  return it == by_short_name_.end() ? nullptr : &host_names_[it->second];
}

const std::string* AliasTable::ShortNameOf(const std::string& host_name) const {
  // Relies on the byte order the constructor sorted into.
  const auto it = std::lower_bound(host_names_.begin(), host_names_.end(), host_name);
  if (it == host_names_.end() || *it != host_name) return nullptr;
  return &short_names_[static_cast<std::size_t>(it - host_names_.begin())];
}

Result<std::shared_ptr<const AliasTable>> AliasCache::TableOf(HostOs& os, int dirfd, const struct stat& st) {
  const auto it = index_.find(Key{st.st_dev, st.st_ino});
  if (it != index_.end() && it->second->settled && SameTime(it->second->mtime, st.st_mtim)) {
    // Splicing leaves the iterator in index_ valid, so only the order of use changes.
    recent_.splice(recent_.begin(), recent_, it->second);
    return it->second->table;
  }
  return Reread(os, dirfd, st);
}

Result<std::shared_ptr<const AliasTable>> AliasCache::Reread(HostOs& os, int dirfd, const struct stat& st) {
  // Taken before the listing, so a slow read cannot make the table look settled.
  const struct timespec built = os.Now();
  std::vector<std::string> names;
  // A failed read returns before the earlier slot is touched.
  if (const int rc = os.ListNames(dirfd, names); rc < 0) return StatusOfLookupError(-rc);
  const Key key{st.st_dev, st.st_ino};
  const auto earlier = index_.find(key);
  auto table = std::make_shared<const AliasTable>(std::move(names),
                                                  earlier == index_.end() ? nullptr : earlier->second->table.get());
  if (const auto it = earlier; it != index_.end()) {
    recent_.erase(it->second);
    index_.erase(it);
  }
  // Modified at second 100 and read at 102, the table is unsettled and the next TableOf rereads;
  // read at 103, it is kept.
  const bool settled = built.tv_sec - st.st_mtim.tv_sec >= kSettleSeconds;
  recent_.push_front(Slot{key, st.st_mtim, settled, table});
  index_[key] = recent_.begin();
  // The slot longest unused goes; callers still holding its table keep it alive.
  if (recent_.size() > capacity_) {
    index_.erase(recent_.back().key);
    recent_.pop_back();
  }
  return std::shared_ptr<const AliasTable>(table);
}

}  // namespace morval
