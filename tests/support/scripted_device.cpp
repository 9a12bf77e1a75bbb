/*
 * Turns a key script into a list of steps and plays it back as a console device. Parse does the
 * reading for the constructor, Type and ParseKeyScript alike. The steps collect in steps_, and
 * next_ marks the first one not yet used: WaitKey hands out keys and moves past them, while
 * KeyReady only looks at a key but uses up an idle step. Once the steps are gone, both end the
 * caller's loop by throwing ScriptExhausted, KeyReady only after a run of polls.
 */
#include "support/scripted_device.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

namespace morval::test {
namespace {

std::string Lower(std::string_view word) {
  std::string out(word);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Built on the first call and never deleted, so the reference stays valid until the process ends.
// The names are lower case, so look them up with a word that has gone through Lower.
const std::map<std::string, KeyEvent>& NamedKeys() {
  static const auto* keys = [] {
    auto* k = new std::map<std::string, KeyEvent>{
        {"enter", KeyEvent::Char(13)},     {"esc", KeyEvent::Char(27)},       {"tab", KeyEvent::Char(9)},
        {"backspace", KeyEvent::Char(8)},  {"space", KeyEvent::Char(32)},     {"up", KeyEvent::Extended(72)},
        {"down", KeyEvent::Extended(80)},  {"left", KeyEvent::Extended(75)},  {"right", KeyEvent::Extended(77)},
        {"home", KeyEvent::Extended(71)},  {"end", KeyEvent::Extended(79)},   {"pgup", KeyEvent::Extended(73)},
        {"pgdn", KeyEvent::Extended(81)},  {"ins", KeyEvent::Extended(82)},   {"del", KeyEvent::Extended(83)},
        {"break", KeyEvent::Break()},      {"ctrlc", KeyEvent::Break()},      {"ctrl-c", KeyEvent::Break()},
        {"ctrl-break", KeyEvent::Break()},
    };
    for (int n = 1; n <= 10; ++n) {
      const std::string f = "f" + std::to_string(n);
      // The four ranges follow one another without overlap: F1 to F10 are 59 to 68, with Shift 84
      // to 93, with Ctrl 94 to 103, with Alt 104 to 113.
      k->emplace(f, KeyEvent::Extended(static_cast<std::uint8_t>(58 + n)));
      k->emplace("shift-" + f, KeyEvent::Extended(static_cast<std::uint8_t>(83 + n)));
      k->emplace("ctrl-" + f, KeyEvent::Extended(static_cast<std::uint8_t>(93 + n)));
      k->emplace("alt-" + f, KeyEvent::Extended(static_cast<std::uint8_t>(103 + n)));
    }
    for (char c = 'a'; c <= 'z'; ++c) {
      // 'a' gives 1 and 'z' gives 26. Ctrl-C is left out because the table above already maps it
      // to Break.
      if (c != 'c') k->emplace(std::string("ctrl-") + c, KeyEvent::Char(static_cast<std::uint8_t>(c - 'a' + 1)));
    }
    return k;
  }();
  return *keys;
}

// The whole of `digits` must be a number from 1 to 255, so "12x", "", "0" and "256" all throw; the
// callers can then narrow the result to a byte without loss. `word` serves the message only.
int Number(std::string_view digits, std::string_view word) {
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value < 1 || value > 255)
    throw std::invalid_argument("key script: bad number in '" + std::string(word) + "'");
  return value;
}

void AddCharacters(std::vector<KeyEvent>& keys, std::string_view text) {
  for (char c : text) keys.push_back(KeyEvent::Char(static_cast<std::uint8_t>(c)));
}

// A quoted text starting at script[i] (the opening quote); returns the index after it.
std::size_t ParseQuoted(std::string_view script, std::size_t i, std::string& text) {
  for (++i; i < script.size(); ++i) {
    if (script[i] == '"') return i + 1;
    // A backslash makes the next character literal, so a\"b gives a"b. As the very last character
    // of the script it is kept itself, and the missing quote then throws.
    if (script[i] == '\\' && i + 1 < script.size()) ++i;
    text.push_back(script[i]);
  }
  throw std::invalid_argument("key script: unterminated quote");
}

}  // namespace

std::vector<ScriptedDevice::Step> ScriptedDevice::Parse(std::string_view script) {
  std::vector<Step> steps;
  auto add_keys = [&steps](const std::vector<KeyEvent>& keys) {
    for (const KeyEvent& k : keys) steps.push_back({k, false});
  };
  std::size_t i = 0;
  while (i < script.size()) {
    if (std::isspace(static_cast<unsigned char>(script[i]))) {
      ++i;
      continue;
    }
    // Quotes come before the splitting into words because the text may hold blanks. The next word
    // may follow the closing quote directly, but a quote inside a word does not open a text.
    if (script[i] == '"') {
      std::string text;
      i = ParseQuoted(script, i, text);
      std::vector<KeyEvent> keys;
      AddCharacters(keys, text);
      add_keys(keys);
      continue;
    }
    std::size_t end = i;
    while (end < script.size() && !std::isspace(static_cast<unsigned char>(script[end]))) ++end;
    const std::string_view word = script.substr(i, end - i);
    i = end;
    // Only the lookup uses the lower-case copy; the characters after text: come from `word`, so
    // their case is kept.
    const std::string lower = Lower(word);
    std::vector<KeyEvent> keys;
    if (lower == "idle") {
      // The empty key is a filler: WaitKey, ParseKeyScript and keys_left pass over idle steps.
      steps.push_back({KeyEvent{}, true});
    } else if (const auto named = NamedKeys().find(lower); named != NamedKeys().end()) {
      keys.push_back(named->second);
    } else if (lower.starts_with("text:")) {
      AddCharacters(keys, word.substr(5));
    } else if (lower.starts_with("code:")) {
      keys.push_back(KeyEvent::Char(static_cast<std::uint8_t>(Number(word.substr(5), word))));
    } else if (lower.starts_with("ext:")) {
      keys.push_back(KeyEvent::Extended(static_cast<std::uint8_t>(Number(word.substr(4), word))));
    } else if (word.size() == 1) {
      AddCharacters(keys, word);
    } else {
      throw std::invalid_argument("key script: unknown word '" + std::string(word) + "'");
    }
    add_keys(keys);
  }
  return steps;
}

std::vector<KeyEvent> ParseKeyScript(std::string_view script) {
  std::vector<KeyEvent> keys;
  for (const auto& step : ScriptedDevice::Parse(script)) {
    if (!step.idle) keys.push_back(step.key);
  }
  return keys;
}

ScriptedDevice::ScriptedDevice(std::string_view script, int start_mode)
    : steps_(Parse(script)), start_mode_(start_mode) {}

// Parsing comes first, so a bad word throws before steps_ changes. As next_ is an index, it
// survives the growth of the vector, and a device that had run out goes on with the new keys.
void ScriptedDevice::Type(std::string_view script) {
  auto more = Parse(script);
  steps_.insert(steps_.end(), more.begin(), more.end());
}

void ScriptedDevice::Present(const ScreenCells& cells, int cursor_column, int cursor_row, bool) {
  ++presents_;
  screen_ = cells;
  cursor_column_ = cursor_column;
  cursor_row_ = cursor_row;
}

// Running out leaves next_ at the end, so each further call throws again until Type adds a key.
// Delivering a key restarts the count of idle polls.
KeyEvent ScriptedDevice::WaitKey() {
  while (next_ < steps_.size() && steps_[next_].idle) ++next_;
  if (next_ == steps_.size()) throw ScriptExhausted();
  idle_polls_ = 0;
  return steps_[next_++].key;
}

// A waiting key is reported but not consumed, so repeated calls stay true until WaitKey takes it.
// After the end, with the count at zero, 9999 calls answer false and the 10000th throws.
bool ScriptedDevice::KeyReady() {
  if (next_ < steps_.size()) {
    if (!steps_[next_].idle) return true;
    ++next_;
    return false;
  }
  if (++idle_polls_ >= kIdlePollLimit) throw ScriptExhausted();
  return false;
}

std::size_t ScriptedDevice::keys_left() const {
  return static_cast<std::size_t>(std::count_if(steps_.begin() + static_cast<std::ptrdiff_t>(next_), steps_.end(),
                                                [](const Step& s) { return !s.idle; }));
}

}  // namespace morval::test
