#include "platform/host/host_alias_cache.h"

#include <algorithm>
#include <cstring>

#include "platform/host/host_os.h"
#include "platform/dos/short_names.h"
#include "platform/host/host_status.h"

namespace morval::host {
namespace {

// Seconds between a directory's change and a table that can be trusted to have seen all
// of it; FAT keeps times to two seconds.
constexpr time_t kSettleSeconds = 3;

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A name's first eight bytes, the first the highest, zeros past its end: numbers in the
// byte order of the names (no name holds a zero byte), equal only when the names begin alike.
std::uint64_t PrefixKey(const std::string& name) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, name.data(), std::min<std::size_t>(name.size(), sizeof bytes));
  std::uint64_t key = 0;
  for (const unsigned char b : bytes) key = key << 8 | b;
  return key;
}

struct Ordered {
  std::uint64_t prefix;
  std::uint32_t index;
};

}  // namespace

AliasTable::AliasTable(std::vector<ListedName> listed, const AliasTable* earlier) {
  // std::string compares bytes as unsigned: byte order of the host names. The order is
  // found on each name's first eight bytes as a number with its index, which most
  // comparisons settle without reaching the names.
  std::vector<Ordered> order(listed.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = Ordered{PrefixKey(listed[i].name), i};
  std::sort(order.begin(), order.end(), [&](const Ordered& a, const Ordered& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return listed[a.index].name < listed[b.index].name;
  });
  host_names_.reserve(listed.size());
  not_directory_.reserve(listed.size());
  for (const auto [prefix, i] : order) {
    host_names_.push_back(std::move(listed[i].name));
    not_directory_.push_back(listed[i].not_directory ? 1 : 0);
  }
  // Only aliases need keeping, and every alias has its "~": a plain name comes back by itself.
  std::unordered_map<std::string, std::string> kept;
  if (earlier) {
    for (std::size_t i = 0; i < earlier->size(); ++i) {
      if (earlier->short_name(i).find('~') != std::string::npos) kept.emplace(earlier->host_name(i), earlier->short_name(i));
    }
  }
  short_names_ = AssignShortNames(host_names_, kept);
}

const std::string* AliasTable::HostNameOf(const std::string& dos_name) const {
  const auto by_short = [this](std::uint32_t a, std::uint32_t b) { return short_names_[a] < short_names_[b]; };
  if (by_short_name_.size() != short_names_.size()) {
    by_short_name_.resize(short_names_.size());
    for (std::uint32_t i = 0; i < by_short_name_.size(); ++i) by_short_name_[i] = i;
    std::sort(by_short_name_.begin(), by_short_name_.end(), by_short);
  }
  const std::string wanted = FoldForLookup(dos_name);
  const auto it = std::lower_bound(by_short_name_.begin(), by_short_name_.end(), wanted,
                                   [this](std::uint32_t i, const std::string& name) { return short_names_[i] < name; });
  if (it == by_short_name_.end() || short_names_[*it] != wanted) return nullptr;
  return &host_names_[*it];
}

const std::string* AliasTable::ShortNameOf(const std::string& host_name) const {
  const auto it = std::lower_bound(host_names_.begin(), host_names_.end(), host_name);
  if (it == host_names_.end() || *it != host_name) return nullptr;
  return &short_names_[static_cast<std::size_t>(it - host_names_.begin())];
}

Result<std::shared_ptr<const AliasTable>> AliasCache::TableOf(HostOs& os, int dirfd, const struct stat& st) {
  const Key key{st.st_dev, st.st_ino};
  const Slot* kept = slots_.Peek(key);
  if (kept != nullptr && kept->settled && SameTime(kept->mtime, st.st_mtim)) return slots_.Find(key)->table;
  return Reread(os, dirfd, st);
}

Result<std::shared_ptr<const AliasTable>> AliasCache::Reread(HostOs& os, int dirfd, const struct stat& st) {
  const struct timespec built = os.Now();
  std::vector<ListedName> names;
  if (const int rc = os.ListNames(dirfd, names); rc < 0) return StatusOfLookupError(-rc);
  const Key key{st.st_dev, st.st_ino};
  const Slot* earlier = slots_.Peek(key);
  auto table = std::make_shared<const AliasTable>(std::move(names), earlier == nullptr ? nullptr : earlier->table.get());
  const bool settled = built.tv_sec - st.st_mtim.tv_sec >= kSettleSeconds;
  slots_.Put(key, Slot{st.st_mtim, settled, table});
  return std::shared_ptr<const AliasTable>(table);
}

}  // namespace morval::host
