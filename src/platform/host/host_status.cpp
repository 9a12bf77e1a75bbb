/*
 * Turns an errno into a DOS status by searching one of two tables, one for lookups and one for
 * changes; an errno without a row gets that table's fallback. EROFS, for example, is
 * kWriteProtected for a change but kGeneralFailure for a lookup.
 */
#include "platform/host/host_status.h"

#include <cerrno>

namespace morval::host {
namespace {

struct ErrnoStatus {
  // Positive: a negative return code passed on unnegated would match no row and get the fallback.
  int err;
  DosError status;
};

constexpr ErrnoStatus kLookup[] = {
    {ENOENT, DosError::kPathNotFound},       {ENOTDIR, DosError::kPathNotFound},
    {ELOOP, DosError::kPathNotFound},        {ENAMETOOLONG, DosError::kPathNotFound},
    {EACCES, DosError::kAccessDenied},       {EPERM, DosError::kAccessDenied},
    {ENOMEDIUM, DosError::kDriveNotReady},   {ENXIO, DosError::kDriveNotReady},
    {ENODEV, DosError::kDriveNotReady},      {EIO, DosError::kGeneralFailure},
};

// The kAccessDenied rows agree with the fallback; the others are what set an answer apart.
constexpr ErrnoStatus kChange[] = {
    {ENOENT, DosError::kFileNotFound},       {ENOTDIR, DosError::kPathNotFound},
    {EACCES, DosError::kAccessDenied},       {EPERM, DosError::kAccessDenied},
    {ENOTSUP, DosError::kAccessDenied},      {ENOSPC, DosError::kAccessDenied},
    {EDQUOT, DosError::kAccessDenied},       {E2BIG, DosError::kAccessDenied},
    {ERANGE, DosError::kAccessDenied},       {ELOOP, DosError::kAccessDenied},
    {ETXTBSY, DosError::kAccessDenied},      {EROFS, DosError::kWriteProtected},
    {ENOMEDIUM, DosError::kDriveNotReady},   {EIO, DosError::kGeneralFailure},
};

template <std::size_t N>
Status Lookup(const ErrnoStatus (&table)[N], int err, DosError otherwise) {
  // The first match wins, so an errno needs one row per table.
  for (const auto& row : table) {
    if (row.err == err) return row.status;
  }
  return otherwise;
}

}  // namespace

Status StatusOfLookupError(int err) { return Lookup(kLookup, err, DosError::kGeneralFailure); }
Status StatusOfChangeError(int err) { return Lookup(kChange, err, DosError::kAccessDenied); }

}  // namespace morval::host
