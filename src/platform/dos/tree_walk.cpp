// The walk any volume can serve: each directory opened by its path from the root.
#include <memory>
#include <optional>
#include <string>

#include "platform/dos/dos_names.h"
#include "platform/dos/dos_types.h"
#include "platform/dos/volume.h"

namespace morval {
namespace {

class WalkOfPaths final : public TreeWalk {
 public:
  WalkOfPaths(Volume& volume, const std::optional<FcbName>& wanted) : volume_(volume), wanted_(wanted) {}

  Result<const WalkEntry*> Next() override {
    if (!reader_ && !opened_) {
      opened_ = true;
      MORVAL_TRY(reader, volume_.OpenDirectory(path_));
      reader_ = std::move(reader);
    }
    while (reader_) {
      auto next = reader_->Next();
      if (!next.ok() || !next.value()) {
        reader_.reset();
        if (!next.ok()) return next.status();
        break;
      }
      const DirEntry& e = *next.value();
      const bool name_wanted = wanted_ && MatchesFcb(*wanted_, NameToFcb(e.name));
      if ((e.attr & AttrDirectory) != 0 || name_wanted) {
        current_ = WalkEntry{std::move(*next.value()), true, name_wanted, 0};
        return &current_;
      }
    }
    return static_cast<const WalkEntry*>(nullptr);
  }

  // The name is parsed again as a path here: one that would name another place is refused.
  Status Enter(const WalkEntry& subdir) override {
    if (!NamesOnlyItself(subdir.entry.name)) return DosError::kGeneralFailure;
    reader_.reset();
    path_.push_back(subdir.entry.name);
    const Status checked = volume_.CheckDirectory(path_);
    if (!checked.ok()) {
      path_.pop_back();
      return checked;
    }
    opened_ = false;
    return kOk;
  }

  void Leave() override {
    reader_.reset();
    opened_ = true;  // a directory is listed once
    if (!path_.empty()) path_.pop_back();
  }

 private:
  Volume& volume_;
  std::optional<FcbName> wanted_;
  DosPath path_;
  std::unique_ptr<DirectoryReader> reader_;
  bool opened_ = false;
  WalkEntry current_;
};

}  // namespace

std::unique_ptr<TreeWalk> WalkByPaths(Volume& volume, const std::optional<FcbName>& wanted) {
  return std::make_unique<WalkOfPaths>(volume, wanted);
}

}  // namespace morval
