// JSON texts checked by a real parser: Python's json module must read back every string
// as the text it stands for, whatever bytes it held; bytes that are no UTF-8 read back
// as U+FFFD exactly where Python's own decoder puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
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

// The escaping as it was first written, a character at a time: what the runs copied in
// blocks of sixteen and eight bytes must still give.
std::string EscapedByteByByte(std::string_view utf8) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto escape = [](std::string& out, char32_t c) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kDigits[(c >> shift) & 0xF]);
  };
  std::string out = "\"";
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      constexpr std::pair<char, char> kShort[] = {{'"', '"'},  {'\\', '\\'}, {'\b', 'b'}, {'\f', 'f'},
                                                  {'\n', 'n'}, {'\r', 'r'},   {'\t', 't'}};
      const auto* hit = std::find_if(std::begin(kShort), std::end(kShort),
                                     [c](const auto& e) { return static_cast<unsigned char>(e.first) == c; });
      if (hit != std::end(kShort)) {
        out.push_back('\\');
        out.push_back(hit->second);
      } else if (c < 0x20 || c == 0x7F) {
        escape(out, c);
      } else {
        out.push_back(static_cast<char>(c));
      }
      ++i;
      continue;
    }
    const Utf8Step step = NextUtf8Step(utf8, i);
    char32_t cp = 0;
    if (step.valid && step.length == 2) cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
    if (step.valid && step.length == 3)
      cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
    const bool acts = (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
                      (cp >= 0x2066 && cp <= 0x2069);
    if (!step.valid) {
      out += "\\ufffd";
    } else if (acts) {
      escape(out, cp);
    } else {
      out.append(utf8.substr(i, step.length));
    }
    i += step.length;
  }
  return out + "\"";
}

// Every character that is more than a byte to copy, at every place of a plain text up
// to past two blocks of sixteen, alone and beside another: the same text as a character
// at a time gives, and never more than the room the writer asks for.
TEST(JsonText, BlockCopiesGiveWhatACharacterAtATimeGives) {
  const std::string others[] = {"\"", "\\", "\x01", "\x1F", "\x7F", std::string(1, '\0'), "\n",
                                "\xC3\xA9",          // é
                                "\xC2\x9B",          // CSI, a C1 control
                                "\xE2\x80\xA8",      // line separator
                                "\xE2\x80\xAE",      // right-to-left override
                                "\xE2\x81\xA6",      // left-to-right isolate
                                "\xF0\x9F\x98\x80",  // an emoji, four bytes
                                "\x80", "\xFF", "\xC3", "\xE2\x82", "\xED\xA0\x80"};  // no UTF-8
  std::vector<std::string> texts = HostileTexts();
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string plain = std::string("Quarterly figures 0000003 table.dat ~{}").substr(0, length) +
                              std::string(length > 39 ? 1 : 0, 'x');
    texts.push_back(plain);
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      for (const std::string& other : others) {
        std::string text = plain;
        texts.push_back(text.insert(at, other));
        texts.push_back(text.insert(std::min(at + 9, text.size()), "\xC3\xA9\""));
      }
    }
  }
  for (const std::string& t : texts) {
    std::string json = "[";
    AppendJsonString(json, t);
    EXPECT_EQ(json.substr(1), EscapedByteByByte(t)) << Hex(t);
    EXPECT_LE(json.size() - 1, JsonStringBodyRoom(t.size()) + 2) << Hex(t);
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
