#include "platform/terminal/key_decoder.h"

#include <array>
#include <cstdint>

#include "platform/terminal/terminal_keys.h"

namespace morval::terminal {
namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr std::size_t kLongestSequence = 32;  // longer, it is noise: dropped

// One PC key with its scan code plain and with each modifier (0: none).
struct PcKey {
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr PcKey kFunction[12] = {
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},  {62, 87, 97, 107},
    {63, 88, 98, 108},  {64, 89, 99, 109},  {65, 90, 100, 110}, {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},
};
// The PC gives a shifted editing key the plain key's code.
constexpr PcKey kUp{72, 72, 141, 152}, kDown{80, 80, 145, 160}, kRight{77, 77, 116, 157},
    kLeft{75, 75, 115, 155}, kHome{71, 71, 119, 151}, kEnd{79, 79, 117, 159}, kPageUp{73, 73, 132, 153},
    kPageDown{81, 81, 118, 161}, kInsert{82, 82, 146, 162}, kDelete{83, 83, 147, 163}, kCentre{76, 76, 143, 0};

// ESC [ n ~ of the vt220 family (rxvt's 7 and 8 are Home and End).
struct TildeKey {
  int number;
  const PcKey* key;
};
constexpr TildeKey kTildeKeys[] = {
    {1, &kHome},         {2, &kInsert},       {3, &kDelete},       {4, &kEnd},          {5, &kPageUp},
    {6, &kPageDown},     {7, &kHome},         {8, &kEnd},          {11, &kFunction[0]}, {12, &kFunction[1]},
    {13, &kFunction[2]}, {14, &kFunction[3]}, {15, &kFunction[4]}, {17, &kFunction[5]}, {18, &kFunction[6]},
    {19, &kFunction[7]}, {20, &kFunction[8]}, {21, &kFunction[9]}, {23, &kFunction[10]}, {24, &kFunction[11]},
};

// The final letter of ESC [ 1 ; m X and ESC O X.
struct LetterKey {
  char letter;
  const PcKey* key;
};
constexpr LetterKey kLetterKeys[] = {
    {'A', &kUp},          {'B', &kDown},        {'C', &kRight},       {'D', &kLeft},        {'H', &kHome},
    {'F', &kEnd},         {'E', &kCentre},      {'P', &kFunction[0]}, {'Q', &kFunction[1]}, {'R', &kFunction[2]},
    {'S', &kFunction[3]},
};

enum class Modifier { kNone, kShift, kCtrl, kAlt, kOther };

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
Modifier ModifierOf(int parameter) {
  switch (parameter) {
    case 1: return Modifier::kNone;
    case 2: return Modifier::kShift;
    case 3: return Modifier::kAlt;
    case 5: return Modifier::kCtrl;
    default: return Modifier::kOther;
  }
}

std::optional<KeyEvent> WithModifier(const PcKey& key, Modifier modifier) {
  std::uint8_t scan = 0;
  switch (modifier) {
    case Modifier::kNone: scan = key.plain; break;
    case Modifier::kShift: scan = key.shift; break;
    case Modifier::kCtrl: scan = key.ctrl; break;
    case Modifier::kAlt: scan = key.alt; break;
    case Modifier::kOther: break;
  }
  if (scan == 0) return std::nullopt;
  return KeyEvent::Extended(scan);
}

template <typename Table, typename Key>
const PcKey* Find(const Table& table, Key wanted) {
  for (const auto& entry : table) {
    if constexpr (std::is_same_v<Key, char>) {
      if (entry.letter == wanted) return entry.key;
    } else {
      if (entry.number == wanted) return entry.key;
    }
  }
  return nullptr;
}

// What a family sequence is so far.
enum class Parse { kPartial, kWhole, kNotASequence };
struct Parsed {
  Parse state;
  std::optional<KeyEvent> key;  // for kWhole: the key, or nothing for one that is dropped
};
constexpr Parsed kPartial{Parse::kPartial, std::nullopt};
constexpr Parsed kNotASequence{Parse::kNotASequence, std::nullopt};
Parsed Whole(std::optional<KeyEvent> key) { return {Parse::kWhole, key}; }

// Up to two numeric parameters, 1 when left out; false for anything else in them.
bool ReadParameters(std::string_view text, std::array<int, 2>& out) {
  out = {1, 1};
  std::size_t index = 0;
  int value = -1;
  for (char c : text) {
    if (c == ';') {
      if (index >= 1) return false;
      if (value >= 0) out[index] = value;
      ++index, value = -1;
    } else if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 999) return false;
    } else {
      return false;
    }
  }
  if (value >= 0) out[index] = value;
  return true;
}

