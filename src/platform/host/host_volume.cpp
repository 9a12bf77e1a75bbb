#include "platform/host/host_volume.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/dos/dos_names.h"
#include "platform/dos/dos_types.h"
#include "platform/host/host_entry.h"
#include "platform/host/host_fs_kind.h"
#include "platform/dos/short_names.h"
#include "platform/host/host_status.h"
#include "platform/host/host_walk.h"

namespace morval::host {

// A directory reached by a walk, with what its listing needs. The descriptor may be one
// the chain keeps; a reader shares it.
struct HostVolume::Opened {
  std::shared_ptr<UniqueFd> fd;
  struct stat st{};
  struct stat parent_st{};  // for ".."; the directory itself at the root
};

// One directory of the chain that the last walk went down.
struct HostVolume::Held {
  std::string component;  // the short name it was reached by, a-z as capitals; empty for the root
  std::shared_ptr<UniqueFd> fd;
  struct stat st{};  // when it was opened: a new change time says it has changed since
  // Its alias table as last found: the one the next level's name was found in, or its
  // listing's. While the volume's table of the directory is still this one, the
  // directory has not changed, and that name still leads where it led.
  std::shared_ptr<const AliasTable> table;
};

// A run of changes as the listings of the volume take part in it: the report's flush,
// which a listing makes before it reads an entry, and the volume's generation. The
// generation moves on at every moment after which what a listing read may be stale: the
// report written out (a reader may hold it back for as long as it likes) and every
// change the volume makes. Facts read in generation G stand for a look of their own
// while the generation is still G.
struct RunClock {
  std::function<Status()> before_write;  // while a run lasts
  std::uint64_t generation = 0;          // 0 outside a run: no read stands for a look

  // Numbers no other volume of the process gives, so that a slot of another volume
  // never passes for one of this one's.
  void Tick() {
    static std::atomic<std::uint64_t> last{0};
    generation = before_write ? last.fetch_add(1, std::memory_order_relaxed) + 1 : 0;
  }
  Status ReportOut() {
    const Status out = before_write ? before_write() : kOk;
    Tick();
    return out;
  }
};

// What a listing read of an entry (EntrySlot::facts).
struct HostSlotFacts final : SlotFacts {
  std::string host_name;
  dev_t dir_dev = 0;
  ListedFacts listed;  // for the change while the slot's generation is the volume's
};

namespace {

constexpr std::uint64_t kSectorBytes = 512;
// Directories kept open down a path, the root included; a deeper walk goes on from the
// last of them with descriptors of its own.
constexpr std::size_t kHeldLevels = 48;

// The same directory, and nothing about it changed (its permissions, its entries, its
// place) since `then`.
bool Unchanged(const struct stat& now, const struct stat& then) {
  return now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_ctim.tv_sec == then.st_ctim.tv_sec &&
         now.st_ctim.tv_nsec == then.st_ctim.tv_nsec;
}

// Lists one host directory: "." and ".." first below the root, then the entries in byte
// order of their host names. Each entry is looked at when it is asked for, so an entry
// removed meanwhile is left out.
class HostDirectoryReader final : public DirectoryReader {
 public:
  HostDirectoryReader(std::shared_ptr<HostOs> os, std::shared_ptr<FsKinds> kinds, std::shared_ptr<UniqueFd> fd,
                      HostDir dir, const struct stat& dir_st, std::shared_ptr<const AliasTable> table,
                      std::vector<DirEntry> dots, std::shared_ptr<RunClock> clock)
      : os_(std::move(os)),
        kinds_(std::move(kinds)),
        fd_(std::move(fd)),
        dir_(dir),
        dir_st_(dir_st),
        table_(std::move(table)),
        dots_(std::move(dots)),
        clock_(std::move(clock)) {}

  // The answer is made in place and filled there: an entry is not moved on its way out.
  Result<std::optional<DirEntry>> Next() override {
    last_ = kNone;
    Result<std::optional<DirEntry>> answer(std::in_place);
    while (next_dot_ < dots_.size()) {
      const DirEntry& dot = dots_[next_dot_++];
      if (names_ != nullptr && !names_->Passes(dot.name, dot.long_name)) continue;
      answer->emplace(dot);
      return answer;
    }
    while (next_ < table_->size()) {
      const std::size_t i = next_++;
      // A name that fails the search's pattern costs nothing more than its record in
      // the table: the entry itself is not looked at.
      if (names_ != nullptr && !NamePasses(i)) continue;
      if (const Status read = Read(i, *answer); !read.ok()) {
        answer = read;
        return answer;
      }
      if (answer->has_value()) {
        last_ = i;
        return answer;
      }
    }
    return answer;
  }

