#include "platform/terminal/terminal_keys.h"

#include <charconv>
#include <string>

#include "platform/dos/cp437.h"
#include "platform/terminal/terminal_type.h"

namespace morval::terminal {
namespace {

struct FunctionKeyBlock {
  int first;       // terminfo's number of its F1
  int first_scan;  // PC scan code of its F1
  int f11_scan;    // PC scan code of its F11 (F12 follows)
};

// terminfo numbers shifted function keys on from F13: Shift F13-F24, Ctrl F25-F36,
// Ctrl-Shift F37-F48 (no PC key), Alt F49-F60.
constexpr FunctionKeyBlock kFunctionBlocks[] = {
    {1, 59, 133},    // F1-F10 59-68, F11 and F12 133-134
    {13, 84, 135},   // Shift
    {25, 94, 137},   // Ctrl
    {49, 104, 139},  // Alt
};
constexpr int kLastFunctionKey = 60;

struct NamedKey {
  const char* name;
  std::uint8_t scan;
};

// The editing keys, and the extended names (terminfo's user capabilities) of Ctrl with them.
constexpr NamedKey kNamedKeys[] = {
    {"kcuu1", 72},  {"kcud1", 80},  {"kcub1", 75},  {"kcuf1", 77},  {"khome", 71},  {"kend", 79},
    {"kpp", 73},    {"knp", 81},    {"kich1", 82},  {"kdch1", 83},  {"kcbt", 15},   {"kb2", 76},
    {"ka1", 71},    {"ka3", 73},    {"kc1", 79},    {"kc3", 81},    {"kLFT5", 115}, {"kRIT5", 116},
    {"kHOM5", 119}, {"kEND5", 117}, {"kPRV5", 132}, {"kNXT5", 118}, {"kUP5", 141},  {"kDN5", 145},
    {"kIC5", 146},  {"kDC5", 147},
};

std::optional<KeyEvent> FunctionKey(int number) {
  for (const FunctionKeyBlock& block : kFunctionBlocks) {
    const int n = number - block.first + 1;  // 1-12 inside the block
    if (n >= 1 && n <= 10) return KeyEvent::Extended(static_cast<std::uint8_t>(block.first_scan + n - 1));
    if (n == 11 || n == 12) return KeyEvent::Extended(static_cast<std::uint8_t>(block.f11_scan + n - 11));
  }
  return std::nullopt;
}

std::optional<int> FunctionKeyNumber(std::string_view name) {
  if (!name.starts_with("kf")) return std::nullopt;
  int number = 0;
  const auto digits = name.substr(2);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return number;
}

void AddCapability(std::vector<KeySequence>& out, const std::string& name) {
  const char* value = StringCapability(name.c_str());
  if (value == nullptr || *value == '\0') return;
  if (const auto key = TerminalKeys::FromCapability(name)) out.push_back({value, *key});
}

}  // namespace

std::optional<KeyEvent> TerminalKeys::FromCapability(std::string_view name) {
  if (name == "kent") return KeyEvent::Char(13);
  if (const auto number = FunctionKeyNumber(name)) return FunctionKey(*number);
  for (const NamedKey& key : kNamedKeys) {
    if (name == key.name) return KeyEvent::Extended(key.scan);
  }
  return std::nullopt;
}

std::vector<KeySequence> TerminalKeys::TerminfoSequences() {
  std::vector<KeySequence> out;
  for (int n = 1; n <= kLastFunctionKey; ++n) AddCapability(out, "kf" + std::to_string(n));
  AddCapability(out, "kent");
  for (const NamedKey& key : kNamedKeys) AddCapability(out, key.name);
  return out;
}

std::optional<KeyEvent> TerminalKeys::FromCharacter(char32_t ch) {
  if (ch == 3) return KeyEvent::Break();
  if (ch == 0) return KeyEvent::Extended(3);  // Ctrl-@, as on the PC
  if (ch == 127) return KeyEvent::Char(8);    // the Backspace key of most terminals
  if (ch < 128) return KeyEvent::Char(static_cast<std::uint8_t>(ch));
  const auto byte = cp437::FromUnicode(ch);
  // A typed PC glyph for a control code (a smiley for Ctrl-A) is not a control key.
  if (!byte || *byte < 128) return std::nullopt;
  return KeyEvent::Char(*byte);
}

}  // namespace morval::terminal
