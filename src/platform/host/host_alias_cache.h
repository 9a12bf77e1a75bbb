#pragma once
// The short names of host directories, kept for the directories used last. A drive-wide
// find opens every directory by its path of short names and may change entries by name,
// so each step down would otherwise read and sort each parent again.
//
// A table is known by the directory's device and inode and is trusted while the
// directory's modification time is the one it was built at. A table built within a few
// seconds of that time is rebuilt on every use: a file system with coarse timestamps
// could change the directory again within the same tick.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/lru_map.h"
#include "platform/dos/status.h"
#include "platform/host/host_os.h"

namespace morval::host {

class AliasTable {
 public:
  // In any order. Names that `earlier` (the last table of the same directory) gave an
  // alias keep it.
  explicit AliasTable(std::vector<ListedName> listed, const AliasTable* earlier = nullptr);
  std::size_t size() const { return host_names_.size(); }
  // In byte order of the host names.
  const std::string& host_name(std::size_t i) const { return host_names_[i]; }
  const std::string& short_name(std::size_t i) const { return own_names_ ? host_names_[i] : short_names_[i]; }
  // The listing said the entry is no directory.
  bool not_directory(std::size_t i) const { return not_directory_[i] != 0; }
  // The host name behind a short name as the user typed it (a-z taken as capitals).
  const std::string* HostNameOf(const std::string& dos_name) const;
  const std::string* ShortNameOf(const std::string& host_name) const;

 private:
  std::vector<std::string> host_names_;
  // Every host name is its own short name (the common folder of 8.3 names): short_names_
  // stays empty and the host names stand for both.
  bool own_names_ = false;
  std::vector<std::string> short_names_;
  std::vector<std::uint8_t> not_directory_;
  // The entries in order of their short names, made the first time a name is looked up:
  // most tables only list a directory and are never asked.
  mutable std::vector<std::uint32_t> by_short_name_;
};

class AliasCache {
 public:
  explicit AliasCache(std::size_t capacity = 64) : slots_(capacity) {}

  // The table of the directory open at `dirfd`, whose fstat is `st`.
  Result<std::shared_ptr<const AliasTable>> TableOf(HostOs& os, int dirfd, const struct stat& st);
  // A table read afresh, which replaces the one kept.
  Result<std::shared_ptr<const AliasTable>> Reread(HostOs& os, int dirfd, const struct stat& st);
  // The table of the directory (fstat `st` now) as an earlier reading made it, at
  // `built`, of the directory as it was then (`then`), taken as Reread's own where it
  // can be trusted as a kept table is: the directory's time is the same, and was well
  // before `built`. False, and nothing kept, where it cannot, or where a table of the
  // directory is kept already (whose aliases a table made afresh must keep).
  bool Adopt(const struct stat& st, const struct stat& then, const struct timespec& built,
             std::shared_ptr<const AliasTable> table);

 private:
  struct Key {
    dev_t dev;
    ino_t ino;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return std::hash<ino_t>()(k.ino) * 31 + std::hash<dev_t>()(k.dev); }
  };
  struct Slot {
    struct timespec mtime;
    bool settled;  // built well after mtime, so a later change shows as a new mtime
    std::shared_ptr<const AliasTable> table;
  };

  LruMap<Key, Slot, KeyHash> slots_;
};

}  // namespace morval::host
