#include "platform/host/host_read_ahead.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace morval::host {

enum class JobState { kQueued, kReading, kDone, kOver };

struct ReadAhead::Job {
  JobState state = JobState::kQueued;
  std::unique_ptr<FolderAhead> folder;
};

void FolderLooks::Make(HostOs& os, int dirfd, const AliasTable& table, const std::optional<FcbName>& wanted,
                       bool birth) {
  entries.clear();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const bool name_wanted = wanted && MatchesFcb(*wanted, NameToFcb(table.short_name(i)));
    if (!name_wanted && table.not_directory(i)) continue;
    entries.push_back(Entry{i, name_wanted, LookAtEntry(os, dirfd, table.host_name(i), birth)});
  }
}

std::size_t ReadAhead::ThreadsFor(unsigned cores) {
  // Beyond three the file system's own locks, not the threads, set the pace.
  constexpr std::size_t kMostThreads = 3;
  return cores <= 1 ? 0 : std::min<std::size_t>(kMostThreads, cores - 1);
}

std::size_t ReadAhead::ThreadsHere() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return ThreadsFor(static_cast<unsigned>(CPU_COUNT(&set)));
  return ThreadsFor(std::thread::hardware_concurrency());
}

// The threads are made with every signal blocked, which they keep: an interrupt or a
// resized terminal reaches the thread that handles it.
ReadAhead::ReadAhead(std::shared_ptr<HostOs> os, std::size_t threads, std::optional<FcbName> wanted, bool birth)
    : os_(std::move(os)), wanted_(wanted), birth_(birth) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    while (threads_.size() < threads) threads_.emplace_back([this] { Serve(); });
  } catch (const std::system_error&) {
    // No more threads to be had: those there are read ahead, or none and the walk reads.
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard lock(lock_);
    ending_ = true;
  }
  queued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::vector<ReadAhead::Ticket> ReadAhead::Queue(const std::shared_ptr<UniqueFd>& parent,
                                                const std::vector<const std::string*>& names) {
  std::vector<Ticket> tickets;
  if (threads_.empty()) return tickets;
  tickets.reserve(names.size());
  for (const std::string* name : names) {
    auto job = std::make_shared<Job>();
    job->folder = std::make_unique<FolderAhead>();
    job->folder->parent = parent;
    job->folder->host_name = *name;
    tickets.push_back(std::move(job));
  }
  {
    const std::lock_guard lock(lock_);
    queue_.insert(queue_.begin(), tickets.begin(), tickets.end());
  }
  queued_.notify_all();
  return tickets;
}

std::unique_ptr<FolderAhead> ReadAhead::Take(const Ticket& ticket) {
  std::unique_lock lock(lock_);
  // While a thread reads the one wanted, the caller reads the next ones itself, rather
  // than wait: the threads may be slower than the walk, or put aside by the scheduler.
  while (ticket->state == JobState::kReading) {
    if (!queue_.empty() && RoomAhead()) {
      ReadNext(lock);
    } else {
      read_.wait(lock);
    }
  }
  const JobState was = ticket->state;
  ticket->state = JobState::kOver;
  std::unique_ptr<FolderAhead> folder = std::move(ticket->folder);
  if (was != JobState::kDone) return nullptr;  // its parent's descriptor goes with it
  taken_so_far_.fetch_add(1, std::memory_order_relaxed);
  // Room again: the threads that wait for it are woken when half the room is free, not
  // for each folder taken.
  const bool wake = --done_ + reading_ == kAhead / 2;
  lock.unlock();
  if (wake) queued_.notify_all();
  return folder;
}

void ReadAhead::Drop(const Ticket& ticket) {
  std::unique_ptr<FolderAhead> gone;  // closed after the lock is let go
  std::unique_lock lock(lock_);
  if (ticket->state == JobState::kReading) {
    ticket->state = JobState::kOver;  // the thread lets it go when done
    return;
  }
  const bool was_done = ticket->state == JobState::kDone;
  ticket->state = JobState::kOver;
  gone = std::move(ticket->folder);
  if (!was_done) return;
  const bool wake = --done_ + reading_ == kAhead / 2;
  lock.unlock();
  if (wake) queued_.notify_all();
}

void ReadAhead::Serve() {
  std::unique_lock lock(lock_);
  for (;;) {
    queued_.wait(lock, [&] { return ending_ || (!queue_.empty() && RoomAhead()); });
    if (ending_) return;
    ReadNext(lock);
  }
}

// Reads the first job of the queue that is still wanted, `lock` held but while reading.
void ReadAhead::ReadNext(std::unique_lock<std::mutex>& lock) {
  Ticket job = std::move(queue_.front());
  queue_.pop_front();
  if (job->state != JobState::kQueued) return;  // taken or dropped before its turn
  job->state = JobState::kReading;
  ++reading_;
  FolderAhead& folder = *job->folder;
  lock.unlock();
  Read(folder);
  lock.lock();
  --reading_;
  if (job->state == JobState::kOver) {
    std::unique_ptr<FolderAhead> gone = std::move(job->folder);
    lock.unlock();
    gone.reset();
    lock.lock();
  } else {
    job->state = JobState::kDone;
    ++done_;
  }
  read_.notify_all();
}

// The steps the walk makes into a subdirectory, in its order, up to the first that fails.
void ReadAhead::Read(FolderAhead& folder) const {
  folder.fd = UniqueFd(*os_, os_->OpenDirectory(folder.parent->get(), folder.host_name));
  folder.parent.reset();
  if (!folder.fd.valid()) return;
  folder.stat_rc = os_->Stat(folder.fd.get(), folder.st);
  if (folder.stat_rc < 0) return;
  folder.listed_at = os_->Now();
  std::vector<ListedName> names;
  folder.list_rc = os_->ListNames(folder.fd.get(), names);
  if (folder.list_rc < 0) return;
  folder.table = std::make_shared<const AliasTable>(std::move(names));
  folder.looks.Make(*os_, folder.fd.get(), *folder.table, wanted_, birth_);
}

}  // namespace morval::host
