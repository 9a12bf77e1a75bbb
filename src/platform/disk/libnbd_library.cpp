/*
 * Loads libnbd at run time and fills one table of its calls, shared by all callers, or keeps the
 * words that say why it could not. Without MORVAL_HAVE_LIBNBD none of this is compiled.
 */
#include "platform/disk/libnbd_library.h"

#ifdef MORVAL_HAVE_LIBNBD
#include <dlfcn.h>

#include "platform/dos/library_call.h"

namespace morval::disk {
namespace {

constexpr const char* kLibrary = "libnbd.so.0";

// All or nothing: one name that cannot be bound makes the whole library unusable, as callers test
// only the table's pointer and not its entries.
bool BindAll(void* l, Libnbd& n) {
  return BindLibraryCall(l, "nbd_create", n.create) && BindLibraryCall(l, "nbd_close", n.close) && BindLibraryCall(l, "nbd_get_error", n.get_error) &&
         BindLibraryCall(l, "nbd_get_errno", n.get_errno) &&
         BindLibraryCall(l, "nbd_aio_connect_systemd_socket_activation", n.aio_connect_systemd_socket_activation) &&
         BindLibraryCall(l, "nbd_aio_connect_uri", n.aio_connect_uri) && BindLibraryCall(l, "nbd_aio_is_connecting", n.aio_is_connecting) &&
         BindLibraryCall(l, "nbd_aio_is_ready", n.aio_is_ready) && BindLibraryCall(l, "nbd_aio_is_dead", n.aio_is_dead) &&
         BindLibraryCall(l, "nbd_aio_pread", n.aio_pread) && BindLibraryCall(l, "nbd_aio_pwrite", n.aio_pwrite) &&
         BindLibraryCall(l, "nbd_aio_flush", n.aio_flush) && BindLibraryCall(l, "nbd_aio_disconnect", n.aio_disconnect) &&
         BindLibraryCall(l, "nbd_aio_command_completed", n.aio_command_completed) &&
         BindLibraryCall(l, "nbd_aio_in_flight", n.aio_in_flight) && BindLibraryCall(l, "nbd_poll", n.poll) &&
         BindLibraryCall(l, "nbd_get_size", n.get_size) && BindLibraryCall(l, "nbd_is_read_only", n.is_read_only) &&
         BindLibraryCall(l, "nbd_can_flush", n.can_flush) && BindLibraryCall(l, "nbd_kill_subprocess", n.kill_subprocess) &&
         BindLibraryCall(l, "nbd_set_uri_allow_local_file", n.set_uri_allow_local_file);
}

}  // namespace

const Libnbd* LoadLibnbd(std::string& reason) {
  static Libnbd calls{};
  // Outlives the first call, so later ones report the same reason although the load is not tried
  // again.
  static std::string failure;
  static const bool loaded = [] {
    // RTLD_NOW makes unresolved functions fail here and not in the middle of a transfer;
    // RTLD_LOCAL keeps the library's symbols out of later lookups.
    void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      failure = "libnbd is not installed (Debian package libnbd0)";
      return false;
    }
    if (!BindAll(library, calls)) {
      failure = std::string(kLibrary) + " lacks a call MORVAL needs (libnbd 1.14 or later)";
      return false;
    }
    return true;
  }();
  // `reason` is left as it was on success.
  if (!loaded) reason = failure;
  return loaded ? &calls : nullptr;
}

}  // namespace morval::disk
#endif
