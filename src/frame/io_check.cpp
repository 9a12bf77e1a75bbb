/*
 * Hands a failed status to RuntimeErrorStop with the caller's source location.
 */
#include "frame/io_check.h"

namespace morval {

void IoCheck(Status status, SourceLocation where) {
  if (!status.ok()) RuntimeErrorStop(status, where);
}

}  // namespace morval
