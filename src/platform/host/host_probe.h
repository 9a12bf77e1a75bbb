#pragma once
// The host folder's answer to "what does this medium hold" (file_system_probe.h): a
// folder named by --drive is its own, whatever lies in it.
#include "platform/disk/file_system_probe.h"

namespace morval::host {

const disk::FileSystemProbe& HostFolderProbe();

}  // namespace morval::host
