#include "platform/dos/short_names.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "platform/dos/cp437.h"
#include "platform/dos/dos_names.h"

namespace morval {
namespace {

constexpr std::size_t kBaseMax = 8;
constexpr std::size_t kExtMax = 3;
constexpr std::size_t kAliasBaseMax = 6;

// Code page 437 letters with a capital in the code page (as Linux's nls_cp437 pairs them).
constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 8> kHighCapitals = {{
    {0x81, 0x9A},  // ü Ü
    {0x82, 0x90},  // é É
    {0x84, 0x8E},  // ä Ä
    {0x86, 0x8F},  // å Å
    {0x87, 0x80},  // ç Ç
    {0x91, 0x92},  // æ Æ
    {0x94, 0x99},  // ö Ö
    {0xA4, 0xA5},  // ñ Ñ
}};

// Code page 437 lower-case letters without a capital there: a name that holds one is no
// upper-case 8.3 name ("Ünïcode.txt" is not "ÜNïCODE.TXT"); it gets an alias, where
// each stands as "_".
constexpr std::uint8_t kWithoutCapital[] = {0x83, 0x85, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x93,
                                            0x95, 0x96, 0x97, 0x98, 0xA0, 0xA1, 0xA2, 0xA3};

// What a character of an upper-cased name becomes in a short name.
enum class CharRule { kKeep, kDrop, kReplace };

// Both looked up for every character of every name of a directory: tables of all 256 bytes.
constexpr std::array<char, 256> kCapitals = [] {
  std::array<char, 256> capitals{};
  for (std::size_t b = 0; b < capitals.size(); ++b) capitals[b] = UpcaseDosChar(static_cast<char>(b));
  for (const auto& [lower, upper] : kHighCapitals) capitals[lower] = static_cast<char>(upper);
  return capitals;
}();

constexpr std::array<CharRule, 256> kRules = [] {
  std::array<CharRule, 256> rules{};
  // [ ] ; , + = and what no DOS name may hold: * ? \ : < > | " controls
  rules.fill(CharRule::kReplace);
  for (std::size_t b = 0x80; b < rules.size(); ++b) rules[b] = CharRule::kKeep;
  for (const std::uint8_t b : kWithoutCapital) rules[b] = CharRule::kReplace;
  for (std::size_t b = 'A'; b <= 'Z'; ++b) rules[b] = CharRule::kKeep;
  for (std::size_t b = '0'; b <= '9'; ++b) rules[b] = CharRule::kKeep;
  for (const char c : std::string_view("!#$%&'()-@^_`{}~")) rules[static_cast<std::uint8_t>(c)] = CharRule::kKeep;
  rules[' '] = CharRule::kDrop;
  return rules;
}();

// How each byte stands in a name that is its own short name: ASCII kept as it is and
// already a capital, the dot, or neither.
enum class OwnChar : std::uint8_t { kNo, kYes, kDot };
constexpr std::array<OwnChar, 256> kOwnChars = [] {
  std::array<OwnChar, 256> own{};
  for (std::size_t b = 0; b < 0x80; ++b) {
    if (kRules[b] == CharRule::kKeep && kCapitals[b] == static_cast<char>(b)) own[b] = OwnChar::kYes;
  }
  own['.'] = OwnChar::kDot;
  return own;
}();

char Capital(char c) { return kCapitals[static_cast<std::uint8_t>(c)]; }
CharRule RuleOf(char c) { return kRules[static_cast<std::uint8_t>(c)]; }

// The name in code page 437, capitals, and whether the conversion kept it exactly.
struct Converted {
  std::string text;
  bool exact = true;
};

// Printable ASCII reads the same in UTF-8 and in code page 437: most names need no
// conversion.
bool IsPrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c < '\x7f'; });
}

Converted ToUpperCp437(std::string_view host_name) {
  Converted out;
  if (IsPrintableAscii(host_name)) {
    out.text.assign(host_name);
  } else {
    out.text = cp437::FromUtf8(host_name, '_');
    out.exact = cp437::ToUtf8(out.text) == host_name;
  }
  std::transform(out.text.begin(), out.text.end(), out.text.begin(), Capital);
  return out;
}

bool AllKept(std::string_view part) {
  return std::all_of(part.begin(), part.end(), [](char c) { return RuleOf(c) == CharRule::kKeep; });
}

