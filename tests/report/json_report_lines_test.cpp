// The JSON report's entry lines are made in place by code of their own (names copied
// while their plainness is seen, stamps from tables and from the modification stamp's
// text); each field must read as the report's general texts make it: AppendJsonString
// for the strings, IsoLocalTime and TrueStampText for the stamps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console/json_text.h"
#include "platform/console/stdout_output.h"
#include "platform/dos/cp437.h"
#include "platform/dos/volume.h"
#include "report/json_report.h"

namespace morval {
namespace {

struct Line {
  std::string name;
  std::optional<LongName> long_name;
  std::uint16_t time = 0, date = 0;
  std::optional<TrueStamp> created = std::nullopt, accessed = std::nullopt;
  std::string directory = "A:\\DIR", long_directory = "A:\\Dir";
};

// The report's lines of `lines`, one entry each in its directory, the summary left out.
std::vector<std::string> Report(const std::vector<Line>& lines) {
  char path[] = "/tmp/morval-json-lines-XXXXXX";
  const int fd = ::mkstemp(path);
  {
    StdoutOutput out(fd);
    JsonReport report(out);
    for (const Line& l : lines) {
      DirEntry e;
      e.name = l.name;
      e.attr = 0x20;
      e.time = l.time;
      e.date = l.date;
      e.size = 7;
      e.truth.created = l.created;
      e.truth.accessed = l.accessed;
      report.Entry(l.directory, e, l.long_name, l.long_directory);
    }
    report.Flush();
  }
  ::close(fd);
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  ::unlink(path);
  return out;
}

// The text of field `key` in a line: from its colon to the next field's key.
std::string Field(const std::string& line, std::string_view key, std::string_view next) {
  const std::string from = "\"" + std::string(key) + "\":";
  const std::size_t at = line.find(from);
  const std::size_t end = line.find(",\"" + std::string(next) + "\":", at);
  if (at == std::string::npos || end == std::string::npos) return "(no " + std::string(key) + ")";
  return line.substr(at + from.size(), end - at - from.size());
}

std::string Json(std::string_view utf8) {
  std::string json;
  AppendJsonString(json, utf8);
  return json;
}

// Names of plain ASCII and of every kind of character the escaping handles, at every
// place of the blocks the copy looks at, as a name and as a long name.
TEST(JsonReportLines, NamesAndLongNamesReadAsTheirEscapedTexts) {
  const std::string others[] = {"\"", "\\", "\x01", "\x1F", "\x7F", "\xC3\xA9", "\xC2\x9B", "\xE2\x80\xA8",
                                "\xE2\x80\xA9", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xF0\x9F\x98\x80",
                                "\xED\xA0\x80",  // a lone surrogate as UTF-8 is none
                                "\x80", "\xFF"};
  const std::string base = "Quarterly figures 0000003 table.dat ~{}x";  // 40 bytes
  std::vector<Line> lines;
  for (std::size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40}) {
    const std::string plain = base.substr(0, length);
    lines.push_back({"FILE.TXT", LongName{plain, true}});
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      for (const std::string& other : others) {
        std::string text = plain;
        text.insert(at, other);
        lines.push_back({"FILE.TXT", LongName{text, false}});
      }
    }
  }
  // Names in code page 437: bytes past ASCII are letters and lines, controls are escaped.
  const std::string names[] = {"A.TXT", "ABCDEFG", "ABCDEFGH", "ABCDEFGH.TXT", "CAF\x90.TXT", "\x01\x02.X",
                               "QUO\"TE.\\", "\xC9\xCD\xBB.TXT", "A\x7F", "ABCDEFG\x80.TX"};
  for (const std::string& name : names) lines.push_back({name, std::nullopt});

  const std::vector<std::string> got = Report(lines);
  ASSERT_EQ(got.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    std::string utf8_name;
    cp437::AppendAsUtf8(utf8_name, l.name);
    const std::string name = Json(utf8_name);
    EXPECT_EQ(Field(got[i], "name", "long_name"), name) << got[i];
    EXPECT_EQ(Field(got[i], "path", "name"), Json("A:\\DIR\\" + utf8_name)) << got[i];
    if (l.long_name) {
      EXPECT_EQ(Field(got[i], "long_name", "long_name_exact"), Json(l.long_name->utf8)) << got[i];
      EXPECT_EQ(Field(got[i], "long_path", "created"), Json("A:\\Dir\\" + l.long_name->utf8)) << got[i];
    } else {
      EXPECT_EQ(Field(got[i], "long_name", "attr"), "null") << got[i];
      EXPECT_EQ(Field(got[i], "long_path", "created"), Json("A:\\Dir\\" + utf8_name)) << got[i];
    }
  }
}

