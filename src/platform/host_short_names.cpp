#include "platform/host_short_names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "platform/cp437.h"

namespace morval::host_names {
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

char Capital(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  const auto b = static_cast<std::uint8_t>(c);
  for (const auto& [lower, upper] : kHighCapitals) {
    if (b == lower) return static_cast<char>(upper);
  }
  return c;
}

// What a character of an upper-cased name becomes in a short name.
enum class CharRule { kKeep, kDrop, kReplace };

CharRule RuleOf(char c) {
  const auto b = static_cast<std::uint8_t>(c);
  if (b >= 0x80) return CharRule::kKeep;
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return CharRule::kKeep;
  if (std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos) return CharRule::kKeep;
  if (c == ' ') return CharRule::kDrop;
  return CharRule::kReplace;  // [ ] ; , + = and what no DOS name may hold: * ? \ : < > | " controls
}

// The name in code page 437, capitals, and whether the conversion kept it exactly.
struct Converted {
  std::string text;
  bool exact = true;
};

Converted ToUpperCp437(std::string_view host_name) {
  Converted out;
  out.text = cp437::FromUtf8(host_name, '_');
  out.exact = cp437::ToUtf8(out.text) == host_name;
  std::transform(out.text.begin(), out.text.end(), out.text.begin(), Capital);
  return out;
}

bool AllKept(std::string_view part) {
  return std::all_of(part.begin(), part.end(), [](char c) { return RuleOf(c) == CharRule::kKeep; });
}

// A part with the short-name rules applied: dots and spaces dropped, the rest replaced.
std::string Cleaned(std::string_view part) {
  std::string out;
  for (char c : part) {
    if (c == '.') continue;
    switch (RuleOf(c)) {
      case CharRule::kKeep: out.push_back(c); break;
      case CharRule::kReplace: out.push_back('_'); break;
      case CharRule::kDrop: break;
    }
  }
  return out;
}

// The base and extension an alias is made from.
struct Basis {
  std::string base;  // not yet cut
  std::string ext;   // cut to 3
};

Basis BasisOf(std::string_view host_name) {
  const Converted converted = ToUpperCp437(host_name);
  std::string_view name = converted.text;
  name.remove_prefix(std::min(name.find_first_not_of('.'), name.size()));
  Basis basis;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    basis.base = Cleaned(name);
  } else {
    basis.base = Cleaned(name.substr(0, dot));
    basis.ext = Cleaned(name.substr(dot + 1)).substr(0, kExtMax);
  }
  if (basis.base.empty()) basis.base.assign(1, '_');  // a name of dots and spaces alone
  return basis;
}

std::string WithTail(const Basis& basis, unsigned n) {
  std::string tail(1, '~');
  tail += std::to_string(n);
  const std::size_t keep = std::min({basis.base.size(), kAliasBaseMax, kBaseMax - std::min(kBaseMax, tail.size())});
  std::string alias = basis.base.substr(0, keep);
  alias += tail;
  if (!basis.ext.empty()) {
    alias += '.';
    alias += basis.ext;
  }
  return alias;
}

}  // namespace

std::optional<std::string> PlainShortName(std::string_view host_name) {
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

std::vector<std::string> AssignShortNames(const std::vector<std::string>& sorted_host_names) {
  return AssignShortNames(sorted_host_names, {});
}

std::vector<std::string> AssignShortNames(const std::vector<std::string>& sorted_host_names,
                                          const std::unordered_map<std::string, std::string>& kept) {
  std::vector<std::string> names(sorted_host_names.size());
  std::unordered_set<std::string> taken;
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto plain = PlainShortName(sorted_host_names[i]);
    if (plain && taken.insert(*plain).second) names[i] = std::move(*plain);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!names[i].empty()) continue;
    const auto old = kept.find(sorted_host_names[i]);
    if (old != kept.end() && taken.insert(old->second).second) names[i] = old->second;
  }
  // The next tail to try for each cut base and extension keeps a crowded directory linear.
  std::unordered_map<std::string, unsigned> next_tail;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!names[i].empty()) continue;
    const Basis basis = BasisOf(sorted_host_names[i]);
    unsigned& n = next_tail.try_emplace(basis.base.substr(0, kAliasBaseMax) + "." + basis.ext, 1).first->second;
    std::string alias = WithTail(basis, n);
    while (!taken.insert(alias).second) alias = WithTail(basis, ++n);
    ++n;
    names[i] = std::move(alias);
  }
  return names;
}

std::string FoldForLookup(std::string_view dos_name) {
  std::string out(dos_name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace morval::host_names
