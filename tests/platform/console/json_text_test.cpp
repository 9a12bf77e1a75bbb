// JSON texts checked by a real parser: Python's json module must read back every string
// as the text it stands for, whatever bytes it held; bytes that are no UTF-8 read back
// as U+FFFD exactly where Python's own decoder puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/console/json_text.h"
#include "platform/dos/utf8_text.h"
#include "support/fat_test_env.h"

namespace morval {
namespace {

// Each line of `lines_path` is an object {"s": TEXT} and the line of the same number in
// `raw_path` the bytes of TEXT in hex; Python answers "ok N" when every object parses
// and its "s" is those bytes decoded with errors='replace', else the first that is not.
constexpr const char* kPythonCheck = R"(
import json, sys
lines = open(sys.argv[1], 'rb').read().split(b'\n')
raws = open(sys.argv[2]).read().split('\n')
assert lines[-1] == b'' and raws[-1] == ''
for line, raw in zip(lines[:-1], raws[:-1]):
    value = json.loads(line.decode('utf-8'))['s']
    want = bytes.fromhex(raw).decode('utf-8', errors='replace')
    if value != want:
        print('differs', raw, ascii(value), ascii(want)); sys.exit(1)
print('ok', len(lines) - 1)
)";

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

std::vector<std::string> HostileTexts() {
  std::vector<std::string> texts;
  for (int b = 0; b < 256; ++b) texts.push_back(std::string(1, static_cast<char>(b)) + "x");
  for (int b = 0x80; b < 256; ++b)
    for (int c : {0x00, 0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF})
      texts.push_back(std::string{static_cast<char>(b), static_cast<char>(c), '\x80', '\x80'});
  const char* tricky[] = {
      "\"quoted\" and \\back\\slashed\\",
      "tab\there, new\nline, return\r, bell\a, escape\x1b, delete\x7f",
      "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",  // valid: é, €, an emoji
      "\xED\xA0\x80\xED\xB0\x80",                         // surrogates encoded as UTF-8
      "\xC0\xAF \xE0\x80\xAF \xF0\x80\x80\xAF",           // overlong slashes
      "\xF4\x90\x80\x80 \xF8\x88\x80\x80\x80",            // past U+10FFFF
      "cut \xE2\x82", "cut \xF0\x9F\x98",
      "\xE2\x80\xA8 line and paragraph separators \xE2\x80\xA9",
      "",
  };
  for (const char* t : tricky) texts.push_back(t);
  texts.push_back(std::string("nul\0inside", 10));
  return texts;
}

TEST(JsonText, EveryStringReadsBackThroughPythonsParser) {
  test::ScratchDir dir;
  std::ofstream lines(dir.Path("lines.jsonl"), std::ios::binary), raws(dir.Path("raw.hex"));
  const std::vector<std::string> texts = HostileTexts();
  for (const std::string& t : texts) {
    const std::string line(JsonObject().Add("s", t).Text());
    EXPECT_EQ(line.find('\n'), std::string::npos) << Hex(t);  // one object, one line
    lines << line << '\n';
    raws << Hex(t) << '\n';
  }
  lines.close();
  raws.close();
  std::ofstream(dir.Path("check.py")) << kPythonCheck;
  const test::ToolRun run =
      test::RunTool(test::JsonCheckPython() + " " + test::ShellQuote(dir.Path("check.py")) + " " +
                    test::ShellQuote(dir.Path("lines.jsonl")) + " " + test::ShellQuote(dir.Path("raw.hex")));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "ok " + std::to_string(texts.size()) + "\n");
}

// A text the report writes as it is, unescaped, must be one the escaping leaves alone;
// of ASCII texts, every one the escaping leaves alone.
TEST(JsonText, PlainTextsAreThoseTheEscapingLeavesAlone) {
  std::vector<std::string> texts = HostileTexts();
  texts.push_back("COMMAND.COM");
  texts.push_back("A LONGER NAME OF PLAIN ASCII, ALL PRINTABLE ~ {} []");
  texts.push_back("A LONGER NAME OF PLAIN ASCII WITH A QUOTE \" AT THE END");
  for (const std::string& t : texts) {
    std::string json;
    AppendJsonString(json, t);
    const bool unchanged = json == "\"" + t + "\"";
    const bool ascii = std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    EXPECT_TRUE(!IsJsonPlain(t) || unchanged) << Hex(t);
    EXPECT_TRUE(!ascii || IsJsonPlain(t) == unchanged) << Hex(t);
  }
}

