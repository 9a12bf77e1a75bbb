#pragma once
// The DOS status a failed host call becomes. Looking a directory up and changing an entry
// fail in different words: a missing name is "path not found" on the way to a directory,
// "file not found" for the entry to change.
#include "platform/dos/status.h"

namespace morval::host {

// For walking to a directory and listing it (errno as a positive number).
Status StatusOfLookupError(int err);
// For changing an entry's attributes.
Status StatusOfChangeError(int err);

}  // namespace morval::host
