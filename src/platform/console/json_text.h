#pragma once
// JSON texts for the JSON Lines report: one object a line, built field by field in the
// order given. Strings are UTF-8 and come out as JSON requires whatever they hold:
// quotes, backslashes and control characters escaped, bytes that are no UTF-8 as U+FFFD,
// so that a name from a hostile disk still makes one valid object on one line.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace morval {

// Appends `utf8` as a JSON string, quotes included.
void AppendJsonString(std::string& out, std::string_view utf8);
// The same in place, quotes left out: at most JsonStringBodyRoom bytes at `at` (a byte
// past ASCII that is no UTF-8 becomes \ufffd, a control character \u00XX); where it ends.
char* PutJsonStringBody(char* at, std::string_view utf8);
constexpr std::size_t JsonStringBodyRoom(std::size_t utf8_length) { return 6 * utf8_length; }
// Whether a JSON string holds `text` as it is: printable ASCII but for the quote and the
// backslash, as nearly every name is.
bool IsJsonPlain(std::string_view text);

namespace json_detail {

using Block = signed char __attribute__((vector_size(16)));

// Marks the bytes of `v` a JSON string does not hold as they are: below the space (as
// signed bytes, those past ASCII too), DEL, the quote and the backslash.
[[gnu::always_inline]] inline Block WorkIn(Block v) { return (v < ' ') | (v == 0x7F) | (v == '"') | (v == '\\'); }

[[gnu::always_inline]] inline bool Marked(Block marks) {
  std::uint64_t halves[2];
  std::memcpy(halves, &marks, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

}  // namespace json_detail

// Copies `text` to `at` (within its bytes, in blocks that may overlap) and says in
// `plain` whether it stands as it is inside a JSON string (IsJsonPlain), in the same
// pass: the report copies a name and looks at it at once. Where it ends.
[[gnu::always_inline]] inline char* CopyIfJsonPlain(char* at, std::string_view text, bool& plain) {
  using json_detail::Block;
  const char* from = text.data();
  const std::size_t n = text.size();
  if (n >= 16) {
    Block marks{}, v;
    for (std::size_t i = 0; i + 16 < n; i += 16) {
      std::memcpy(&v, from + i, 16);
      std::memcpy(at + i, &v, 16);
      marks |= json_detail::WorkIn(v);
    }
    std::memcpy(&v, from + n - 16, 16);
    std::memcpy(at + n - 16, &v, 16);
    plain = !json_detail::Marked(marks | json_detail::WorkIn(v));
  } else if (n >= 8) {
    char halves[16];
    std::memcpy(halves, from, 8);
    std::memcpy(halves + 8, from + n - 8, 8);
    std::memcpy(at, halves, 8);
    std::memcpy(at + n - 8, halves + 8, 8);
    Block v;
    std::memcpy(&v, halves, 16);
    plain = !json_detail::Marked(json_detail::WorkIn(v));
  } else {
    for (std::size_t i = 0; i < n; ++i) at[i] = from[i];
    plain = IsJsonPlain(text);
  }
  return at + n;
}

// Keys are the report's own plain names (letters, digits, "_"): they are written as given.
class JsonObject {
 public:
  JsonObject& Add(std::string_view key, std::string_view utf8);
  JsonObject& Add(std::string_view key, const char* utf8) { return Add(key, std::string_view(utf8)); }
  JsonObject& Add(std::string_view key, std::int64_t number);
  JsonObject& Add(std::string_view key, bool value);
  JsonObject& Add(std::string_view key, const JsonObject& inner);
  JsonObject& AddNull(std::string_view key);
  JsonObject& AddStrings(std::string_view key, const std::vector<std::string_view>& strings);
  // A value that is JSON text already.
  JsonObject& AddJson(std::string_view key, std::string_view json);
  // Fields that are JSON text already: "key":value pairs joined by commas.
  JsonObject& AddFields(std::string_view fields);

  // The object's text, without a line end.
  std::string_view Text() const { return text_; }
  // Empty again, keeping the room it took: a report builds each line in the same object.
  void Clear() { text_.assign("{}"); }

 private:
  // Opens the next field: the closing brace goes, a comma comes if a field is there.
  void Key(std::string_view key);
  std::string text_ = "{}";  // always a whole object
};

// The JSON text of an array of strings.
std::string JsonStrings(const std::vector<std::string_view>& strings);

}  // namespace morval