Parsed CsiKey(std::string_view parameters, char final_byte) {
  std::array<int, 2> p{};
  if (!ReadParameters(parameters, p)) return Whole(std::nullopt);
  switch (final_byte) {
    case '~':
      if (const PcKey* key = Find(kTildeKeys, p[0])) return Whole(WithModifier(*key, ModifierOf(p[1])));
      return Whole(std::nullopt);
    case '$':  // rxvt: Shift
    case '^':  // rxvt: Ctrl
    case '@':  // rxvt: Ctrl-Shift, no PC key
      if (const PcKey* key = Find(kTildeKeys, p[0])) {
        const Modifier m = final_byte == '$' ? Modifier::kShift : final_byte == '^' ? Modifier::kCtrl : Modifier::kOther;
        return Whole(WithModifier(*key, parameters.find(';') == std::string_view::npos ? m : Modifier::kOther));
      }
      return Whole(std::nullopt);
    case 'Z':
      return Whole(KeyEvent::Extended(15));  // Shift-Tab
    default:
      if (const PcKey* key = Find(kLetterKeys, final_byte)) return Whole(WithModifier(*key, ModifierOf(p[1])));
      return Whole(std::nullopt);
  }
}

// ESC [ ...: parameter bytes, then a final byte (rxvt's '$' among them).
Parsed ParseCsi(std::string_view s) {
  if (s.size() == 2) return kPartial;
  if (s[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A-E
    if (s.size() == 3) return kPartial;
    if (s[3] >= 'A' && s[3] <= 'E') return Whole(KeyEvent::Extended(kFunction[s[3] - 'A'].plain));
    return Whole(std::nullopt);
  }
  for (std::size_t i = 2; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '$' || (c >= 0x40 && c <= 0x7E)) return CsiKey(s.substr(2, i - 2), static_cast<char>(c));
    if (c < 0x20 || c > 0x3F) return Whole(std::nullopt);  // not a sequence's byte: dropped
  }
  return kPartial;
}

// ESC O X, or ESC O m X with the modifier before the letter (older xterm).
Parsed ParseSs3(std::string_view s) {
  if (s.size() == 2) return kPartial;
  std::size_t at = 2;
  Modifier modifier = Modifier::kNone;
  if (s[2] >= '1' && s[2] <= '9') {
    if (s.size() == 3) return kPartial;
    modifier = ModifierOf(s[2] - '0');
    at = 3;
  }
  if (s[at] == 'M') return Whole(KeyEvent::Char(13));  // the keypad's Enter
  if (const PcKey* key = Find(kLetterKeys, s[at])) return Whole(WithModifier(*key, modifier));
  return Whole(std::nullopt);
}

Parsed ParseFamily(std::string_view s) {
  if (s.size() == 1) return kPartial;
  if (s[1] == '[') return ParseCsi(s);
  if (s[1] == 'O') return ParseSs3(s);
  return kNotASequence;
}

int Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

char32_t DecodeUtf8(std::string_view s) {
  char32_t ch = static_cast<unsigned char>(s[0]) & (0x7F >> s.size());
  for (std::size_t i = 1; i < s.size(); ++i) ch = (ch << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return ch;
}

void AddCharacter(char32_t ch, std::vector<KeyEvent>& keys) {
  if (const auto key = TerminalKeys::FromCharacter(ch)) keys.push_back(*key);
}

}  // namespace

KeyDecoder::KeyDecoder(std::vector<KeySequence> terminal_sequences) {
  // Only sequences that begin with Esc need decoding; single bytes are characters.
  for (KeySequence& s : terminal_sequences) {
    if (s.bytes.size() >= 2 && static_cast<unsigned char>(s.bytes[0]) == kEsc) terminal_.push_back(std::move(s));
  }
}

void KeyDecoder::Feed(std::string_view bytes, Time now, std::vector<KeyEvent>& keys) {
  for (char c : bytes) FeedByte(static_cast<unsigned char>(c), now, keys);
}

