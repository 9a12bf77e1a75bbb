/*
 * Loads libblkid at run time and fills one table of its calls, shared by all callers.
 */
#include "platform/disk/libblkid_library.h"

#include <dlfcn.h>

#include "platform/dos/library_call.h"

namespace morval::disk {
namespace {

constexpr const char* kLibrary = "libblkid.so.1";

// Stops at the first call that cannot be bound and leaves the table partly filled, so it may be
// used only after true.
bool BindAll(void* l, Libblkid& b) {
  return BindLibraryCall(l, "blkid_new_probe", b.new_probe) && BindLibraryCall(l, "blkid_free_probe", b.free_probe) &&
         BindLibraryCall(l, "blkid_probe_set_device", b.probe_set_device) &&
         BindLibraryCall(l, "blkid_probe_enable_superblocks", b.probe_enable_superblocks) &&
         BindLibraryCall(l, "blkid_probe_set_superblocks_flags", b.probe_set_superblocks_flags) &&
         BindLibraryCall(l, "blkid_do_safeprobe", b.do_safeprobe) && BindLibraryCall(l, "blkid_probe_lookup_value", b.probe_lookup_value);
}

}  // namespace

const Libblkid* LoadLibblkid() {
  static Libblkid calls{};
  // Runs once, even with several threads; a failure is remembered, not retried. The library stays
  // open because the table points into it.
  static const bool loaded = [] {
    void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    return library != nullptr && BindAll(library, calls);
  }();
  return loaded ? &calls : nullptr;
}

}  // namespace morval::disk
