#pragma once
// The subdirectories a walk of a host folder is about to enter, opened, listed and
// looked at ahead of it by a few threads while the walk reports the folder it stands in.
// A walk goes depth first, so the subdirectories queued last are read first. What a
// thread finds is what the walk's own steps would have found, only sooner; a step that
// failed is not used, the walk makes it again and reports its answer as it would have.
//
// At most kAhead folders are read and not yet taken, each holding its descriptor.
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/dos_names.h"
#include "platform/host/host_alias_cache.h"
#include "platform/host/host_entry.h"
#include "platform/host/host_os.h"

namespace morval::host {

// The entries of a listing that a walk looks at, in its order, and what the looks found.
struct FolderLooks {
  struct Entry {
    std::size_t place;  // in the table
    bool wanted;        // by its name
    EntryLook look;
  };
  std::vector<Entry> entries;

  // The looks at the entries of `table` (of the directory open at `dirfd`) that the walk
  // gives: the wanted names, and every entry that the listing does not call no directory.
  void Make(HostOs& os, int dirfd, const AliasTable& table, const std::optional<FcbName>& wanted, bool birth);
};

// One subdirectory as read ahead. `fd` not valid: the open failed, and nothing further
// was tried; likewise a failed stat_rc or list_rc ends what was found.
struct FolderAhead {
  std::shared_ptr<UniqueFd> parent;  // until it is opened
  std::string host_name;
  UniqueFd fd;
  int stat_rc = -1;
  struct stat st {};
  struct timespec listed_at {};  // just before it was listed
  int list_rc = -1;
  std::shared_ptr<const AliasTable> table;  // made with no earlier table of the folder
  FolderLooks looks;
};

class ReadAhead {
 public:
  static constexpr std::size_t kAhead = 16;
  struct Job;
  using Ticket = std::shared_ptr<Job>;

  // For a walk that wants `wanted` (and birth times, with `birth`).
  ReadAhead(std::shared_ptr<HostOs> os, std::size_t threads, std::optional<FcbName> wanted, bool birth);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Folders taken as read ahead by any walk of the process so far (for tests).
  static std::size_t TakenSoFar() { return taken_so_far_.load(std::memory_order_relaxed); }

  // The threads a machine of `cores` cores gives the reading ahead.
  static std::size_t ThreadsFor(unsigned cores);
  // ... and this process, on the cores it may run on (taskset, a container's CPU set).
  static std::size_t ThreadsHere();

  // Queues the subdirectories `names` of the folder open at `parent`, in that order,
  // before every one queued earlier; a ticket for each.
  std::vector<Ticket> Queue(const std::shared_ptr<UniqueFd>& parent, const std::vector<const std::string*>& names);
  // The subdirectory as read ahead, once its reading is done (it waits for one under
  // way); null for one not begun yet, which then is not read ahead.
  std::unique_ptr<FolderAhead> Take(const Ticket& ticket);
  // The subdirectory is not wanted: not read, or what was read let go.
  void Drop(const Ticket& ticket);

 private:
  void Serve();
  void ReadNext(std::unique_lock<std::mutex>& lock);
  void Read(FolderAhead& folder) const;
  bool RoomAhead() const { return done_ + reading_ < kAhead; }

  const std::shared_ptr<HostOs> os_;
  const std::optional<FcbName> wanted_;
  const bool birth_;
  std::vector<std::thread> threads_;

  std::mutex lock_;  // guards all below and each job's state
  std::condition_variable queued_;  // work, room ahead, or the end
  std::condition_variable read_;    // a reading is done
  std::deque<Ticket> queue_;
  std::size_t done_ = 0;     // read and neither taken nor dropped
  std::size_t reading_ = 0;  // being read
  bool ending_ = false;
  static inline std::atomic<std::size_t> taken_so_far_{0};
};

}  // namespace morval::host
