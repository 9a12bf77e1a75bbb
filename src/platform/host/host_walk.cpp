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
  chain_.push_back(Folder{std::move(root), root_st, nullptr});
}

HostDir HostTreeWalk::HostDirOf(const Folder& folder) const {
  const int fd = folder.fd->get();
  return HostDir{fd, folder.st.st_dev, kinds_->OfOpen(*os_, fd, folder.st.st_dev), kinds_.get(), birth_};
}

bool HostTreeWalk::Above(const struct stat& st) const {
  return std::any_of(chain_.begin(), chain_.end(), [&st](const Folder& f) { return SameFolder(f.st, st); });
}

// A listing reads the folder anyway: its table is made afresh (names it gave before keep
// their aliases), and kept for the steps into its subdirectories.
Status HostTreeWalk::List(Folder& folder) {
  MORVAL_TRY(table, cache_.Reread(*os_, folder.fd->get(), folder.st));
  folder.table = std::move(table);
  listing_ = HostDirOf(folder);
  return kOk;
}

// A file the listing names as no directory, and whose name is not wanted, is passed over
// without a look at it; a wanted one is looked at without its extended attributes.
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
  while (next_ < table.size()) {
    const std::size_t i = next_++;
    const bool name_wanted = wanted_ && MatchesFcb(*wanted_, NameToFcb(table.short_name(i)));
    if (!name_wanted && table.not_directory(i)) continue;
    MORVAL_TRY(entry, ReadHostEntry(*os_, listing_, table.host_name(i), table.short_name(i), matched_detail_, &facts_));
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
  auto fd = std::make_shared<UniqueFd>(*os_, os_->OpenDirectory(parent.fd->get(), parent.table->host_name(subdir.place)));
  if (!fd->valid()) return StatusOfLookupError(fd->error());
  struct stat st{};
  if (const int rc = os_->Stat(fd->get(), st); rc < 0) return StatusOfLookupError(-rc);
  if (Above(st)) return DosError::kGeneralFailure;  // a way back up: the walk would never end
  chain_.push_back(Folder{std::move(fd), st, nullptr});
  if (chain_.size() > kHeldFolders) chain_[chain_.size() - 1 - kHeldFolders].fd.reset();
  listed_ = false;
  next_dot_ = 0;
  next_ = 0;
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
  chain_.pop_back();
  listed_ = true;
  list_status_ = kOk;
  next_ = chain_.back().table ? chain_.back().table->size() : 0;
  next_dot_ = 2;
}

}  // namespace morval::host
