/*
 * Passes failed disk operations to RuntimeErrorStop with the caller's source location, and builds
 * the full path names that its messages show.
 */
#include "program/io_check.h"

namespace morval {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

void IoCheck(Status status, std::string_view subject, SourceLocation where) {
  if (!status.ok()) RuntimeErrorStop(status, subject, where);
}

void ChangeDirOrStop(Dos& dos, std::string_view path, SourceLocation where) {
  const Status status = dos.ChangeDir(path);
  if (!status.ok()) RuntimeErrorStop(status, "cannot change to directory " + QualifiedName(dos, path), where);
}

void FlushAllOrStop(Dos& dos, SourceLocation where) { IoCheck(dos.FlushAll(), "cannot write the changes to disk", where); }

std::string QualifiedName(const Dos& dos, std::string_view path) {
  // Another drive's current directory is not at hand here: its prefix stays as typed.
  if (path.size() >= 2 && path[1] == ':') return std::string(path);
  // A path from the root lacks only the drive: on drive C, \DATA becomes C:\DATA.
  if (!path.empty() && IsSeparator(path[0])) return std::string{dos.CurrentDrive(), ':'} + std::string(path);
  std::string here = dos.ReadCurrentDirWhole();
  if (!IsSeparator(here.back())) here += '\\';
  return here + std::string(path);
}

}  // namespace morval
