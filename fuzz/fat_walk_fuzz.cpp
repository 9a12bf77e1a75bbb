// Any bytes as a FAT image: mount them from memory, walk every directory (bounded),
// read the figures, and change one entry's attributes on a writable copy. Nothing may
// crash, hang or read outside the image; a change that succeeds must read back with
// exactly the changeable bits replaced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/dos_types.h"
#include "platform/fat/fat_resolver.h"
#include "platform/fat/fat_volume.h"

namespace {

using morval::DirEntry;
using morval::DosPath;
using morval::Volume;

constexpr int kMaxDepth = 8;
constexpr int kMaxDirectories = 200;

struct Target {
  DosPath dir;
  std::string name;
  bool found = false;
};

void Walk(Volume& volume, const DosPath& dir, int depth, int& budget, Target& target) {
  if (depth > kMaxDepth || --budget < 0) return;
  auto reader = volume.OpenDirectory(dir);
  if (!reader.ok()) return;
  std::vector<std::string> subdirs;
  for (;;) {
    auto next = (*reader)->Next();
    if (!next.ok() || !next->has_value()) break;
    const DirEntry& e = **next;
    if (e.name == "." || e.name == "..") continue;
    if (!target.found) target = {dir, e.name, true};
    if ((e.attr & morval::AttrDirectory) != 0 && subdirs.size() < 16) subdirs.push_back(e.name);
  }
  for (const std::string& s : subdirs) {
    DosPath child = dir;
    child.push_back(s);
    Walk(volume, child, depth + 1, budget, target);
  }
}

// The first entry of `dir` that a lookup of `name` finds: names match a-z in any case.
const DirEntry* FindEntry(const std::vector<DirEntry>& entries, const std::string& name) {
  for (const DirEntry& e : entries)
    if (morval::fat::FoldName(e.name) == morval::fat::FoldName(name)) return &e;
  return nullptr;
}

std::vector<DirEntry> ListAll(Volume& volume, const DosPath& dir) {
  std::vector<DirEntry> out;
  auto reader = volume.OpenDirectory(dir);
  if (!reader.ok()) return out;
  for (;;) {
    auto next = (*reader)->Next();
    if (!next.ok() || !next->has_value()) return out;
    out.push_back(**next);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  for (int partition : {0, 1}) {
    auto volume = morval::fat::OpenFatImageFromMemory(bytes, morval::fat::MemoryImage::kWritable, partition);
    if (!volume.ok()) continue;
    Target target;
    int budget = kMaxDirectories;
    Walk(**volume, {}, 0, budget, target);
    (void)(*volume)->Figures({});
    if (!target.found) continue;

    std::uint8_t asked = size > 0 ? data[size / 2] : 0;
    std::vector<DirEntry> before = ListAll(**volume, target.dir);
    const DirEntry* old = FindEntry(before, target.name);
    morval::Status s = (*volume)->SetAttributes(target.dir, target.name, asked);
    if (s.ok() && old != nullptr) {
      std::uint8_t was = old->attr;
      std::vector<DirEntry> after = ListAll(**volume, target.dir);
      const DirEntry* now = FindEntry(after, target.name);
      if (now == nullptr) std::abort();
      std::uint8_t expected = static_cast<std::uint8_t>((was & ~morval::AttrChangeable) | (asked & morval::AttrChangeable));
      if (now->attr != expected) std::abort();
    }

    // The same bytes read-only: no change may succeed.
    auto protected_volume = morval::fat::OpenFatImageFromMemory(bytes, morval::fat::MemoryImage::kReadOnly, partition);
    if (protected_volume.ok() && (*protected_volume)->SetAttributes(target.dir, target.name, asked).ok()) std::abort();
  }
  return 0;
}