std::optional<KeyDecoder::Time> KeyDecoder::Deadline() const {
  if (pending_.empty()) return std::nullopt;
  return started_ + kEscapeWait;
}

void KeyDecoder::Expire(Time now, std::vector<KeyEvent>& keys) {
  if (pending_.empty() || now < started_ + kEscapeWait) return;
  if (static_cast<unsigned char>(pending_[0]) != kEsc) {
    pending_.clear();  // a character cut short
    return;
  }
  if (const KeySequence* exact = ExactTerminalMatch()) {
    keys.push_back(exact->key);
    pending_.clear();
    return;
  }
  GiveUpEscape(now, keys);
}

void KeyDecoder::FeedByte(unsigned char byte, Time now, std::vector<KeyEvent>& keys) {
  if (!pending_.empty() && static_cast<unsigned char>(pending_[0]) != kEsc) return FeedCharacterByte(byte, now, keys);
  if (pending_.empty()) {
    if (byte == kEsc || Utf8Length(byte) > 0) {
      pending_.push_back(static_cast<char>(byte));
      started_ = now;
    } else if (byte < 0x80) {
      AddCharacter(byte, keys);
    }  // a stray continuation byte or an invalid lead is dropped
    return;
  }
  pending_.push_back(static_cast<char>(byte));
  ResolveEscape(now, keys);
}

void KeyDecoder::FeedCharacterByte(unsigned char byte, Time now, std::vector<KeyEvent>& keys) {
  if ((byte & 0xC0) != 0x80) {  // cut short by a new character
    pending_.clear();
    return FeedByte(byte, now, keys);
  }
  pending_.push_back(static_cast<char>(byte));
  if (static_cast<int>(pending_.size()) < Utf8Length(static_cast<unsigned char>(pending_[0]))) return;
  AddCharacter(DecodeUtf8(pending_), keys);
  pending_.clear();
}

void KeyDecoder::ResolveEscape(Time now, std::vector<KeyEvent>& keys) {
  const KeySequence* exact = ExactTerminalMatch();
  const bool longer_terminal_sequence = TerminalPrefix();
  if (!exact && !longer_terminal_sequence && TakeShorterSequence(now, keys)) return;
  if (exact && !longer_terminal_sequence) {
    keys.push_back(exact->key);
    pending_.clear();
    return;
  }
  const Parsed family = ParseFamily(pending_);
  if (longer_terminal_sequence || family.state == Parse::kPartial) {
    if (pending_.size() >= kLongestSequence) pending_.clear();
    return;
  }
  if (exact) {
    keys.push_back(exact->key);
  } else if (family.state == Parse::kWhole) {
    if (family.key) keys.push_back(*family.key);
  } else {
    return GiveUpEscape(now, keys);
  }
  pending_.clear();
}

// The terminal's sequence held back while a longer one of its own could still come: the
// byte just read ends that hope, so the shorter stands and the byte is read afresh.
bool KeyDecoder::TakeShorterSequence(Time now, std::vector<KeyEvent>& keys) {
  if (pending_.size() < 2) return false;
  const char last = pending_.back();
  pending_.pop_back();
  const KeySequence* shorter = ExactTerminalMatch();
  if (shorter == nullptr) {
    pending_.push_back(last);
    return false;
  }
  keys.push_back(shorter->key);
  pending_.clear();
  FeedByte(static_cast<unsigned char>(last), now, keys);
  return true;
}

// A lone Esc (or Alt with a key): Esc, then the bytes after it read afresh.
void KeyDecoder::GiveUpEscape(Time now, std::vector<KeyEvent>& keys) {
  const std::string rest = pending_.substr(1);
  pending_.clear();
  keys.push_back(KeyEvent::Char(kEsc));
  for (char c : rest) FeedByte(static_cast<unsigned char>(c), now, keys);
}

const KeySequence* KeyDecoder::ExactTerminalMatch() const {
  for (const KeySequence& s : terminal_) {
    if (s.bytes == pending_) return &s;
  }
  return nullptr;
}

bool KeyDecoder::TerminalPrefix() const {
  for (const KeySequence& s : terminal_) {
    if (s.bytes.size() > pending_.size() && s.bytes.compare(0, pending_.size(), pending_) == 0) return true;
  }
  return false;
}

}  // namespace morval::terminal