// Every date a DOS stamp holds, and every time, as IsoLocalTime reads them (null where
// no calendar or clock holds them).
TEST(JsonReportLines, ModificationStampsOfEveryDateAndTimeReadAsIsoLocalTime) {
  std::vector<Line> lines;
  for (unsigned date = 0; date < 0x10000; ++date) lines.push_back({"F.TXT", std::nullopt, 0x6B3C, std::uint16_t(date)});
  for (unsigned time = 0; time < 0x10000; ++time) lines.push_back({"F.TXT", std::nullopt, std::uint16_t(time), 0x2C5D});
  const std::vector<std::string> got = Report(lines);
  ASSERT_EQ(got.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::optional<IsoStamp> iso = IsoLocalTime(lines[i].time, lines[i].date);
    const std::string want = iso ? "\"" + std::string(iso->view()) + "\"" : "null";
    const std::string field = Field(got[i], "modified", "long_path");
    if (field != want) {
      ADD_FAILURE() << "time " << lines[i].time << " date " << lines[i].date << ": " << field << " for " << want;
      break;
    }
  }
}

// Creation and access stamps beside the modification stamp (2001-02-03 04:05:06), sharing
// its day, its time, neither, or only the low bits of a year far past any DOS date's: as
// TrueStampText makes them.
TEST(JsonReportLines, TrueStampsReadAsTrueStampTextWhateverTheyShare) {
  const auto stamp = [](std::int32_t year, int month, int day, int hour, int minute, int second, int digits,
                        std::uint32_t ns, bool date_only = false) {
    TrueStamp s;
    s.year = year;
    s.month = static_cast<std::uint8_t>(month);
    s.day = static_cast<std::uint8_t>(day);
    s.hour = static_cast<std::uint8_t>(hour);
    s.minute = static_cast<std::uint8_t>(minute);
    s.second = static_cast<std::uint8_t>(second);
    s.fraction_digits = static_cast<std::uint8_t>(digits);
    s.nanosecond = ns;
    s.date_only = date_only;
    return s;
  };
  const std::uint16_t mtime = (4 << 11) | (5 << 5) | 3, mdate = ((2001 - 1980) << 9) | (2 << 5) | 3;
  TrueStamp offset = stamp(2001, 2, 3, 4, 5, 6, 9, 123456789);
  offset.has_offset = true;
  offset.offset_minutes = -90;
  const TrueStamp stamps[] = {
      stamp(2001, 2, 3, 4, 5, 6, 2, 0),           stamp(2001, 2, 3, 4, 5, 7, 2, 500'000'000),
      stamp(2001, 2, 3, 0, 0, 0, 0, 0, true),     stamp(2001, 2, 4, 4, 5, 6, 2, 990'000'000),
      stamp(2001 + 65536, 2, 3, 4, 5, 6, 2, 0),   stamp(-1, 2, 3, 4, 5, 6, 0, 0),
      stamp(2001, 2, 3, 4, 5, 6, 9, 1),           stamp(2001, 2, 3, 4, 5, 6, 1, 900'000'000),
      offset,
      // The same day and second at another minute or hour, the same day of another month
      // or year: each field the comparison takes.
      stamp(2001, 2, 3, 4, 6, 6, 2, 0),           stamp(2001, 2, 3, 5, 5, 6, 2, 0),
      stamp(2001, 3, 3, 4, 5, 6, 2, 0),           stamp(2002, 2, 3, 4, 5, 6, 2, 0),
      stamp(2001 + 256, 2, 3, 4, 5, 6, 2, 0),     stamp(2001, 2, 3, 4, 5, 6, 0, 0, true),
  };
  std::vector<Line> lines;
  for (const TrueStamp& s : stamps) lines.push_back({"F.TXT", std::nullopt, mtime, mdate, s, s});
  lines.push_back({"F.TXT", std::nullopt, 0xFFFF, 0, stamps[0], stamps[2]});  // no modification stamp to share
  const std::vector<std::string> got = Report(lines);
  ASSERT_EQ(got.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(Field(got[i], "created", "accessed"), "\"" + TrueStampText(*lines[i].created) + "\"") << got[i];
    const std::size_t at = got[i].find("\"accessed\":");
    EXPECT_EQ(got[i].substr(at + 11), "\"" + TrueStampText(*lines[i].accessed) + "\"}") << got[i];
  }
}

// The fields of a line's directory are made again when the directory is another, also
// one of the same length that differs in a single byte, wherever that byte lies.
TEST(JsonReportLines, EachLineNamesItsOwnDirectory) {
  std::vector<Line> lines;
  for (std::size_t length = 3; length <= 40; ++length) {
    const std::string base = "A:\\" + std::string(length - 3, 'D');
    for (std::size_t at = 3; at < length; ++at) {
      std::string other = base;
      other[at] = 'E';
      for (const std::string& directory : {base, other})
        lines.push_back({"F.TXT", std::nullopt, 0, 0, {}, {}, directory, ""});
    }
    lines.push_back({"F.TXT", std::nullopt, 0, 0, {}, {}, base, ""});
  }
  const std::vector<std::string> got = Report(lines);
  ASSERT_EQ(got.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& directory = lines[i].directory;
    const std::string path = directory + (directory.size() > 3 ? "\\" : "") + "F.TXT";
    EXPECT_EQ(Field(got[i], "path", "name"), Json(path)) << got[i];
    EXPECT_EQ(Field(got[i], "long_path", "created"), Json(path)) << got[i];
  }
}

}  // namespace
}  // namespace morval