  // Made only when asked: a run that shows no long name and matches none costs nothing for it.
  const std::optional<LongName>& LongNameOf(const DirEntry& last) override {
    if (last_ == kNone || last.long_name) return last.long_name;  // "." and ".." have none
    return LongNameAt(last_);
  }

  // The alias and the host name are in the table: the test needs no look at the entry.
  bool KeepOnlyNames(const NamePattern& names) override {
    names_ = &names;
    return true;
  }

 private:
  const std::optional<LongName>& LongNameAt(std::size_t i) {
    if (long_name_of_ != i) {
      long_name_ = LongNameOfHost(table_->host_name(i));
      long_name_of_ = i;
    }
    return long_name_;
  }

  bool NamePasses(std::size_t i) {
    static const std::optional<LongName> kNoLongName;
    return names_->Passes(table_->short_name(i), names_->NeedsLongName() ? LongNameAt(i) : kNoLongName);
  }

  // In a run of changes the report goes out first: what the read finds then is what a
  // look made for the entry's change would find.
  Status Read(std::size_t i, std::optional<DirEntry>& out) {
    if (clock_->before_write) MORVAL_TRY_STATUS(clock_->ReportOut());
    std::shared_ptr<HostSlotFacts> facts = UnsharedFacts();
    const std::string& host_name = table_->host_name(i);
    MORVAL_TRY_STATUS(
        ReadHostEntryInto(*os_, dir_, host_name, table_->short_name(i), EntryDetail::kWhole, &facts->listed, out));
    if (!out) return kOk;
    facts->host_name = host_name;
    facts->dir_dev = dir_st_.st_dev;
    EntrySlot& slot = out->slot;
    slot.directory = dir_st_.st_ino;
    slot.position = facts->listed.st.st_ino;
    slot.generation = clock_->generation;
    slot.facts = std::move(facts);
    return kOk;
  }

  // Facts for the entry about to be read: kept ones that no slot holds any more are
  // filled again, so a listing makes no allocation an entry.
  std::shared_ptr<HostSlotFacts> UnsharedFacts() {
    for (const std::shared_ptr<HostSlotFacts>& kept : kept_facts_) {
      if (kept.use_count() == 1) return kept;
    }
    auto made = std::make_shared<HostSlotFacts>();
    if (kept_facts_.size() < kFactsKept) kept_facts_.push_back(made);
    return made;
  }

  std::shared_ptr<HostOs> os_;  // outlives fd_
  std::shared_ptr<FsKinds> kinds_;
  std::shared_ptr<UniqueFd> fd_;
  HostDir dir_;
  struct stat dir_st_;
  std::shared_ptr<const AliasTable> table_;
  std::vector<DirEntry> dots_;
  std::shared_ptr<RunClock> clock_;
  std::size_t next_dot_ = 0;
  std::size_t next_ = 0;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t last_ = kNone;          // the table's entry Next gave last
  std::size_t long_name_of_ = kNone;  // whose long name long_name_ holds
  std::optional<LongName> long_name_;
  const NamePattern* names_ = nullptr;  // the search's, when it has the entries tested by them
  // A few are enough: the entry found last and the one being changed or reported.
  static constexpr std::size_t kFactsKept = 4;
  std::vector<std::shared_ptr<HostSlotFacts>> kept_facts_;
};

// The components of a host path; "." left out, ".." taking the one before back.
std::vector<std::string> ComponentsOf(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    const std::string_view part = std::string_view(path).substr(begin, end - begin);
    if (!part.empty()) StepAlongPath(parts, part, [&parts](std::string_view name) { return parts.emplace_back(name), true; });
    begin = end + 1;
  }
  return parts;
}

std::string ReasonOf(const std::string& path, int err) { return path + ": " + std::strerror(err); }

}  // namespace

HostVolume::HostVolume(std::shared_ptr<HostOs> os, std::string root, int root_fd, mode_t umask)
    : os_(std::move(os)),
      root_(std::move(root)),
      umask_(umask),
      kinds_(std::make_shared<FsKinds>()),
      clock_(std::make_shared<RunClock>()) {
  chain_.push_back(Held{"", std::make_shared<UniqueFd>(*os_, root_fd), {}, nullptr});
  mounts_ = UniqueFd(*os_, os_->WatchMounts());
}

