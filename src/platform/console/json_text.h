#pragma once
// JSON texts for the JSON Lines report: one object a line, built field by field in the
// order given. Strings are UTF-8 and come out as JSON requires whatever they hold:
// quotes, backslashes and control characters escaped, bytes that are no UTF-8 as U+FFFD,
// so that a name from a hostile disk still makes one valid object on one line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morval {

// Appends `utf8` as a JSON string, quotes included.
void AppendJsonString(std::string& out, std::string_view utf8);

class JsonObject {
 public:
  JsonObject& Add(std::string_view key, std::string_view utf8);
  JsonObject& Add(std::string_view key, const char* utf8) { return Add(key, std::string_view(utf8)); }
  JsonObject& Add(std::string_view key, std::int64_t number);
  JsonObject& Add(std::string_view key, bool value);
  JsonObject& Add(std::string_view key, const JsonObject& inner);
  JsonObject& AddNull(std::string_view key);
  JsonObject& AddStrings(std::string_view key, const std::vector<std::string_view>& strings);

  // The object's text, without a line end.
  std::string Text() const { return text_.empty() ? "{}" : text_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string text_;  // "{" and the fields so far, no closing brace
};

}  // namespace morval