// The first `max` characters of a part with the short-name rules applied: capitals, dots
// and spaces dropped, the rest replaced.
std::string Cleaned(std::string_view part, std::size_t max) {
  std::string out;
  for (const char raw : part) {
    if (out.size() == max) break;
    if (raw == '.') continue;
    const char c = Capital(raw);
    switch (RuleOf(c)) {
      case CharRule::kKeep: out.push_back(c); break;
      case CharRule::kReplace: out.push_back('_'); break;
      case CharRule::kDrop: break;
    }
  }
  return out;
}

// The base and extension an alias is made from, each as long as an alias keeps it.
struct Basis {
  std::string base;  // at most 6
  std::string ext;   // at most 3
};

Basis BasisOf(std::string_view host_name) {
  std::string converted;
  std::string_view name = host_name;
  if (!IsPrintableAscii(host_name)) {
    converted = cp437::FromUtf8(host_name, '_');
    name = converted;
  }
  name.remove_prefix(std::min(name.find_first_not_of('.'), name.size()));
  Basis basis;
  const std::size_t dot = name.rfind('.');
  basis.base = Cleaned(name.substr(0, dot), kAliasBaseMax);
  if (dot != std::string_view::npos) basis.ext = Cleaned(name.substr(dot + 1), kExtMax);
  if (basis.base.empty()) basis.base.assign(1, '_');  // a name of dots and spaces alone
  return basis;
}

// The short names given out so far in one directory: the places of the answer's own
// strings in a table of open addressing (one allocation, where a node set would make one
// for each name). A slot holds the name's place and part of its hash, so that a look
// reaches a name only when the hash agrees, and a directory's table stays small enough
// for the cache.
class TakenNames {
 public:
  // At most two thirds full: the slots a look passes lie side by side, eight to a cache line.
  explicit TakenNames(const std::vector<std::string>& names)
      : names_(names), slots_(std::bit_ceil(names.size() + names.size() / 2 + 2)) {}
  // Where `name` is, or the free slot where it would go, with its part of the hash: one
  // hash for a look and the add after it.
  struct Look {
    std::size_t slot;
    std::uint64_t tag;
  };
  Look Find(std::string_view name) const {
    const std::size_t hash = std::hash<std::string_view>()(name);
    const Look look{hash & (slots_.size() - 1), static_cast<std::uint64_t>(hash) & kTagBits};
    std::size_t i = look.slot;
    while (slots_[i] != 0 && ((slots_[i] & kTagBits) != look.tag || names_[Place(i)] != name)) {
      i = (i + 1) & (slots_.size() - 1);
    }
    return {i, look.tag};
  }
  bool Holds(const Look& look) const { return slots_[look.slot] != 0; }
  bool Contains(std::string_view name) const { return Holds(Find(name)); }
  // The name at `index` of the answer, where Find looked for it.
  void Put(const Look& look, std::size_t index) { slots_[look.slot] = look.tag | (static_cast<std::uint64_t>(index) + 1); }
  void Add(std::size_t index) { Put(Find(names_[index]), index); }  // not already in

 private:
  static constexpr std::uint64_t kTagBits = 0xFFFFFFFF00000000u;
  std::size_t Place(std::size_t slot) const { return static_cast<std::size_t>((slots_[slot] & ~kTagBits) - 1); }

  const std::vector<std::string>& names_;
  std::vector<std::uint64_t> slots_;
};

// The same for a name of at most 12 characters, all printable ASCII but for none, the
// common case, in one pass: capitals made and every rule checked as it goes. nullopt
// also for a name this pass cannot tell (a byte past ASCII), which takes the long way.
std::optional<std::string> PlainAsciiShortName(std::string_view host_name) {
  std::string text(host_name);
  std::size_t dot = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = Capital(text[i]);
    if (c == '.' && dot == std::string_view::npos) {
      dot = i;
      continue;
    }
    if (RuleOf(c) != CharRule::kKeep || static_cast<std::uint8_t>(c) >= 0x80) return std::nullopt;
    text[i] = c;
  }
  const std::size_t base = dot == std::string_view::npos ? text.size() : dot;
  if (base == 0 || base > kBaseMax) return std::nullopt;
  if (dot != std::string_view::npos && (text.size() - dot - 1 == 0 || text.size() - dot - 1 > kExtMax)) {
    return std::nullopt;
  }
  return text;
}