HostVolume::~HostVolume() = default;

std::unique_ptr<HostVolume> HostVolume::Open(const std::string& root_path, std::shared_ptr<HostOs> os,
                                             Status& status, std::string* reason) {
  const auto fail = [&](int err) {
    status = StatusOfLookupError(err);
    if (reason != nullptr) *reason = ReasonOf(root_path, err);
    return nullptr;
  };
  std::string root;
  if (const int rc = os->RealPath(root_path, root); rc < 0) return fail(-rc);
  const int fd = os->OpenDirectory(AT_FDCWD, root);
  if (fd < 0) return fail(-fd);
  const mode_t umask = os->Umask();
  status = kOk;
  return std::unique_ptr<HostVolume>(new HostVolume(std::move(os), std::move(root), fd, umask));
}

// The root as it is now. Changed since it was opened (its permissions, say), it is
// opened afresh, which asks them again, and nothing below it is kept.
Result<HostVolume::Opened> HostVolume::OpenRoot() {
  Held& root = chain_.front();
  Opened at;
  if (const int rc = os_->Stat(root.fd->get(), at.st); rc < 0) return StatusOfLookupError(-rc);
  if (!Unchanged(at.st, root.st)) {
    auto fresh = std::make_shared<UniqueFd>(*os_, os_->OpenDirectory(root.fd->get(), "."));
    if (!fresh->valid()) return StatusOfLookupError(fresh->error());
    if (const int rc = os_->Stat(fresh->get(), at.st); rc < 0) return StatusOfLookupError(-rc);
    chain_.resize(1);
    root = Held{"", std::move(fresh), at.st, nullptr};
  }
  at.fd = root.fd;
  at.parent_st = at.st;
  return at;
}

// A step down by a descriptor of its own, which no chain keeps.
Result<HostVolume::Opened> HostVolume::Descend(Opened&& at, const std::string& host_name) {
  auto child = std::make_shared<UniqueFd>(*os_, os_->OpenDirectory(at.fd->get(), host_name));
  if (!child->valid()) return StatusOfLookupError(child->error());
  struct stat st{};
  if (const int rc = os_->Stat(child->get(), st); rc < 0) return StatusOfLookupError(-rc);
  at.parent_st = at.st;
  at.st = st;
  at.fd = std::move(child);
  return std::move(at);
}

HostDir HostVolume::HostDirOf(const Opened& at) {
  const int fd = at.fd->get();
  return HostDir{fd, at.st.st_dev, kinds_->OfOpen(*os_, fd, at.st.st_dev), kinds_.get(), true_stamps_, false};
}

// The directory named `folded` (a short name, a-z as capitals) in `parent`, the
// directory at `depth` of the walk, by `table`: the kept one while neither it nor its
// parent has changed, else opened now and, within the chain's depth, kept in place of
// what the chain held below the parent.
Result<HostVolume::Opened> HostVolume::Enter(std::size_t depth, const std::shared_ptr<const AliasTable>& table,
                                             const std::string& folded, const Opened& parent) {
  Opened at;
  at.parent_st = parent.st;
  const bool parent_held = depth < chain_.size() && chain_[depth].fd == parent.fd;
  if (parent_held && depth + 1 < chain_.size() && chain_[depth].table == table &&
      chain_[depth + 1].component == folded) {
    Held& kept = chain_[depth + 1];
    if (os_->Stat(kept.fd->get(), at.st) == 0 && Unchanged(at.st, kept.st)) {
      at.fd = kept.fd;
      return at;
    }
  }
  const std::string* host_name = table->HostNameOf(folded);
  if (host_name == nullptr) return DosError::kPathNotFound;
  if (parent_held) chain_.resize(depth + 1);
  at.fd = std::make_shared<UniqueFd>(*os_, os_->OpenDirectory(parent.fd->get(), *host_name));
  if (!at.fd->valid()) return StatusOfLookupError(at.fd->error());
  if (const int rc = os_->Stat(at.fd->get(), at.st); rc < 0) return StatusOfLookupError(-rc);
  if (parent_held && depth + 1 < kHeldLevels) {
    chain_[depth].table = table;
    chain_.push_back(Held{folded, at.fd, at.st, nullptr});
  }
  return at;
}