// The words and the padded last one: a byte to escape is seen wherever it stands.
TEST(JsonText, PlainTestSeesEveryByteOfEveryLength) {
  for (std::size_t length = 0; length <= 40; ++length) {  // past two blocks of sixteen
    const std::string plain(length, 'A');
    EXPECT_TRUE(IsJsonPlain(plain)) << length;
    for (std::size_t at = 0; at < length; ++at) {
      for (const char bad : {'"', '\\', '\x1F', '\x7F', '\x80', '\xFF', '\0'}) {
        std::string text = plain;
        text[at] = bad;
        EXPECT_FALSE(IsJsonPlain(text)) << length << " " << at << " " << int(bad);
      }
    }
  }
}

// Characters JSON allows raw that still act where the stream is shown or read by lines:
// the C1 controls, U+2028/U+2029 and the bidirectional overrides and isolates come out
// escaped; their neighbours stay as they are.
TEST(JsonText, CharactersThatActOnATerminalOrALineReaderAreEscaped) {
  struct Case {
    const char* utf8;
    const char* json;
  } cases[] = {
      {"\xC2\x80", "\"\\u0080\""},  {"\xC2\x9B" "2J", "\"\\u009b2J\""}, {"\xC2\x9F", "\"\\u009f\""},
      {"a\xE2\x80\xA8" "b", "\"a\\u2028b\""}, {"\xE2\x80\xA9", "\"\\u2029\""},
      {"\xE2\x80\xAA", "\"\\u202a\""}, {"TXT.\xE2\x80\xAE" "EXE", "\"TXT.\\u202eEXE\""},
      {"\xE2\x81\xA6", "\"\\u2066\""}, {"\xE2\x81\xA9", "\"\\u2069\""},
      // Neighbours that are plain text.
      {"\xC2\xA0", "\"\xC2\xA0\""}, {"\xE2\x80\xA7", "\"\xE2\x80\xA7\""}, {"\xE2\x80\xAF", "\"\xE2\x80\xAF\""},
      {"\xE2\x81\xA5", "\"\xE2\x81\xA5\""}, {"\xE2\x81\xAA", "\"\xE2\x81\xAA\""},
      {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},
  };
  for (const Case& c : cases) {
    std::string json;
    AppendJsonString(json, c.utf8);
    EXPECT_EQ(json, c.json) << Hex(c.utf8);
  }
}

TEST(JsonText, ObjectsKeepTheOrderAndTypesTheyWereGiven) {
  JsonObject inner;
  inner.Add("n", std::int64_t{-7}).AddNull("none");
  const std::string text(JsonObject()
                               .Add("name", "A:\\X")
                               .Add("yes", true)
                               .AddStrings("list", {"a", "b\""})
                               .AddStrings("empty", {})
                               .Add("inner", inner)
                               .Text());
  EXPECT_EQ(text, R"({"name":"A:\\X","yes":true,"list":["a","b\""],"empty":[],"inner":{"n":-7,"none":null}})");
  EXPECT_EQ(JsonObject().Text(), "{}");
  JsonObject reused;
  reused.Add("a", true);
  reused.Clear();
  EXPECT_EQ(reused.Add("b", false).Text(), R"({"b":false})");
}

TEST(Utf8Text, MendsWhatIsNoUtf8AndSaysSo) {
  struct Case {
    std::string bytes, text;
    bool exact;
  } cases[] = {
      {"plain", "plain", true},
      {"caf\xC3\xA9", "caf\xC3\xA9", true},
      {"caf\xE9", "caf\xEF\xBF\xBD", false},  // Latin-1
      {"\xE2\x82", "\xEF\xBF\xBD", false},     // cut short: one replacement for the part
  };
  for (const Case& c : cases) {
    const MendedUtf8 m = MendUtf8(c.bytes);
    EXPECT_EQ(m.text, c.text);
    EXPECT_EQ(m.exact, c.exact);
  }
}

}  // namespace
}  // namespace morval
