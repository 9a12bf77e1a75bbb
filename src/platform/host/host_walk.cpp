#include "platform/host/host_walk.h"

#include <algorithm>

#include "platform/dos/dos_names.h"
#include "platform/dos/dos_types.h"
#include "platform/host/host_status.h"

namespace morval::host {
namespace {

bool SameFolder(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

HostTreeWalk::HostTreeWalk(std::shared_ptr<HostOs> os, std::shared_ptr<FsKinds> kinds, AliasCache& cache,
                           std::shared_ptr<UniqueFd> root, const struct stat& root_st,
                           const std::optional<FcbName>& wanted)
    : os_(std::move(os)), kinds_(std::move(kinds)), cache_(cache), wanted_(wanted) {
  chain_.push_back(Folder{std::move(root), root_st, nullptr, nullptr, {}, 0});
}

HostDir HostTreeWalk::HostDirOf(const Folder& folder) const {
  const int fd = folder.fd->get();
  return HostDir{fd, folder.st.st_dev, kinds_->OfOpen(*os_, fd, folder.st.st_dev), kinds_.get(), birth_};
}

bool HostTreeWalk::Above(const struct stat& st) const {
  return std::any_of(chain_.begin(), chain_.end(), [&st](const Folder& f) { return SameFolder(f.st, st); });
}

HostTreeWalk::~HostTreeWalk() {
  for (Folder& folder : chain_) DropAhead(folder);
}

// A listing reads the folder anyway: its table is made afresh (names it gave before keep
// their aliases), and kept for the steps into its subdirectories. A file the listing
// names as no directory, and whose name is not wanted, is passed over without a look.
Status HostTreeWalk::List(Folder& folder) {
  if (!TakeListing(folder)) {
    MORVAL_TRY(table, cache_.Reread(*os_, folder.fd->get(), folder.st));
    folder.table = std::move(table);
    listing_ = HostDirOf(folder);
    looks_.Make(*os_, listing_.fd, *folder.table, wanted_, listing_.birth);
    looks_ahead_ = false;
  }
  next_ = 0;
  ReadSubdirsAhead(folder);
  return kOk;
}

// The listing read ahead, where it was read whole and can be trusted as a kept table
// is: the folder unchanged since, and settled when it was read (a folder changed just
// now, perhaps by the user watching the walk, is read now).
bool HostTreeWalk::TakeListing(Folder& folder) {
  const std::unique_ptr<FolderAhead> read = std::move(folder.read);
  if (!read || read->list_rc < 0 || !cache_.Adopt(folder.st, read->st, read->listed_at, read->table)) return false;
  folder.table = read->table;
  listing_ = HostDirOf(folder);
  looks_ = std::move(read->looks);
  looks_ahead_ = true;
  return true;
}

// The subdirectories of the folder's own file system are read ahead; a mount point is
// left to the walk, which may keep out of it. Only the held folders read ahead, so the
// descriptors stay bounded.
void HostTreeWalk::ReadSubdirsAhead(Folder& folder) {
  if (!read_ahead_tried_) {
    read_ahead_tried_ = true;
    const std::size_t threads = os_->CallsFromAnyThread() ? ReadAhead::ThreadsHere() : 0;
    if (threads > 0) read_ahead_ = std::make_unique<ReadAhead>(os_, threads, wanted_, birth_);
  }
  if (!read_ahead_ || chain_.size() >= kHeldFolders) return;
  std::vector<const std::string*> names;
  std::vector<std::size_t> places;
  for (const FolderLooks::Entry& e : looks_.entries) {
    if (e.look.rc == 0 && S_ISDIR(e.look.st.st_mode) && e.look.st.st_dev == folder.st.st_dev) {
      names.push_back(&folder.table->host_name(e.place));
      places.push_back(e.place);
    }
  }
  if (names.empty()) return;
  std::vector<ReadAhead::Ticket> tickets = read_ahead_->Queue(folder.fd, names);
  for (std::size_t i = 0; i < tickets.size(); ++i) folder.ahead.emplace_back(places[i], std::move(tickets[i]));
}

// The subdirectory at `place` as read ahead, null where it was not; those before it that
// the walk passed over are let go.
std::unique_ptr<FolderAhead> HostTreeWalk::TakeAhead(Folder& parent, std::size_t place) {
  while (parent.next_ahead < parent.ahead.size() && parent.ahead[parent.next_ahead].first < place) {
    read_ahead_->Drop(parent.ahead[parent.next_ahead++].second);
  }
  if (parent.next_ahead == parent.ahead.size() || parent.ahead[parent.next_ahead].first != place) return nullptr;
  return read_ahead_->Take(parent.ahead[parent.next_ahead++].second);
}

void HostTreeWalk::DropAhead(Folder& folder) {
  for (; folder.next_ahead < folder.ahead.size(); ++folder.next_ahead) {
    read_ahead_->Drop(folder.ahead[folder.next_ahead].second);
  }
  folder.ahead.clear();
  folder.next_ahead = 0;
  folder.read.reset();
}

// A wanted file is read without its extended attributes.
Result<const WalkEntry*> HostTreeWalk::Next() {
  if (!listed_) {
    listed_ = true;
    list_status_ = List(chain_.back());
    if (!list_status_.ok()) return list_status_;
  }
  Folder& here = chain_.back();
  if (!list_status_.ok() || !here.table) return static_cast<const WalkEntry*>(nullptr);
  if (chain_.size() > 1 && next_dot_ < 2) {
    const bool self = next_dot_++ == 0;
    const char* name = self ? "." : "..";
    current_ = WalkEntry{DotEntry(name, self ? here.st : chain_[chain_.size() - 2].st), true,
                         wanted_ && MatchesFcb(*wanted_, NameToFcb(name)), 0};
    return &current_;
  }
  const AliasTable& table = *here.table;
  while (next_ < looks_.entries.size()) {
    const FolderLooks::Entry& looked = looks_.entries[next_++];
    const std::size_t i = looked.place;
    const bool name_wanted = looked.wanted;
    // An entry whose attributes are read is looked at again, just before, where the look
    // was made ahead: its mode and its extended attribute are read together, as they
    // stand, not the one long before the other.
    const bool attributes =
        matched_detail_ == EntryDetail::kWhole || looked.look.rc != 0 || S_ISDIR(looked.look.st.st_mode);
    const EntryLook& look =
        looks_ahead_ && attributes ? LookAtEntry(*os_, listing_.fd, table.host_name(i), listing_.birth) : looked.look;
    MORVAL_TRY(entry, HostEntryOfLook(*os_, listing_, table.host_name(i), table.short_name(i), look,
                                      matched_detail_, &facts_));
    if (!entry) continue;  // gone since the folder was read
    const bool directory = (entry->attr & AttrDirectory) != 0;
    if (name_wanted || directory) {
      current_ = WalkEntry{std::move(*entry), directory || matched_detail_ == EntryDetail::kWhole, name_wanted, i};
      current_.stays_out = directory && OnKernelFileSystem(table.host_name(i), facts_.st);
      return &current_;
    }
  }
  return static_cast<const WalkEntry*>(nullptr);
}

// A directory on another device than its folder is a mount point, of a file system of
// its own.
bool HostTreeWalk::OnKernelFileSystem(const std::string& host_name, const struct stat& st) {
  const FsKind kind = st.st_dev == listing_.dev ? listing_.kind : kinds_->OfEntry(*os_, listing_.fd, host_name, st.st_dev);
  return kind == FsKind::kPseudo;
}

Status HostTreeWalk::Enter(const WalkEntry& subdir) {
  Folder& parent = chain_.back();
  if (!parent.fd || !parent.table || subdir.place >= parent.table->size()) return DosError::kPathNotFound;
  if (!NamesOnlyItself(subdir.entry.name)) return DosError::kGeneralFailure;
  std::unique_ptr<FolderAhead> read = read_ahead_ ? TakeAhead(parent, subdir.place) : nullptr;
  if (read && (!read->fd.valid() || read->stat_rc < 0)) read.reset();  // the walk's own steps tell why
  std::shared_ptr<UniqueFd> fd =
      read ? std::make_shared<UniqueFd>(std::move(read->fd))
           : std::make_shared<UniqueFd>(*os_, os_->OpenDirectory(parent.fd->get(), parent.table->host_name(subdir.place)));
  if (!fd->valid()) return StatusOfLookupError(fd->error());
  struct stat st{};  // as it is now, which tells whether its listing read ahead still holds
  if (const int rc = os_->Stat(fd->get(), st); rc < 0) return StatusOfLookupError(-rc);
  if (Above(st)) return DosError::kGeneralFailure;  // a way back up: the walk would never end
  chain_.push_back(Folder{std::move(fd), st, nullptr, std::move(read), {}, 0});
  if (chain_.size() > kHeldFolders) {
    Folder& let_go = chain_[chain_.size() - 1 - kHeldFolders];
    let_go.fd.reset();
    DropAhead(let_go);
  }
  listed_ = false;
  next_dot_ = 0;
  next_ = 0;
  looks_.entries.clear();
  return kOk;
}

void HostTreeWalk::Leave() {
  if (chain_.size() <= 1) return;
  Folder& parent = chain_[chain_.size() - 2];
  if (!parent.fd && chain_.back().fd) {
    auto fd = std::make_shared<UniqueFd>(*os_, os_->OpenDirectory(chain_.back().fd->get(), ".."));
    struct stat st{};
    // Moved away meanwhile: its other subdirectories are passed over (Enter answers 3).
    if (fd->valid() && os_->Stat(fd->get(), st) == 0 && SameFolder(st, parent.st)) parent.fd = std::move(fd);
  }
  DropAhead(chain_.back());
  chain_.pop_back();
  listed_ = true;
  list_status_ = kOk;
  looks_.entries.clear();  // back up, the rest of the folder is not given again
  next_ = 0;
  next_dot_ = 2;
}

}  // namespace morval::host