Result<HostVolume::Opened> HostVolume::Walk(const DosPath& dir) {
  // A file system mounted meanwhile may cover a kept directory: the names lead anew.
  if (mounts_.valid() && os_->MountsChanged(mounts_.get())) chain_.resize(1);
  auto at = OpenRoot();
  for (std::size_t depth = 0; depth < dir.size() && at.ok(); ++depth) {
    MORVAL_TRY(table, cache_.TableOf(*os_, at->fd->get(), at->st));
    at = Enter(depth, table, FoldForLookup(dir[depth]), *at);
  }
  return at;
}

// Every directory a walk opens may be read and searched (HostOs::OpenDirectory), and a
// kept one has not changed since: the walk alone tells what a listing would.
Status HostVolume::CheckDirectory(const DosPath& dir) { return Walk(dir).status(); }

Result<std::unique_ptr<TreeWalk>> HostVolume::BeginWalk(const std::optional<FcbName>& wanted) {
  MORVAL_TRY(root, OpenRoot());
  auto walk = std::make_unique<HostTreeWalk>(os_, kinds_, cache_, root.fd, root.st, wanted);
  walk->ReadBirthTimes(true_stamps_);
  return std::unique_ptr<TreeWalk>(std::move(walk));
}

Result<std::unique_ptr<DirectoryReader>> HostVolume::OpenDirectory(const DosPath& dir) {
  MORVAL_TRY(at, Walk(dir));
  // A listing reads the directory anyway: its table is made afresh. A kept directory
  // keeps it for the steps into it; what was kept below it was found in the old one.
  MORVAL_TRY(table, cache_.Reread(*os_, at.fd->get(), at.st));
  if (dir.size() < chain_.size() && chain_[dir.size()].fd == at.fd) {
    chain_.resize(dir.size() + 1);
    chain_.back().table = table;
  }
  std::vector<DirEntry> dots;
  if (!dir.empty()) dots = {DotEntry(".", at.st), DotEntry("..", at.parent_st)};
  const HostDir host_dir = HostDirOf(at);
  return std::unique_ptr<DirectoryReader>(new HostDirectoryReader(os_, kinds_, std::move(at.fd), host_dir, at.st,
                                                                  std::move(table), std::move(dots), clock_));
}

Status HostVolume::SetAttributes(const DosPath& dir, const std::string& name, std::uint8_t attr) {
  if (dir.empty() && name.empty()) return DosError::kAccessDenied;  // the drive's root
  MORVAL_TRY(at, Walk(dir));
  MORVAL_TRY(host_name, LookUpAfresh(
      at, [](const AliasTable& t, const std::string& n) { return t.HostNameOf(n); }, name, DosError::kFileNotFound));
  const Status changed = ChangeHostEntry(*os_, HostDirOf(at), host_name, attr, umask_);
  clock_->Tick();
  return changed;
}

// The host file the listing's alias stood for, by its own name: no alias is looked up
// again, so a short name that another entry has taken since cannot redirect the change.
Status HostVolume::ChangeEntry(const DosPath& dir, const EntrySlot& slot, std::uint8_t attr) {
  // The type alone tells (HostSlotFacts is final): no search through the class tree.
  const SlotFacts* given = slot.facts.get();
  const auto* facts =
      given != nullptr && typeid(*given) == typeid(HostSlotFacts) ? static_cast<const HostSlotFacts*>(given) : nullptr;
  // "." and ".." (which a listing gives no facts), or no name of a host directory at all.
  if (facts == nullptr) return DosError::kAccessDenied;
  const std::string& host_name = facts->host_name;
  if (host_name.empty() || host_name == "." || host_name == ".." || host_name.find('/') != std::string::npos)
    return DosError::kAccessDenied;
  // Nothing has happened since the listing read the entry that it could have missed.
  const bool as_read = slot.generation != 0 && slot.generation == clock_->generation;
  const Status changed = Change(dir, slot, *facts, as_read, attr);
  clock_->Tick();
  return changed;
}

Status HostVolume::Change(const DosPath& dir, const EntrySlot& slot, const HostSlotFacts& facts, bool as_read,
                          std::uint8_t attr) {
  const auto listed_as = static_cast<ino_t>(slot.position);
  if (in_run_) MORVAL_TRY_STATUS(clock_->ReportOut());
  if (!run_dir_ || run_path_ != dir) {
    MORVAL_TRY(at, Walk(dir));
    if (!in_run_) return ChangeHostEntry(*os_, HostDirOf(at), facts.host_name, attr, umask_, listed_as);
    run_dir_ = std::make_shared<Opened>(std::move(at));
    run_host_dir_ = std::make_shared<HostDir>(HostDirOf(*run_dir_));
    run_path_ = dir;
  }
  const HostDir& host_dir = *run_host_dir_;
  // The directory the listing read the entry in, and the entry it read there.
  if (as_read && facts.dir_dev == run_dir_->st.st_dev && slot.directory == run_dir_->st.st_ino &&
      facts.listed.st.st_ino == listed_as) {
    if (const auto done = ChangeListedEntry(*os_, host_dir, facts.host_name, attr, umask_, facts.listed)) return *done;
  }
  return ChangeHostEntry(*os_, host_dir, facts.host_name, attr, umask_, listed_as);
}

