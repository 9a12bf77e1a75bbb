#pragma once
// libnbd, loaded when the first NBD disk or container is opened and not before: a run on
// raw images needs neither the library nor qemu-nbd installed. Built without libnbd's
// header (libnbd-dev), MORVAL opens raw images only and says so for the rest.
#include <string>

// The build defines MORVAL_HAVE_LIBNBD when it found libnbd's header.
#ifdef MORVAL_HAVE_LIBNBD
#include <libnbd.h>
#endif

namespace morval::disk {

#ifdef MORVAL_HAVE_LIBNBD
// The calls MORVAL makes, each of libnbd's own type.
struct Libnbd {
  decltype(&nbd_create) create;
  decltype(&nbd_close) close;
  decltype(&nbd_get_error) get_error;
  decltype(&nbd_get_errno) get_errno;
  decltype(&nbd_aio_connect_systemd_socket_activation) aio_connect_systemd_socket_activation;
  decltype(&nbd_aio_connect_uri) aio_connect_uri;
  decltype(&nbd_aio_is_connecting) aio_is_connecting;
  decltype(&nbd_aio_is_ready) aio_is_ready;
  decltype(&nbd_aio_is_dead) aio_is_dead;
  decltype(&nbd_aio_pread) aio_pread;
  decltype(&nbd_aio_pwrite) aio_pwrite;
  decltype(&nbd_aio_flush) aio_flush;
  decltype(&nbd_aio_disconnect) aio_disconnect;
  decltype(&nbd_aio_command_completed) aio_command_completed;
  decltype(&nbd_aio_in_flight) aio_in_flight;
  decltype(&nbd_poll) poll;
  decltype(&nbd_get_size) get_size;
  decltype(&nbd_is_read_only) is_read_only;
  decltype(&nbd_can_flush) can_flush;
  decltype(&nbd_kill_subprocess) kill_subprocess;
  decltype(&nbd_set_uri_allow_local_file) set_uri_allow_local_file;
};

// The library, loaded once; null with `reason` set when it cannot be.
const Libnbd* LoadLibnbd(std::string& reason);
#endif

}  // namespace morval::disk
