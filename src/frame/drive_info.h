#pragma once
// --info: the true figures of every mounted drive, for people (aligned text) and for
// scripts (--json: one object a drive, docs/morval-json.schema.json's "driveInfo").
//
//   drive A:
//     file system           FAT16
//     bytes per sector      512
//     ...
#include <string>

namespace morval {

class Dos;

// The report of the drives mounted in `dos`, A to Z; `json` for one object a line.
std::string DriveInfoReport(Dos& dos, bool json);

}  // namespace morval
