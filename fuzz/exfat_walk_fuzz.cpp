// Any bytes as an exFAT image: mount them from memory, walk every directory through the
// volume's own walk (bounded), list each directory by its path of aliases, read the
// figures, and change one entry's attributes on a writable copy. Nothing may crash, hang
// or read outside the image; a change that succeeds must read back with exactly the
// changeable bits replaced, and on a read-only copy no change may succeed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/dos_names.h"
#include "platform/dos/dos_types.h"
#include "platform/exfat/exfat_volume.h"

namespace {

using morval::DirEntry;
using morval::DosPath;
using morval::Volume;

constexpr int kMaxSteps = 20000;
constexpr int kMaxDepth = 8;

struct Target {
  DosPath dir;
  std::string name;
  std::uint8_t attr = 0;
  bool found = false;
};

// The volume's walk, entering every directory it gives.
void WalkAll(Volume& volume) {
  auto walk = volume.BeginWalk(morval::PatternToFcb("*.*"));
  if (!walk.ok()) return;
  std::vector<std::vector<morval::WalkEntry>> pending(1);
  for (int steps = 0; steps < kMaxSteps; ++steps) {
    auto e = (*walk)->Next();
    if (!e.ok()) return;
    if (*e != nullptr) {
      if (((*e)->entry.attr & morval::AttrDirectory) != 0 && !morval::IsDotName((*e)->entry.name))
        pending.back().push_back(**e);
      continue;
    }
    while (pending.back().empty()) {
      if (pending.size() == 1) return;
      (*walk)->Leave();
      pending.pop_back();
    }
    morval::WalkEntry sub = pending.back().back();
    pending.back().pop_back();
    if (!(*walk)->Enter(sub).ok()) return;
    pending.emplace_back();
  }
}

void ListByPaths(Volume& volume, const DosPath& dir, int depth, int& budget, Target& target) {
  if (depth > kMaxDepth || --budget < 0) return;
  auto reader = volume.OpenDirectory(dir);
  if (!reader.ok()) return;
  std::vector<std::string> subdirs;
  for (;;) {
    auto next = (*reader)->Next();
    if (!next.ok() || !next->has_value()) break;
    const DirEntry& e = **next;
    if (morval::IsDotName(e.name) || (e.attr & morval::AttrVolumeLabel) != 0) continue;
    if (!target.found) target = {dir, e.name, e.attr, true};
    if ((e.attr & morval::AttrDirectory) != 0 && subdirs.size() < 16) subdirs.push_back(e.name);
  }
  for (const std::string& s : subdirs) {
    DosPath child = dir;
    child.push_back(s);
    ListByPaths(volume, child, depth + 1, budget, target);
  }
}

std::optional<std::uint8_t> AttrOf(Volume& volume, const Target& target) {
  auto reader = volume.OpenDirectory(target.dir);
  if (!reader.ok()) return std::nullopt;
  for (;;) {
    auto next = (*reader)->Next();
    if (!next.ok() || !next->has_value()) return std::nullopt;
    if ((*next)->name == target.name) return (*next)->attr;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  auto volume = morval::exfat::OpenExfatImageFromMemory(bytes, true);
  if (!volume.ok()) return 0;
  WalkAll(**volume);
  Target target;
  int budget = 200;
  ListByPaths(**volume, {}, 0, budget, target);
  (void)(*volume)->Figures({});
  if (!target.found) return 0;
  const std::uint8_t asked = size > 0 ? data[size / 2] : 0;
  if ((*volume)->SetAttributes(target.dir, target.name, asked).ok()) {
    const std::optional<std::uint8_t> now = AttrOf(**volume, target);
    const auto expected =
        static_cast<std::uint8_t>((target.attr & ~morval::AttrChangeable) | (asked & morval::AttrChangeable));
    if (!now || *now != expected) std::abort();
  }
  auto protected_volume = morval::exfat::OpenExfatImageFromMemory(bytes, false);
  if (protected_volume.ok() && (*protected_volume)->SetAttributes(target.dir, target.name, asked).ok()) std::abort();
  return 0;
}
