/*
 * Both functions look a status up once in the shared table and differ in what they give without a
 * text.
 */
#include "attributes/status_messages.h"

#include <cstdio>

#include "platform/dos/status_texts.h"

namespace morval {

std::string_view StatusMessage(DosStatusCode status) {
  const StatusTexts* t = StatusTextsOf(status);
  return t == nullptr ? std::string_view{} : t->command_line;
}

std::string ChangeFailureText(DosStatusCode status) {
  if (const StatusTexts* t = StatusTextsOf(status); t != nullptr && !t->f3.empty()) return std::string(t->f3);
  char buf[32];
  // Status 0x0105 gives "Error 005...".
  std::snprintf(buf, sizeof buf, "Error %03d...", status & 0xFF);
  return buf;
}

}  // namespace morval
