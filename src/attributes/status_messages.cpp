#include "attributes/status_messages.h"

#include <array>
#include <cstdio>

namespace morval {
namespace {

struct Message {
  DosStatusCode status;
  std::string_view command_line;  // also a failed search's, in the browser
  std::string_view f3;            // a failed change of the browser
};

constexpr std::array<Message, 6> kMessages = {{
    {2, "File not found...", "File not found..."},
    {3, "Path not found...", "Path not found..."},
    {5, "Access denied ...", "Access denied ..."},
    {18, "No Matches found...", "No Matches found..."},
    {150, "", "Disk is write protected..."},
    {152, "", "Drive not ready..."},
}};

const Message* MessageOf(DosStatusCode status) {
  for (const auto& m : kMessages) {
    if (m.status == status) return &m;
  }
  return nullptr;
}

}  // namespace

std::string_view StatusMessage(DosStatusCode status) {
  const Message* m = MessageOf(status);
  return m == nullptr ? std::string_view{} : m->command_line;
}

std::string ChangeFailureText(DosStatusCode status) {
  if (const Message* m = MessageOf(status)) return std::string(m->f3);
  char buf[32];
  std::snprintf(buf, sizeof buf, "Error %03d...", status & 0xFF);
  return buf;
}

}  // namespace morval
