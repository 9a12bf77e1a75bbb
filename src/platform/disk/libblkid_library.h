#pragma once
// util-linux's libblkid, loaded the first time a disk's bytes are claimed by no probe of
// ours and not before: a run on FAT images, exFAT images and folders never maps it.
#include <blkid/blkid.h>

namespace morval::disk {

// The calls MORVAL makes, each of libblkid's own type.
struct Libblkid {
  decltype(&blkid_new_probe) new_probe;
  decltype(&blkid_free_probe) free_probe;
  decltype(&blkid_probe_set_device) probe_set_device;
  decltype(&blkid_probe_enable_superblocks) probe_enable_superblocks;
  decltype(&blkid_probe_set_superblocks_flags) probe_set_superblocks_flags;
  decltype(&blkid_do_safeprobe) do_safeprobe;
  decltype(&blkid_probe_lookup_value) probe_lookup_value;
};

// The library, loaded once; null when it cannot be (what the bytes hold then goes
// unnamed).
const Libblkid* LoadLibblkid();

}  // namespace morval::disk
