#pragma once
// A map that keeps only its most recently used entries: the volumes' caches are bounded
// so that memory follows the depth of the tree walked, not the size of the disk.
#include <cstddef>
#include <list>
#include <unordered_map>
#include <utility>

namespace morval {

template <typename Key, typename Value, typename Hash = std::hash<Key>>
class LruMap {
 public:
  explicit LruMap(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  // The value for `key`, now the most recent; null when it is not kept.
  Value* Find(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->second;
  }

  // The value for `key`, left where it stands among the recent ones; null when it is not kept.
  const Value* Peek(const Key& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }

  // Stores `value` under `key` as the most recent, dropping the least recent beyond capacity.
  Value& Put(const Key& key, Value value) {
    if (Value* old = Find(key)) {
      *old = std::move(value);
      return *old;
    }
    order_.emplace_front(key, std::move(value));
    index_.emplace(key, order_.begin());
    if (order_.size() > capacity_) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    return order_.front().second;
  }

  std::size_t size() const { return order_.size(); }
  void Clear() {
    index_.clear();
    order_.clear();
  }

 private:
  using Entry = std::pair<Key, Value>;
  std::size_t capacity_;
  std::list<Entry> order_;
  std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> index_;
};

}  // namespace morval