std::string WithTail(const Basis& basis, unsigned n) {
  char digits[16];
  const char* const digits_end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  const std::size_t tail = 1 + static_cast<std::size_t>(digits_end - digits);  // "~" and the number
  const std::size_t keep = std::min({basis.base.size(), kAliasBaseMax, kBaseMax - std::min(kBaseMax, tail)});
  std::string alias(basis.base, 0, keep);
  alias += '~';
  alias.append(digits, tail - 1);
  if (!basis.ext.empty()) {
    alias += '.';
    alias += basis.ext;
  }
  return alias;
}

}  // namespace

std::optional<std::string> PlainShortName(std::string_view host_name) {
  // A code page 437 character takes at most 3 bytes of UTF-8, and ASCII one: most long
  // names need no closer look.
  constexpr std::size_t kLongest = kBaseMax + 1 + kExtMax;
  if (host_name.size() <= kLongest) {
    if (auto plain = PlainAsciiShortName(host_name)) return std::move(*plain);
  }
  if (host_name.size() > 3 * kLongest || (host_name.size() > kLongest && IsPrintableAscii(host_name))) {
    return std::nullopt;
  }
  Converted name = ToUpperCp437(host_name);
  if (!name.exact) return std::nullopt;
  const std::string_view text = name.text;
  const std::size_t dot = text.find('.');
  const std::string_view base = text.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (base.empty() || base.size() > kBaseMax || !AllKept(base)) return std::nullopt;
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > kExtMax || !AllKept(ext))) return std::nullopt;
  return std::move(name.text);
}

bool IsOwnShortName(std::string_view host_name) {
  if (host_name.size() > kBaseMax + 1 + kExtMax) return false;
  std::size_t dot = std::string_view::npos;
  for (std::size_t i = 0; i < host_name.size(); ++i) {
    const OwnChar c = kOwnChars[static_cast<std::uint8_t>(host_name[i])];
    if (c == OwnChar::kYes) continue;
    if (c == OwnChar::kNo || dot != std::string_view::npos) return false;  // a second dot is no 8.3 name
    dot = i;
  }
  if (dot == std::string_view::npos) return !host_name.empty() && host_name.size() <= kBaseMax;
  const std::size_t ext = host_name.size() - dot - 1;
  return dot != 0 && dot <= kBaseMax && ext != 0 && ext <= kExtMax;
}

std::vector<std::string> AssignShortNames(const std::vector<std::string>& sorted_host_names) {
  return AssignShortNames(sorted_host_names, {});
}

std::vector<std::string> AssignShortNames(const std::vector<std::string>& sorted_host_names,
                                          const std::unordered_map<std::string, std::string>& kept) {
  std::vector<std::string> names(sorted_host_names.size());
  TakenNames taken(names);
  const auto give = [&](std::size_t i, std::string name) {
    names[i] = std::move(name);
    taken.Add(i);
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A name twice over (a damaged exFAT directory) has its second alias.
    if (IsOwnShortName(sorted_host_names[i])) {
      const auto look = taken.Find(sorted_host_names[i]);
      if (taken.Holds(look)) continue;
      names[i] = sorted_host_names[i];
      taken.Put(look, i);
      continue;
    }
    auto plain = PlainShortName(sorted_host_names[i]);
    if (!plain) continue;
    const auto look = taken.Find(*plain);
    if (taken.Holds(look)) continue;
    names[i] = std::move(*plain);
    taken.Put(look, i);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!names[i].empty()) continue;
    const auto old = kept.find(sorted_host_names[i]);
    if (old != kept.end() && !taken.Contains(old->second)) give(i, old->second);
  }
  // The next tail to try for each cut base and extension keeps a crowded directory linear.
  std::unordered_map<std::string, unsigned> next_tail;
  next_tail.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!names[i].empty()) continue;
    const Basis basis = BasisOf(sorted_host_names[i]);
    unsigned& n = next_tail.try_emplace(basis.base + "." + basis.ext, 1).first->second;
    std::string alias = WithTail(basis, n);
    while (taken.Contains(alias)) alias = WithTail(basis, ++n);
    ++n;
    give(i, std::move(alias));
  }
  return names;
}

std::string FoldForLookup(std::string_view dos_name) { return UpcaseDos(dos_name); }

}  // namespace morval