void HostVolume::BeginChanges(ChangeRunHooks hooks) {
  clock_->before_write = std::move(hooks.before_write);
  clock_->Tick();
  in_run_ = true;
}

Status HostVolume::EndChanges() {
  clock_->before_write = nullptr;
  clock_->Tick();
  in_run_ = false;
  run_dir_.reset();
  run_host_dir_.reset();
  run_path_.clear();
  return kOk;
}

Result<std::string> HostVolume::LookUpAfresh(const Opened& at,
                                             const std::string* (*lookup)(const AliasTable&, const std::string&),
                                             const std::string& name, DosError missing) {
  MORVAL_TRY(table, cache_.TableOf(*os_, at.fd->get(), at.st));
  if (const std::string* found = lookup(*table, name)) return *found;
  MORVAL_TRY(reread, cache_.Reread(*os_, at.fd->get(), at.st));
  if (const std::string* found = lookup(*reread, name)) return *found;
  return missing;
}

Result<DiskFigures> HostVolume::Figures(const DosPath& cwd) {
  auto at = Walk(cwd);
  if (!at.ok()) at = OpenRoot();
  if (!at.ok()) return at.status();
  struct statvfs vfs{};
  if (const int rc = os_->StatVfs(at->fd->get(), vfs); rc < 0) return StatusOfLookupError(-rc);
  DiskFigures figures;
  figures.bytes_per_sector = kSectorBytes;
  const std::uint64_t fragment = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  if (fragment >= kSectorBytes && fragment % kSectorBytes == 0) {
    figures.sectors_per_cluster = fragment / kSectorBytes;
    figures.total_clusters = vfs.f_blocks;
    figures.free_clusters = vfs.f_bavail;
  } else {
    // An odd fragment size: count whole sectors of the same bytes.
    const auto sectors = [&](std::uint64_t blocks) {
      return blocks / kSectorBytes * fragment + blocks % kSectorBytes * fragment / kSectorBytes;
    };
    figures.sectors_per_cluster = 1;
    figures.total_clusters = sectors(vfs.f_blocks);
    figures.free_clusters = sectors(vfs.f_bavail);
  }
  return figures;
}

Result<DosPath> HostVolume::DosPathOf(const std::string& host_path) {
  std::string path;
  if (os_->RealPath(host_path, path) < 0) path = host_path;  // too long to resolve: taken as written
  if (path.empty() || path[0] != '/') return DosError::kPathNotFound;
  const std::vector<std::string> root = ComponentsOf(root_);
  const std::vector<std::string> parts = ComponentsOf(path);
  if (parts.size() < root.size() || !std::equal(root.begin(), root.end(), parts.begin())) {
    return DosError::kPathNotFound;
  }
  auto at = OpenRoot();
  DosPath dos_path;
  for (std::size_t i = root.size(); i < parts.size() && at.ok(); ++i) {
    MORVAL_TRY(short_name, LookUpAfresh(
        *at, [](const AliasTable& t, const std::string& n) { return t.ShortNameOf(n); }, parts[i],
        DosError::kPathNotFound));
    dos_path.push_back(std::move(short_name));
    at = Descend(std::move(*at), parts[i]);
  }
  if (!at.ok()) return at.status();
  return dos_path;
}

Result<std::unique_ptr<Volume>> OpenHostFolder(const std::string& root_path, std::shared_ptr<HostOs> os,
                                               std::string* reason) {
  Status status;
  auto volume = HostVolume::Open(root_path, std::move(os), status, reason);
  if (!volume) return status;
  return std::unique_ptr<Volume>(std::move(volume));
}

Result<std::unique_ptr<Volume>> OpenHostFolder(const std::string& root_path, std::string* reason) {
  return OpenHostFolder(root_path, std::make_shared<SystemHostOs>(), reason);
}

}  // namespace morval::host
