#include "platform/disk/libblkid_library.h"

#include <dlfcn.h>

namespace morval::disk {
namespace {

constexpr const char* kLibrary = "libblkid.so.1";

template <typename F>
bool Bind(void* library, const char* name, F& call) {
  call = reinterpret_cast<F>(::dlsym(library, name));
  return call != nullptr;
}

bool BindAll(void* l, Libblkid& b) {
  return Bind(l, "blkid_new_probe", b.new_probe) && Bind(l, "blkid_free_probe", b.free_probe) &&
         Bind(l, "blkid_probe_set_device", b.probe_set_device) &&
         Bind(l, "blkid_probe_enable_superblocks", b.probe_enable_superblocks) &&
         Bind(l, "blkid_probe_set_superblocks_flags", b.probe_set_superblocks_flags) &&
         Bind(l, "blkid_do_safeprobe", b.do_safeprobe) && Bind(l, "blkid_probe_lookup_value", b.probe_lookup_value);
}

}  // namespace

const Libblkid* LoadLibblkid() {
  static Libblkid calls{};
  static const bool loaded = [] {
    void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    return library != nullptr && BindAll(library, calls);
  }();
  return loaded ? &calls : nullptr;
}

}  // namespace morval::disk
