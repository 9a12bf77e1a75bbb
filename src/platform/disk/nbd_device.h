#pragma once
// Disks that QEMU's code serves: a virtual machine's container file (qcow2, VHD, VHDX,
// VDI, VMDK) opened by a qemu-nbd of our own, started by libnbd with systemd socket
// activation, and a disk another machine serves, named by an NBD URI
// (nbd://HOST/EXPORT, nbd+unix:///EXPORT?socket=PATH, nbds:// with TLS). Either is a
// BlockDevice like an image file: partitions and file systems stand on it unchanged.
//
// Every request waits for its answer at most `answer_ms`: a server that stops answering
// or goes away is a drive that is not ready (152), said once on standard error, and
// every later request fails at once. A write the server refuses as read-only is 150.
//
// A container's reads go through read windows (read_windows.h): while its qemu-nbd runs,
// QEMU's lock keeps every other writer out, so the bytes kept are the container's until
// the connection changes. A server named by a URI may have other clients that write: each
// read of it is a request.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/block_device.h"
#include "platform/disk/container.h"

namespace morval::disk {

inline constexpr int kNbdAnswerMillis = 30000;

// "nbd://...", "nbds+unix://...": a path of this form is always a URI, never a file name.
bool IsNbdUri(std::string_view path);

// Whether containers can be opened here (libnbd and qemu-nbd installed); `reason` is the
// one line that says what is missing and which package brings it when not.
bool ContainersCanBeOpened(std::string& reason);

// A read-only export that a run would write is said so in `notes`.
Result<std::shared_ptr<BlockDevice>> OpenNbdUri(const std::string& uri, ImageUse use, std::vector<std::string>& notes,
                                                std::string& reason, int answer_ms = kNbdAnswerMillis);

// `lock_fd` is the container file open (for writing when `may_write`) and locked as
// `use` asks; the device keeps it, and with it the lock, until it is closed. A reader's
// qemu-nbd opens the file read-only. A format QEMU can only read is opened read-only
// and said so in `notes`.
Result<std::shared_ptr<BlockDevice>> OpenContainer(const std::string& path, const Container& container, int lock_fd,
                                                   bool may_write, ImageUse use, std::vector<std::string>& notes,
                                                   std::string& reason, int answer_ms = kNbdAnswerMillis);

}  // namespace morval::disk
