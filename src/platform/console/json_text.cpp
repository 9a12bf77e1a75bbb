#include "platform/console/json_text.h"

#include "platform/dos/utf8_text.h"

namespace morval {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\\ufffd";

// The short escapes JSON has; every other control character is written \u00XX.
char ShortEscape(unsigned char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    default: return 0;
  }
}

bool NeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c == 0x7F; }

void AppendEscape(std::string& out, unsigned char c) {
  out.push_back('\\');
  if (const char e = ShortEscape(c)) {
    out.push_back(e);
    return;
  }
  out += "u00";
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view utf8) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x80) {
      const Utf8Step step = NextUtf8Step(utf8, i);
      if (step.valid) {
        out.append(utf8.substr(i, step.length));
      } else {
        out += kReplacement;
      }
      i += step.length;
    } else if (NeedsEscape(c)) {
      AppendEscape(out, c);
      ++i;
    } else {
      // Plain ASCII, nearly all of a report, is copied in runs.
      std::size_t end = i + 1;
      while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) < 0x80 &&
             !NeedsEscape(static_cast<unsigned char>(utf8[end])))
        ++end;
      out.append(utf8.substr(i, end - i));
      i = end;
    }
  }
  out.push_back('"');
}

void JsonObject::Key(std::string_view key) {
  text_.push_back(text_.empty() ? '{' : ',');
  AppendJsonString(text_, key);
  text_.push_back(':');
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view utf8) {
  Key(key);
  AppendJsonString(text_, utf8);
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, std::int64_t number) {
  Key(key);
  text_ += std::to_string(number);
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, const JsonObject& inner) {
  Key(key);
  text_ += inner.Text();
  return *this;
}

JsonObject& JsonObject::AddNull(std::string_view key) {
  Key(key);
  text_ += "null";
  return *this;
}

JsonObject& JsonObject::AddStrings(std::string_view key, const std::vector<std::string_view>& strings) {
  Key(key);
  text_.push_back('[');
  for (std::size_t i = 0; i < strings.size(); ++i) {
    if (i > 0) text_.push_back(',');
    AppendJsonString(text_, strings[i]);
  }
  text_.push_back(']');
  return *this;
}

}  // namespace morval
