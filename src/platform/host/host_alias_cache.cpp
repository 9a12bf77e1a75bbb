#include "platform/host/host_alias_cache.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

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
  std::uint64_t key = 0;
  std::memcpy(&key, name.data(), std::min<std::size_t>(name.size(), sizeof key));
  if constexpr (std::endian::native == std::endian::little) key = __builtin_bswap64(key);
  return key;
}

struct Ordered {
  std::uint64_t prefix;
  std::uint32_t index;
};

// Below this many names a comparison sort is quicker than the passes of the radix sort.
constexpr std::size_t kRadixFrom = 256;

// Sorts on the prefixes alone, a byte at a time from the last: one counting pass for all
// eight bytes, then a stable pass for each byte the names do not all share.
void RadixSortByPrefix(std::vector<Ordered>& order) {
  constexpr int kBytes = 8;
  std::vector<std::array<std::uint32_t, 256>> counts(kBytes);
  for (const Ordered& o : order) {
    for (int b = 0; b < kBytes; ++b) ++counts[b][o.prefix >> (8 * b) & 0xFF];
  }
  std::vector<Ordered> spare(order.size());
  for (int b = 0; b < kBytes; ++b) {
    std::array<std::uint32_t, 256>& count = counts[b];
    if (count[order.front().prefix >> (8 * b) & 0xFF] == order.size()) continue;  // one byte for all
    std::uint32_t next = 0;
    for (std::uint32_t& c : count) next += std::exchange(c, next);
    for (const Ordered& o : order) spare[count[o.prefix >> (8 * b) & 0xFF]++] = o;
    order.swap(spare);
  }
}

// The names' places in byte order of the names (std::string compares bytes as unsigned).
// The order is found on each name's first eight bytes as a number, which settles most
// names without reaching them; names that begin alike are then put in order by the rest.
std::vector<Ordered> ByteOrder(const std::vector<ListedName>& listed) {
  std::vector<Ordered> order(listed.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = Ordered{PrefixKey(listed[i].name), i};
  const auto by_name = [&](const Ordered& a, const Ordered& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return listed[a.index].name < listed[b.index].name;
  };
  if (order.size() < kRadixFrom) {
    std::sort(order.begin(), order.end(), by_name);
    return order;
  }
  RadixSortByPrefix(order);
  for (auto run = order.begin(); run != order.end();) {
    const auto end = std::find_if(run, order.end(), [&](const Ordered& o) { return o.prefix != run->prefix; });
    if (end - run > 1) std::sort(run, end, by_name);
    run = end;
  }
  return order;
}

// Whether each name is its own short name, none twice (a listing gives no name twice,
// but a file system may be damaged).
bool AllOwnShortNames(const std::vector<std::string>& sorted) {
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (!IsOwnShortName(sorted[i]) || (i > 0 && sorted[i] == sorted[i - 1])) return false;
  }
  return true;
}

}  // namespace

AliasTable::AliasTable(std::vector<ListedName> listed, const AliasTable* earlier) {
  const std::vector<Ordered> order = ByteOrder(listed);
  host_names_.reserve(listed.size());
  not_directory_.reserve(listed.size());
  for (const auto [prefix, i] : order) {
    host_names_.push_back(std::move(listed[i].name));
    not_directory_.push_back(listed[i].not_directory ? 1 : 0);
  }
  own_names_ = AllOwnShortNames(host_names_);
  if (own_names_) return;
  // Only aliases need keeping, and every alias has its "~": a plain name comes back by
  // itself, and so does every name of a table whose names were all their own.
  std::unordered_map<std::string, std::string> kept;
  if (earlier && !earlier->own_names_) {
    for (std::size_t i = 0; i < earlier->size(); ++i) {
      if (earlier->short_name(i).find('~') != std::string::npos) kept.emplace(earlier->host_name(i), earlier->short_name(i));
    }
  }
  short_names_ = AssignShortNames(host_names_, kept);
}

const std::string* AliasTable::HostNameOf(const std::string& dos_name) const {
  const std::string wanted = FoldForLookup(dos_name);
  if (own_names_) {  // in the order of the short names already
    const auto it = std::lower_bound(host_names_.begin(), host_names_.end(), wanted);
    return it == host_names_.end() || *it != wanted ? nullptr : &*it;
  }
  const auto by_short = [this](std::uint32_t a, std::uint32_t b) { return short_names_[a] < short_names_[b]; };
  if (by_short_name_.size() != short_names_.size()) {
    by_short_name_.resize(short_names_.size());
    for (std::uint32_t i = 0; i < by_short_name_.size(); ++i) by_short_name_[i] = i;
    std::sort(by_short_name_.begin(), by_short_name_.end(), by_short);
  }
  const auto it = std::lower_bound(by_short_name_.begin(), by_short_name_.end(), wanted,
                                   [this](std::uint32_t i, const std::string& name) { return short_names_[i] < name; });
  if (it == by_short_name_.end() || short_names_[*it] != wanted) return nullptr;
  return &host_names_[*it];
}

const std::string* AliasTable::ShortNameOf(const std::string& host_name) const {
  const auto it = std::lower_bound(host_names_.begin(), host_names_.end(), host_name);
  if (it == host_names_.end() || *it != host_name) return nullptr;
  return &short_name(static_cast<std::size_t>(it - host_names_.begin()));
}

Result<std::shared_ptr<const AliasTable>> AliasCache::TableOf(HostOs& os, int dirfd, const struct stat& st) {
  const Key key{st.st_dev, st.st_ino};
  const Slot* kept = slots_.Peek(key);
  if (kept != nullptr && kept->settled && SameTime(kept->mtime, st.st_mtim)) return slots_.Find(key)->table;
  return Reread(os, dirfd, st);
}

bool AliasCache::Adopt(const struct stat& st, const struct stat& then, const struct timespec& built,
                       std::shared_ptr<const AliasTable> table) {
  const Key key{st.st_dev, st.st_ino};
  if (then.st_dev != st.st_dev || then.st_ino != st.st_ino || !SameTime(then.st_mtim, st.st_mtim)) return false;
  if (built.tv_sec - st.st_mtim.tv_sec < kSettleSeconds || slots_.Peek(key) != nullptr) return false;
  slots_.Put(key, Slot{st.st_mtim, true, std::move(table)});
  return true;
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
