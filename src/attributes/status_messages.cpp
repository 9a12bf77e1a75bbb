#include "attributes/status_messages.h"

#include <array>

namespace morval {
namespace {

struct Message {
  std::int16_t status;
  std::string_view text;
};

constexpr std::array<Message, 4> kMessages = {{
    {2, "File not found..."},
    {3, "Path not found..."},
    {5, "Access denied ..."},
    {18, "No Matches found..."},
}};

}  // namespace

std::string_view StatusMessage(std::int16_t status) {
  for (const auto& m : kMessages) {
    if (m.status == status) return m.text;
  }
  return {};
}

}  // namespace morval
