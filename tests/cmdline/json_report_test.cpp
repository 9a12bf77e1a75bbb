// --json through the real program: every line parsed by Python's json module and checked
// against the schema (tests/support/check_json_lines.py); the values compared are those
// the parser read back.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fat/fat_long_names.h"
#include "report/json_report.h"
#include "support/exfat_image_builder.h"
#include "support/program_fixture.h"

namespace morval::test {
namespace {

struct JsonRun {
  int exit_code = -1;
  std::string objects;  // the parsed objects, one a line, as Python prints them
  std::string text;     // the same run without --json, standard output
  std::string errors;   // standard error of the --json run
  int text_exit_code = -1;
};

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

std::string ReadText(const std::string& path) {
  const auto bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Runs `args` with --json and checks the report; runs it again without, to compare.
// `drop` fields are left out of `objects`. `with_text` false: the run changes something,
// so it is made once only.
// The fields of the whole truth (long path, creation and access stamps), which the tests
// of the other fields leave out unless `whole` is set.
const std::vector<std::string> kTruthFields = {"long_path", "created", "accessed"};

JsonRun RunJson(const ScratchDir& dir, const std::string& args, std::vector<std::string> drop = {},
                bool with_text = true, bool whole = false) {
  if (!whole) drop.insert(drop.end(), kTruthFields.begin(), kTruthFields.end());
  const std::string morval = std::string(MORVAL_BINARY) + " ";
  JsonRun run;
  run.exit_code = ExitCodeOf(std::system((morval + "--json " + args + " </dev/null >" + dir.Path("json.out") + " 2>" +
                                          dir.Path("json.err"))
                                             .c_str()));
  run.errors = ReadText(dir.Path("json.err"));
  const ToolRun checked = CheckJsonLines(dir.Path("json.out"), drop);
  EXPECT_EQ(checked.exit_code, 0) << checked.output << "\nreport:\n" << ReadText(dir.Path("json.out"));
  run.objects = checked.output;
  if (with_text) {
    run.text_exit_code =
        ExitCodeOf(std::system((morval + args + " </dev/null >" + dir.Path("text.out") + " 2>/dev/null").c_str()));
    run.text = ReadText(dir.Path("text.out"));
  }
  return run;
}

std::string Drive(char letter, const std::string& path) { return std::string("--drive ") + letter + ":=" + ShellQuote(path); }

TEST(JsonReport, ListsAnMtoolsImageWithItsLongNames) {
  ScratchDir dir;
  const std::string img = dir.Path("lfn.img");
  MakeImageWithMtools(img, 16, {"My Documents"},
                      {{"Program Files.txt", "12345"}, {"Program Filez.txt", "1"}, {"README.TXT", "readme"},
                       {"My Documents\\Caf\xC3\xA9 \xE2\x82\xAC.txt", ""}});
  const JsonRun root = RunJson(dir, Drive('A', img) + " '*.*'", {"modified"});
  EXPECT_EQ(root.exit_code, 0);
  EXPECT_EQ(root.objects,
            R"({"drive":"A","path":"A:\\MYDOCU~1","name":"MYDOCU~1","long_name":"My Documents","long_name_exact":true,"attr":16,"attributes":["directory"],"size":0}
{"drive":"A","path":"A:\\PROGRA~1.TXT","name":"PROGRA~1.TXT","long_name":"Program Files.txt","long_name_exact":true,"attr":32,"attributes":["archive"],"size":5}
{"drive":"A","path":"A:\\PROGRA~2.TXT","name":"PROGRA~2.TXT","long_name":"Program Filez.txt","long_name_exact":true,"attr":32,"attributes":["archive"],"size":1}
{"drive":"A","path":"A:\\README.TXT","name":"README.TXT","long_name":null,"attr":32,"attributes":["archive"],"size":6}
{"summary":{"entries":4,"changed":0,"failed":0,"status":0,"error":null}}
)");
  // The text run is the system's own: no long name shows there.
  EXPECT_EQ(root.text.find("Program F"), std::string::npos) << root.text;
  EXPECT_NE(root.text.find("PROGRA~2.TXT    Attr\n"), std::string::npos) << root.text;

  const JsonRun sub = RunJson(dir, Drive('A', img) + " 'mydocu~1\\*.*'", {"modified", "attr", "attributes", "size"});
  EXPECT_EQ(sub.objects,
            R"({"drive":"A","path":"A:\\MYDOCU~1\\.","name":".","long_name":null}
{"drive":"A","path":"A:\\MYDOCU~1\\..","name":"..","long_name":null}
{"drive":"A","path":"A:\\MYDOCU~1\\CAF\u00c9E~1.TXT","name":"CAF\u00c9E~1.TXT","long_name":"Caf\u00e9 \u20ac.txt","long_name_exact":true}
{"summary":{"entries":3,"changed":0,"failed":0,"status":0,"error":null}}
)");
}

FatImageBuilder Tree() {
  FatImageBuilder b(16);
  b.File("TOP.TXT", {.attr = 0x21, .size = 10, .time = PackTime(5, 29, 0), .date = PackDate(2026, 12, 22)});
  b.Dir("DOCS");
  b.LongName("DOCS", "Annual report.txt");
  b.File("DOCS\\ANNUAL~1.TXT", {.attr = 0x23, .size = 4096, .time = PackTime(23, 59, 58), .date = PackDate(1999, 12, 31)});
  b.File("DOCS\\NODATE.TXT", {.size = 1, .time = 0, .date = 0});                        // month 0
  b.File("DOCS\\FEB30.TXT", {.size = 2, .time = PackTime(1, 2, 4), .date = PackDate(2001, 2, 30)});
  b.File("DOCS\\OTHER.DAT");
  b.Dir("DOCS\\DEEP");
  b.File("DOCS\\DEEP\\LEAF.TXT", {.attr = 0x20, .size = 3, .time = PackTime(0, 0, 0), .date = PackDate(2000, 2, 29)});
  return b;
}

TEST(JsonReport, FindsOverATreeWithWholePathsAndIsoStamps) {
  ScratchDir dir;
  FatImageBuilder b = Tree();
  b.WriteTo(dir.Path("tree.img"));
  const JsonRun run = RunJson(dir, Drive('A', dir.Path("tree.img")) + " '*.txt' /F");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.objects,
            R"({"drive":"A","path":"A:\\TOP.TXT","name":"TOP.TXT","long_name":null,"attr":33,"attributes":["read-only","archive"],"size":10,"modified":"2026-12-22T05:29:00"}
{"drive":"A","path":"A:\\DOCS\\ANNUAL~1.TXT","name":"ANNUAL~1.TXT","long_name":"Annual report.txt","long_name_exact":true,"attr":35,"attributes":["read-only","hidden","archive"],"size":4096,"modified":"1999-12-31T23:59:58"}
{"drive":"A","path":"A:\\DOCS\\NODATE.TXT","name":"NODATE.TXT","long_name":null,"attr":32,"attributes":["archive"],"size":1,"modified":null}
{"drive":"A","path":"A:\\DOCS\\FEB30.TXT","name":"FEB30.TXT","long_name":null,"attr":32,"attributes":["archive"],"size":2,"modified":null}
{"drive":"A","path":"A:\\DOCS\\DEEP\\LEAF.TXT","name":"LEAF.TXT","long_name":null,"attr":32,"attributes":["archive"],"size":3,"modified":"2000-02-29T00:00:00"}
{"summary":{"entries":5,"changed":0,"failed":0,"status":0,"error":null}}
)");
  EXPECT_NE(run.text.find("Total of 5 files found"), std::string::npos) << run.text;
  EXPECT_EQ(run.text_exit_code, run.exit_code);

  // A pattern with a directory part names the directory it was found in.
  const JsonRun rooted = RunJson(dir, Drive('A', dir.Path("tree.img")) + " '\\docs\\*.dat' /F", {"modified"});
  EXPECT_EQ(rooted.objects,
            R"({"drive":"A","path":"A:\\DOCS\\OTHER.DAT","name":"OTHER.DAT","long_name":null,"attr":32,"attributes":["archive"],"size":0}
{"summary":{"entries":1,"changed":0,"failed":0,"status":0,"error":null}}
)");
}

TEST(JsonReport, AModificationRunReportsEachChangeAndTheFailure) {
  ScratchDir dir;
  const std::string host = dir.Path("share");
  std::filesystem::create_directory(host);
  std::ofstream(host + "/a.txt") << "a";
  std::ofstream(host + "/b.txt") << "bb";
  std::filesystem::create_symlink("a.txt", host + "/c.txt");  // never changed through
  std::ofstream(host + "/d.txt") << "d";
  const JsonRun run = RunJson(dir, Drive('D', host) + " '*.TXT' +R+H", {"modified"}, false);
  EXPECT_EQ(run.exit_code, 5);
  EXPECT_EQ(run.objects,
            R"({"drive":"D","path":"D:\\A.TXT","name":"A.TXT","long_name":"a.txt","long_name_exact":true,"attr":32,"attributes":["archive"],"size":1,"before":32,"after":35}
{"drive":"D","path":"D:\\B.TXT","name":"B.TXT","long_name":"b.txt","long_name_exact":true,"attr":32,"attributes":["archive"],"size":2,"before":32,"after":35}
{"drive":"D","path":"D:\\C.TXT","name":"C.TXT","long_name":"c.txt","long_name_exact":true,"attr":32,"attributes":["archive"],"size":5,"before":32,"after":32,"status":5,"error":"access denied"}
{"summary":{"entries":3,"changed":2,"failed":1,"status":5,"error":"access denied"}}
)");
  // The run stopped at the failure: the file after it is as it was.
  EXPECT_EQ(GetfattrDosAttrib(host + "/d.txt"), "");
  EXPECT_NE(GetfattrDosAttrib(host + "/b.txt"), "");

  // The same run on a write-protected image: the text run gives the same exit code.
  FatImageBuilder b = Tree();
  b.WriteTo(dir.Path("wp.img"));
  std::filesystem::permissions(dir.Path("wp.img"), std::filesystem::perms::owner_read);
  const JsonRun wp = RunJson(dir, Drive('A', dir.Path("wp.img")) + " '*.txt' -r");
  EXPECT_EQ(wp.exit_code, 150);
  EXPECT_EQ(wp.text_exit_code, 150);
  EXPECT_EQ(wp.objects,
            R"({"drive":"A","path":"A:\\TOP.TXT","name":"TOP.TXT","long_name":null,"attr":33,"attributes":["read-only","archive"],"size":10,"modified":"2026-12-22T05:29:00","before":33,"after":33,"status":150,"error":"disk is write-protected"}
{"summary":{"entries":1,"changed":0,"failed":1,"status":150,"error":"disk is write-protected"}}
)");
}

TEST(JsonReport, HostNamesThatAreNoUtf8AreMendedAndFlagged) {
  ScratchDir dir;
  const std::string host = dir.Path("share");
  std::filesystem::create_directory(host);
  for (const char* name : {"Long Name Here.txt", "caf\xE9.txt", "plain.txt", "quote\"back\\slash\x01.txt"})
    std::ofstream(host + "/" + name) << "";
  const JsonRun run = RunJson(dir, Drive('D', host) + " '*.*'", {"modified", "attr", "attributes", "size"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.objects,
            R"({"drive":"D","path":"D:\\LONGNA~1.TXT","name":"LONGNA~1.TXT","long_name":"Long Name Here.txt","long_name_exact":true}
{"drive":"D","path":"D:\\CAF_~1.TXT","name":"CAF_~1.TXT","long_name":"caf\ufffd.txt","long_name_exact":false}
{"drive":"D","path":"D:\\PLAIN.TXT","name":"PLAIN.TXT","long_name":"plain.txt","long_name_exact":true}
{"drive":"D","path":"D:\\QUOTE_~1.TXT","name":"QUOTE_~1.TXT","long_name":"quote\"back\\slash\u0001.txt","long_name_exact":true}
{"summary":{"entries":4,"changed":0,"failed":0,"status":0,"error":null}}
)");

  // The find reads the attributes of each match too, which its text does not show.
  std::filesystem::create_directory(host + "/Sub Folder");
  std::ofstream(host + "/Sub Folder/read only.txt") << "ro";
  std::filesystem::permissions(host + "/Sub Folder/read only.txt",
                               std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  const JsonRun find = RunJson(dir, Drive('D', host) + " 'r*.txt' /F", {"modified"});
  EXPECT_EQ(find.objects,
            R"({"drive":"D","path":"D:\\SUBFOL~1\\READON~1.TXT","name":"READON~1.TXT","long_name":"read only.txt","long_name_exact":true,"attr":33,"attributes":["read-only","archive"],"size":2}
{"summary":{"entries":1,"changed":0,"failed":0,"status":0,"error":null}}
)");
}

// A short entry written as raw bytes: any name at all, an empty file.
std::array<std::uint8_t, 32> RawShortEntry(const char* name11) {
  std::array<std::uint8_t, 32> r{};
  std::copy_n(name11, 11, r.begin());
  r[11] = 0x20;
  r[24] = 0x21;  // 1980-01-01
  return r;
}

// A short entry with its stamps as stored: modified `mtime` `mdate`, created `ctime`
// `cdate` and `cs` hundredths, accessed `adate`.
std::array<std::uint8_t, 32> StampedEntry(const char* name11, std::uint16_t mtime, std::uint16_t mdate, std::uint8_t cs,
                                          std::uint16_t ctime, std::uint16_t cdate, std::uint16_t adate) {
  std::array<std::uint8_t, 32> r = RawShortEntry(name11);
  const auto put16 = [&r](std::size_t at, std::uint16_t v) {
    r[at] = static_cast<std::uint8_t>(v & 0xFF);
    r[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  r[13] = cs;
  put16(14, ctime);
  put16(16, cdate);
  put16(18, adate);
  put16(22, mtime);
  put16(24, mdate);
  return r;
}

TEST(JsonReport, HostileImageNamesStayOneValidObjectALine) {
  ScratchDir dir;
  FatImageBuilder b(12);
  b.LongName("", "tab\tnew\nline \"q\" back\\slash \x1b[31m");
  b.Raw("", RawShortEntry("A\"B\\C   T\"X"));
  b.LongName("", "bell\a");
  b.Raw("", RawShortEntry("\x01\x02\x7f" "D    " "\x10  "));
  b.WriteTo(dir.Path("hostile.img"));
  const JsonRun run = RunJson(dir, Drive('A', dir.Path("hostile.img")) + " '*.*'", {"attr", "attributes", "size"});
  EXPECT_EQ(run.exit_code, 0);
  // The 8.3 names are code page 437: their control bytes are the PC's glyphs.
  EXPECT_EQ(run.objects,
            R"({"drive":"A","path":"A:\\A\"B\\C.T\"X","name":"A\"B\\C.T\"X","long_name":"tab\tnew\nline \"q\" back\\slash \u001b[31m","long_name_exact":true,"modified":"1980-01-01T00:00:00"}
{"drive":"A","path":"A:\\\u263a\u263b\u2302D.\u25ba","name":"\u263a\u263b\u2302D.\u25ba","long_name":"bell\u0007","long_name_exact":true,"modified":"1980-01-01T00:00:00"}
{"summary":{"entries":2,"changed":0,"failed":0,"status":0,"error":null}}
)");
}

// The long names the program reads from an image it lists, chain by chain: only a whole
// chain made for its entry gives a name, a broken one null, never a wrong name.
TEST(JsonReport, LongNamesOfAnImageAreWholeChainsOrNull) {
  const std::u16string three_parts = u"A name that takes three parts.txt";
  struct Case {
    const char* what;
    void (*lay)(FatImageBuilder& b, const std::u16string& three_parts);
    std::string line;  // as Python prints it, without drive, path and the entry's figures
  } cases[] = {
      {"a valid chain",
       [](FatImageBuilder& b, const std::u16string& n) { b.LongName("", n).Raw("", RawShortEntry("VALID   TXT")); },
       R"({"name":"VALID.TXT","long_name":"A name that takes three parts.txt","long_name_exact":true})"},
      {"a wrong checksum",
       [](FatImageBuilder& b, const std::u16string& n) { b.LongName("", n, "OTHER   TXT").Raw("", RawShortEntry("SUM     TXT")); },
       R"({"name":"SUM.TXT","long_name":null})"},
      {"a missing middle part",
       [](FatImageBuilder& b, const std::u16string& n) {
         b.Raw("", LongNamePart(n, 3, true, "MISSING TXT")).Raw("", LongNamePart(n, 1, false, "MISSING TXT"));
         b.Raw("", RawShortEntry("MISSING TXT"));
       },
       R"({"name":"MISSING.TXT","long_name":null})"},
      {"an orphaned long entry",
       [](FatImageBuilder& b, const std::u16string& n) {
         b.Raw("", LongNamePart(n, 2, false, "ORPHAN  TXT")).Raw("", RawShortEntry("ORPHAN  TXT"));
       },
       R"({"name":"ORPHAN.TXT","long_name":null})"},
      {"a deleted short entry after a live chain",
       [](FatImageBuilder& b, const std::u16string& n) {
         b.LongName("", n, "AGAIN   TXT").Raw("", RawShortEntry("\xE5GAIN   TXT")).Raw("", RawShortEntry("AGAIN   TXT"));
       },
       R"({"name":"AGAIN.TXT","long_name":null})"},
      {"a lone surrogate",
       [](FatImageBuilder& b, const std::u16string&) {
         b.LongName("", std::u16string(u"lone ") + char16_t(0xD800) + u" half").Raw("", RawShortEntry("LONE    TXT"));
       },
       R"({"name":"LONE.TXT","long_name":"lone \ufffd half","long_name_exact":false})"},
      {"a surrogate pair",
       [](FatImageBuilder& b, const std::u16string&) { b.LongName("", u"smile \U0001F600").Raw("", RawShortEntry("SMILE   TXT")); },
       R"({"name":"SMILE.TXT","long_name":"smile \ud83d\ude00","long_name_exact":true})"},
      // 0x1F and 0x7F past the first eight bytes, where the escaping looks at whole words.
      {"the last C0 control and DEL inside a long name",
       [](FatImageBuilder& b, const std::u16string&) {
         b.LongName("", u"unit\x1f separator\x7f delete").Raw("", RawShortEntry("CONTROL TXT"));
       },
       R"({"name":"CONTROL.TXT","long_name":"unit\u001f separator\u007f delete","long_name_exact":true})"},
      {"the longest name, 255 units in 20 parts",
       [](FatImageBuilder& b, const std::u16string&) {
         b.LongName("", std::u16string(251, u'L') + u".txt").Raw("", RawShortEntry("LONGEST TXT"));
       },
       R"({"name":"LONGEST.TXT","long_name":")" + std::string(251, 'L') + R"(.txt","long_name_exact":true})"},
      {"a chain without its part 1",
       [](FatImageBuilder& b, const std::u16string& n) {
         b.Raw("", LongNamePart(n, 3, true, "NOFIRST TXT")).Raw("", LongNamePart(n, 2, false, "NOFIRST TXT"));
         b.Raw("", RawShortEntry("NOFIRST TXT"));
       },
       R"({"name":"NOFIRST.TXT","long_name":null})"},
      {"an empty long name",
       [](FatImageBuilder& b, const std::u16string&) {
         b.Raw("", LongNamePart(u"", 1, true, "EMPTY   TXT")).Raw("", RawShortEntry("EMPTY   TXT"));
       },
       R"({"name":"EMPTY.TXT","long_name":null})"},
      // Bits 6 and 7 of the attribute are not part of what marks a long-name record.
      {"long-name parts with attribute 0x4F and 0x8F",
       [](FatImageBuilder& b, const std::u16string& n) {
         std::array<std::uint8_t, 32> third = LongNamePart(n, 3, true, "HIGHBITSTXT");
         std::array<std::uint8_t, 32> second = LongNamePart(n, 2, false, "HIGHBITSTXT");
         std::array<std::uint8_t, 32> first = LongNamePart(n, 1, false, "HIGHBITSTXT");
         third[11] = 0x4F;
         second[11] = 0x8F;
         first[11] = 0xCF;
         b.Raw("", third).Raw("", second).Raw("", first).Raw("", RawShortEntry("HIGHBITSTXT"));
       },
       R"({"name":"HIGHBITS.TXT","long_name":"A name that takes three parts.txt","long_name_exact":true})"},
  };
  ScratchDir dir;
  FatImageBuilder b(16);
  for (const Case& c : cases) c.lay(b, three_parts);
  b.WriteTo(dir.Path("chains.img"));
  const JsonRun run = RunJson(dir, Drive('A', dir.Path("chains.img")) + " '*.*'",
                              {"drive", "path", "attr", "attributes", "size", "modified"});
  EXPECT_EQ(run.exit_code, 0);
  std::istringstream lines(run.objects);
  std::string line;
  for (const Case& c : cases) {
    std::getline(lines, line);
    EXPECT_EQ(line, c.line) << c.what;
  }
  std::getline(lines, line);
  EXPECT_EQ(line, R"({"summary":{"entries":12,"changed":0,"failed":0,"status":0,"error":null}})");
}

// The value of `key` in one line as Python prints it ("" when it is not there).
std::string FieldOf(const std::string& line, const std::string& key) {
  const std::string start = "\"" + key + "\":";
  const std::size_t at = line.find(start);
  if (at == std::string::npos) return "";
  std::size_t from = at + start.size();
  if (line[from] != '"') return line.substr(from, line.find_first_of(",}", from) - from);
  std::string value;
  for (std::size_t i = from + 1; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && line[i + 1] == 'u') {  // Python writes ASCII: a BMP character back into UTF-8
      const unsigned c = static_cast<unsigned>(std::stoul(line.substr(i + 2, 4), nullptr, 16));
      if (c < 0x800) {
        value += static_cast<char>(0xC0 | c >> 6);
      } else {
        value += static_cast<char>(0xE0 | c >> 12);
        value += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      }
      value += static_cast<char>(0x80 | (c & 0x3F));
      i += 5;
      continue;
    }
    if (line[i] == '\\') ++i;
    value += line[i];
  }
  return value;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "2026-12-25 12:07:58" of istat's "Created:\t2026-12-25 12:07:58 (UTC)".
std::string IstatStamp(const std::string& istat, const std::string& label) {
  const std::size_t at = istat.find(label + ":\t");
  if (at == std::string::npos) return "";
  return istat.substr(at + label.size() + 2, 19);
}

// Every file of an image mtools filled, by its whole long path as sleuthkit's fls names
// it, with the size and the creation and access stamps its istat reads from the entry.
TEST(JsonReport, LongPathsSizesAndStampsAgreeWithSleuthkit) {
  for (int bits : {12, 16, 32}) {
    SCOPED_TRACE(bits);
    ScratchDir dir;
    const std::string img = dir.Path("lfn.img");
    MakeImageWithMtools(img, bits, {"Program Files", "EFI", "EFI\\BOOT", "Program Files\\A long folder name"},
                        {{"Program Files\\Holiday at the beach.jpeg", "sand"},
                         {"Program Files\\A long folder name\\Caf\xC3\xA9.txt", "1234567"},
                         {"EFI\\BOOT\\grubx64.efi", "efi"},
                         {"readme.TXT", "r"},
                         {"PLAIN.TXT", ""}});
    const JsonRun run = RunJson(dir, Drive('A', img) + " '*.*' /F",
                                {"drive", "path", "name", "long_name", "long_name_exact", "attr", "attributes", "modified"},
                                true, true);
    EXPECT_EQ(run.exit_code, 0);
    std::vector<std::string> ours = LinesOf(run.objects);
    ASSERT_FALSE(ours.empty());
    ours.pop_back();  // the summary
    std::vector<std::string> theirs;
    const auto fls = RunShell("TZ=UTC fls -r -p " + ShellQuote(img));
    ASSERT_TRUE(fls.has_value());
    for (const std::string& line : LinesOf(*fls)) {
      if (line.rfind("r/r ", 0) != 0) continue;
      const std::string inode = line.substr(4, line.find(':') - 4);
      std::string path = "A:\\" + line.substr(line.find('\t') + 1);
      std::replace(path.begin(), path.end(), '/', '\\');
      const auto istat = RunShell("TZ=UTC istat " + ShellQuote(img) + " " + inode);
      ASSERT_TRUE(istat.has_value());
      const std::size_t size_at = istat->find("Size: ");
      theirs.push_back(path + " size " + istat->substr(size_at + 6, istat->find('\n', size_at) - size_at - 6) +
                       " created " + IstatStamp(*istat, "Created") + " accessed " +
                       IstatStamp(*istat, "Accessed").substr(0, 10));
    }
    std::vector<std::string> ours_read;
    for (const std::string& line : ours) {
      std::string created = FieldOf(line, "created");
      if (created.size() > 10) created[10] = ' ';
      ours_read.push_back(FieldOf(line, "long_path") + " size " + FieldOf(line, "size") + " created " +
                          created.substr(0, 19) + " accessed " + FieldOf(line, "accessed"));
      // FAT keeps its creation time to the hundredth of a second.
      EXPECT_EQ(FieldOf(line, "created").size(), 22u) << line;
    }
    std::sort(ours_read.begin(), ours_read.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours_read, theirs);
    EXPECT_EQ(theirs.size(), 5u);
  }
}

// exFAT: the same agreement with sleuthkit, and the size past 4 GB and the UTC offset
// exFAT keeps with each stamp.
TEST(JsonReport, AnExfatImageGivesItsLongPathsSizesAndStamps) {
  ScratchDir dir;
  ExfatImageBuilder b({.label = u"CARD"});
  b.Dir("Program Files");
  b.File("Program Files/a long name.txt", {.size = 5000});
  b.File("photo.jpg", {.size = 70000, .layout = ExfatLayout::kContiguous});
  b.WriteTo(dir.Path("x.img"));
  const JsonRun run = RunJson(dir, "--long-names " + Drive('A', dir.Path("x.img")) + " '*.*' /F",
                              {"drive", "name", "long_name", "long_name_exact", "attr", "modified"}, true, true);
  std::vector<std::string> ours;
  for (const std::string& line : LinesOf(run.objects)) {
    if (line.find("summary") != std::string::npos || line.find(R"("attributes":["label"])") != std::string::npos) continue;
    ours.push_back(FieldOf(line, "long_path") + " " + FieldOf(line, "size"));
    const std::string created = FieldOf(line, "created");
    // Seconds to the hundredth, and the offset when the writer kept one.
    EXPECT_TRUE(created == "null" || created.size() == 22 || created.size() == 28) << line;
  }
  std::vector<std::string> theirs;
  const auto fls = RunShell("fls -r -p " + ShellQuote(dir.Path("x.img")));
  ASSERT_TRUE(fls.has_value());
  for (const std::string& line : LinesOf(*fls)) {
    if (line.rfind("r/r ", 0) != 0 || line.find('$') != std::string::npos) continue;
    if (line.find("(Volume Label Entry)") != std::string::npos) continue;
    const std::string inode = line.substr(4, line.find(':') - 4);
    std::string path = "A:\\" + line.substr(line.find('\t') + 1);
    std::replace(path.begin(), path.end(), '/', '\\');
    const auto istat = RunShell("istat " + ShellQuote(dir.Path("x.img")) + " " + inode);
    ASSERT_TRUE(istat.has_value());
    const std::size_t size_at = istat->find("Size: ");
    theirs.push_back(path + " " + istat->substr(size_at + 6, istat->find('\n', size_at) - size_at - 6));
  }
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(ours.size(), 2u);
}

// mtools writes a name that fits 8.3 in lower case as the 8.3 entry alone, with byte
// 12's case bits: the long name is the one a newer system shows.
TEST(JsonReport, TheCaseBitsGiveTheLongNameANewerSystemShows) {
  ScratchDir dir;
  const std::string img = dir.Path("case.img");
  MakeImageWithMtools(img, 12, {"efi"}, {{"efi\\grubx64.efi", ""}, {"readme.TXT", ""}, {"LOUD.txt", ""}, {"Mixed.Txt", ""}});
  const JsonRun run = RunJson(dir, Drive('A', img) + " '*.*' /F", {"drive", "path", "attr", "attributes", "size", "modified"});
  EXPECT_EQ(run.objects,
            R"({"name":"README.TXT","long_name":"readme.TXT","long_name_exact":true}
{"name":"LOUD.TXT","long_name":"LOUD.txt","long_name_exact":true}
{"name":"MIXED.TXT","long_name":"Mixed.Txt","long_name_exact":true}
{"name":"GRUBX64.EFI","long_name":"grubx64.efi","long_name_exact":true}
{"summary":{"entries":4,"changed":0,"failed":0,"status":0,"error":null}}
)");
  const JsonRun paths = RunJson(dir, Drive('A', img) + " 'efi\\*.*'", {}, true, true);
  EXPECT_NE(paths.objects.find(R"("long_path":"A:\\efi\\grubx64.efi")"), std::string::npos) << paths.objects;
}

// With --long-names a path of long names is spelt in `path` as the search resolved it,
// for the listing, the modification run and the find alike.
TEST(JsonReport, APatternOfLongNamesGivesTheResolvedPath) {
  ScratchDir dir;
  const std::string img = dir.Path("lfn.img");
  MakeImageWithMtools(img, 16, {"Program Files"}, {{"Program Files\\Holiday at the beach.jpeg", "sand"}});
  const std::string line =
      R"({"path":"A:\\PROGRA~1\\HOLIDA~1.JPE","long_path":"A:\\Program Files\\Holiday at the beach.jpeg"})";
  const std::vector<std::string> drop = {"drive", "name", "long_name", "long_name_exact", "attr", "attributes",
                                         "size", "modified", "created", "accessed", "before", "after"};
  for (const char* args : {" 'Program Files\\*.jpeg'", " 'program files\\holiday*' +R", " '*.jpeg' /F",
                           " '\\Program Files\\*.jpeg' /F"}) {
    const JsonRun run = RunJson(dir, "--long-names " + Drive('A', img) + args, drop, false, true);
    EXPECT_EQ(run.objects.substr(0, run.objects.find('\n')), line) << args;
  }
}

// A creation or access stamp no calendar holds is null, as "modified" is; the creation
// time's tens of milliseconds run to 199 (1.99 s past its two-second field), no further.
TEST(JsonReport, StampsNoCalendarHoldsAreNull) {
  ScratchDir dir;
  FatImageBuilder b = Tree();
  std::array<std::uint8_t, 32> fine = RawShortEntry("FINE    TXT");
  fine[13] = 199;
  fine[16] = 0x21;  // created 1980-01-01
  std::array<std::uint8_t, 32> too_fine = RawShortEntry("TOOFINE TXT");
  too_fine[13] = 200;
  too_fine[16] = 0x21;
  b.Raw("DOCS", fine).Raw("DOCS", too_fine);
  b.WriteTo(dir.Path("tree.img"));
  const JsonRun run = RunJson(dir, Drive('A', dir.Path("tree.img")) + " 'docs\\*.txt'",
                              {"drive", "path", "long_name", "long_name_exact", "attr", "attributes", "size",
                               "modified", "long_path"},
                              true, true);
  EXPECT_EQ(run.objects,
            R"({"name":"ANNUAL~1.TXT","created":"1999-12-31T23:59:58.00","accessed":"1999-12-31"}
{"name":"NODATE.TXT","created":null,"accessed":null}
{"name":"FEB30.TXT","created":null,"accessed":null}
{"name":"FINE.TXT","created":"1980-01-01T00:00:01.99","accessed":null}
{"name":"TOOFINE.TXT","created":null,"accessed":null}
{"summary":{"entries":5,"changed":0,"failed":0,"status":0,"error":null}}
)");
}

// Creation and access stamps beside the modification stamp they share parts of, or not:
// the date alone, the time but not the year, the second the tens of milliseconds carry
// into, and the same stamps twice in a row.
TEST(JsonReport, CreationAndAccessStampsBesideTheModificationStamp) {
  ScratchDir dir;
  FatImageBuilder b(12);
  const auto entry = [](const char* name11, std::uint16_t cdate, std::uint16_t ctime, std::uint8_t cs,
                        std::uint16_t adate) {
    return StampedEntry(name11, PackTime(4, 5, 6), PackDate(2001, 2, 3), cs, ctime, cdate, adate);
  };
  const std::uint16_t day = PackDate(2001, 2, 3), time = PackTime(4, 5, 6);
  b.Raw("", entry("SAME    TXT", day, time, 0, day));
  b.Raw("", entry("SAME2   TXT", day, time, 0, day));
  b.Raw("", entry("CARRY   TXT", day, time, 150, PackDate(2002, 2, 3)));
  b.Raw("", entry("YEAR    TXT", PackDate(2000, 2, 3), time, 7, PackDate(2001, 3, 3)));
  b.Raw("", entry("HOUR    TXT", day, PackTime(5, 5, 6), 99, day));
  b.Raw("", entry("NONE    TXT", 0, 0, 0, 0));
  b.WriteTo(dir.Path("stamps.img"));
  const JsonRun run = RunJson(dir, Drive('A', dir.Path("stamps.img")) + " '*.txt'",
                              {"drive", "path", "long_name", "long_name_exact", "attr", "attributes", "size",
                               "long_path"},
                              true, true);
  EXPECT_EQ(run.objects,
            R"({"name":"SAME.TXT","modified":"2001-02-03T04:05:06","created":"2001-02-03T04:05:06.00","accessed":"2001-02-03"}
{"name":"SAME2.TXT","modified":"2001-02-03T04:05:06","created":"2001-02-03T04:05:06.00","accessed":"2001-02-03"}
{"name":"CARRY.TXT","modified":"2001-02-03T04:05:06","created":"2001-02-03T04:05:07.50","accessed":"2002-02-03"}
{"name":"YEAR.TXT","modified":"2001-02-03T04:05:06","created":"2000-02-03T04:05:06.07","accessed":"2001-03-03"}
{"name":"HOUR.TXT","modified":"2001-02-03T04:05:06","created":"2001-02-03T05:05:06.99","accessed":"2001-02-03"}
{"name":"NONE.TXT","modified":"2001-02-03T04:05:06","created":null,"accessed":null}
{"summary":{"entries":6,"changed":0,"failed":0,"status":0,"error":null}}
)");
}

// A find over a FAT tree makes its lines from the stored records; a pattern of long
// names (which matches the names as texts) and the listing of one directory read them
// decoded. All three give the same bytes, for edge stamps and sizes, stamps the same as
// the modification stamp or not, names stored with the E5 escape or bytes past 127, and
// entries with and without long names.
TEST(JsonReport, AFindMakesTheSameLinesFromTheStoredRecords) {
  ScratchDir dir;
  FatImageBuilder b(16);
  const auto entry = [](const char* name11, std::uint32_t size, std::uint16_t mtime, std::uint16_t mdate,
                        std::uint8_t cs, std::uint16_t ctime, std::uint16_t cdate, std::uint16_t adate) {
    std::array<std::uint8_t, 32> r = StampedEntry(name11, mtime, mdate, cs, ctime, cdate, adate);
    r[11] = 0x27;
    for (std::size_t i = 0; i < 4; ++i) r[28 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return r;
  };
  const std::uint16_t day = PackDate(2001, 2, 3), time = PackTime(4, 5, 6);
  b.Label("STORED");  // its truth holds the label; the files after it have none
  b.Dir("SUB");
  for (const std::string where : {"", "SUB"}) {
    b.Raw(where, entry("SAME    TXT", 0, time, day, 0, time, day, day));
    // Created the second it was written (the tens of milliseconds below and at 100), and
    // stamps of a time no clock holds stored alike.
    b.Raw(where, entry("NINETY  TXT", 3, time, day, 99, time, day, day));
    b.Raw(where, entry("HUNDRED TXT", 3, time, day, 100, time, day, day));
    b.Raw(where, entry("NOCLOCK TXT", 3, PackTime(24, 0, 0), day, 0, PackTime(24, 0, 0), day, day));
    b.LongName(where, "Carry over.txt");
    b.Raw(where, entry("CARRY   TXT", 0xFFFFFFFF, time, day, 199, PackTime(23, 59, 58), PackDate(2107, 12, 31),
                       PackDate(1980, 1, 1)));
    b.Raw(where, entry("\x05LSE    TXT", 1, PackTime(23, 59, 58), PackDate(2000, 2, 29), 200, time, day, 0));
    b.LongName(where, u"caf\u00e9 \U0001F600.txt");
    b.Raw(where, entry("CAF\x82    TXT", 7, 0, 0, 5, PackTime(24, 0, 0), PackDate(2001, 2, 30), PackDate(2001, 13, 1)));
    b.Raw(where, entry("\x80\xe1\xfe" "        ", 2, PackTime(0, 60, 0), day, 100, time, PackDate(2100, 2, 29),
                       PackDate(2096, 2, 29)));
  }
  b.WriteTo(dir.Path("stored.img"));
  const std::string morval = std::string(MORVAL_BINARY) + " --json " + Drive('A', dir.Path("stored.img"));
  const auto report = [&](const std::string& args) {
    EXPECT_EQ(std::system((morval + args + " </dev/null >" + dir.Path("out") + " 2>/dev/null").c_str()), 0) << args;
    return ReadText(dir.Path("out"));
  };
  const std::string walked = report(" '*.*' /F");
  // The lines of files: the listing names the directories too, the find only its files.
  const auto files = [](const std::string& text) {
    std::istringstream lines(text);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
      if (line.find("\"directory\"") == std::string::npos && line.find("{\"summary\"") != 0) kept += line + "\n";
    return kept;
  };
  EXPECT_EQ(walked, report(" --long-names '*' /F"));
  EXPECT_EQ(files(walked), files(report(" '*.*'") + report(" 'sub\\*.*'")));
  EXPECT_NE(walked.find("\"name\":\"\u03c3LSE.TXT\""), std::string::npos) << walked;
  EXPECT_NE(walked.find("\"size\":4294967295"), std::string::npos) << walked;
}

// The label is marked as the label, by the text its 11 bytes hold.
TEST(JsonReport, TheLabelEntryCarriesTheLabel) {
  ScratchDir dir;
  const std::string img = dir.Path("label.img");
  ASSERT_EQ(RunTool("mkfs.fat -C -n 'MY DISK 2' " + ShellQuote(img) + " 1440").exit_code, 0);
  const JsonRun run = RunJson(dir, Drive('A', img) + " '*.*'", {"modified", "created", "accessed"}, true, true);
  EXPECT_EQ(run.objects,
            R"({"drive":"A","path":"A:\\MY DISK.2","name":"MY DISK.2","long_name":null,"attr":8,"attributes":["label"],"size":0,"long_path":"A:\\MY DISK.2","label":"MY DISK 2"}
{"summary":{"entries":1,"changed":0,"failed":0,"status":0,"error":null}}
)");
}

// Seconds since the epoch of "2026-12-25T12:07:58.123456789+01:00"; -1 when it is not so.
long long EpochOf(const std::string& stamp) {
  std::tm tm{};
  int offset_hours = 0, offset_minutes = 0;
  char sign = '+';
  if (stamp.size() != 35 ||
      std::sscanf(stamp.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                  &tm.tm_sec) != 6 ||
      std::sscanf(stamp.c_str() + 29, "%c%2d:%2d", &sign, &offset_hours, &offset_minutes) != 3) {
    return -1;
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  const long long offset = (offset_hours * 60 + offset_minutes) * 60;
  return static_cast<long long>(timegm(&tm)) - (sign == '-' ? -offset : offset);
}

// A host folder: the true size of a sparse file past 4 GB, the birth and access times
// stat reads, in the local zone with its offset.
TEST(JsonReport, AHostFileShowsItsTrueSizeAndStatsStamps) {
  ScratchDir dir;
  const std::string host = dir.Path("share");
  std::filesystem::create_directories(host + "/Long Folder Name");
  const std::string big = host + "/Long Folder Name/five gigabytes.bin";
  std::ofstream(big).close();
  std::filesystem::resize_file(big, 5ull << 30);
  const JsonRun run = RunJson(dir, Drive('D', host) + " '*.bin' /F", {"drive", "attr", "attributes", "modified"}, true, true);
  const std::vector<std::string> lines = LinesOf(run.objects);
  ASSERT_EQ(lines.size(), 2u) << run.objects;
  EXPECT_EQ(FieldOf(lines[0], "size"), "5368709120");
  EXPECT_EQ(FieldOf(lines[0], "long_path"), "D:\\Long Folder Name\\five gigabytes.bin");
  EXPECT_EQ(FieldOf(lines[0], "path"), "D:\\LONGFO~1\\FIVEGI~1.BIN");
  // The text run is the system's: DOS sees the size it can hold.
  EXPECT_NE(run.text.find("4294967295"), std::string::npos) << run.text;
  const auto stat = RunShell("stat -c '%W %X' " + ShellQuote(big));
  ASSERT_TRUE(stat.has_value());
  long long birth = 0, access = 0;
  ASSERT_EQ(std::sscanf(stat->c_str(), "%lld %lld", &birth, &access), 2);
  EXPECT_EQ(EpochOf(FieldOf(lines[0], "accessed")), access) << lines[0];
  if (birth != 0) {
    EXPECT_EQ(EpochOf(FieldOf(lines[0], "created")), birth) << lines[0];
  } else {
    EXPECT_EQ(FieldOf(lines[0], "created"), "null");  // a file system without birth times
  }
}

TEST(JsonReport, IsAUsageErrorForTheBrowser) {
  ScratchDir dir;
  EXPECT_EQ(ExitCodeOf(std::system((std::string(MORVAL_BINARY) + " --json </dev/null >/dev/null 2>&1").c_str())), 2);
}

// The stamp's text to each count of fraction digits a file system keeps (the report's
// own writer), the offset's sign, a date alone, a year past four digits.
TEST(JsonReport, TrueStampTextsKeepTheirDigits) {
  const auto stamp = [](int year, unsigned digits, std::uint32_t ns) {
    TrueStamp s;
    s.year = year;
    s.month = 3;
    s.day = 1;
    s.hour = 12;
    s.minute = 30;
    s.second = 5;
    s.fraction_digits = static_cast<std::uint8_t>(digits);
    s.nanosecond = ns;
    return s;
  };
  TrueStamp date_only = stamp(1999, 0, 0);
  date_only.date_only = true;
  TrueStamp east = stamp(2024, 9, 123456789), west = stamp(2024, 3, 7000000);
  east.has_offset = west.has_offset = true;
  east.offset_minutes = 90;
  west.offset_minutes = -330;
  const struct {
    TrueStamp stamp;
    std::string text;
  } kCases[] = {
      {stamp(2024, 0, 999999999), "2024-03-01T12:30:05"},
      {stamp(2024, 1, 987654321), "2024-03-01T12:30:05.9"},
      {stamp(1980, 2, 990000000), "1980-03-01T12:30:05.99"},
      {stamp(2024, 2, 50000000), "2024-03-01T12:30:05.05"},
      {stamp(2024, 3, 7000000), "2024-03-01T12:30:05.007"},
      {stamp(2024, 7, 123456789), "2024-03-01T12:30:05.1234567"},
      {stamp(2024, 9, 1), "2024-03-01T12:30:05.000000001"},
      {stamp(2024, 12, 5), "2024-03-01T12:30:05.000000005"},  // no more than nine
      {east, "2024-03-01T12:30:05.123456789+01:30"},
      {west, "2024-03-01T12:30:05.007-05:30"},
      {date_only, "1999-03-01"},
      {stamp(12345, 0, 0), "9999-03-01T12:30:05"},
      {stamp(-4, 0, 0), "0000-03-01T12:30:05"},
  };
  for (const auto& c : kCases) EXPECT_EQ(TrueStampText(c.stamp), c.text);
}

}  // namespace
}  // namespace morval::test
