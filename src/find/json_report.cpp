/*
 * Turns find results into JSON Lines, one object per match, with code-page paths and names
 * converted to UTF-8. EntryObject builds the fields that a listing and an attribute change share;
 * Entry writes them alone, and Change adds the attribute before and after. Both count into totals
 * that Summary writes as an object of its own, so it belongs after the last of them.
 * PatternDirectoryText works apart from these and gives the full directory that a pattern refers
 * to.
 */
#include "find/json_report.h"

#include <array>
#include <cstdio>

#include "find/pattern_dir.h"
#include "find/upcase.h"
#include "platform/dos/cp437.h"
#include "platform/dos/disk_services.h"
#include "platform/dos/failure_report.h"

namespace morval {
namespace {

struct AttributeBit {
  std::uint8_t bit;
  std::string_view word;
};

constexpr std::array<AttributeBit, 6> kAttributeBits = {{
    {AttrReadOnly, "read-only"},
    {AttrHidden, "hidden"},
    {AttrSystem, "system"},
    {AttrVolumeLabel, "label"},
    {AttrDirectory, "directory"},
    {AttrArchive, "archive"},
}};

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, since it indexes the table directly; HoldsDate tests it before it calls
// here.
int DaysInMonth(int year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The packed fields have room for values no calendar has, such as month 0 or 13. The order of the
// tests matters: the month's range comes before DaysInMonth.
bool HoldsDate(const DateTimeFields& f) {
  return f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= DaysInMonth(f.year, f.month) && f.hour < 24 &&
         f.minute < 60 && f.second < 60;
}

std::string PathText(std::string_view directory, std::string_view name) {
  std::string path(directory);
  // A root already ends in a backslash and gets no second one: "A:\" gives "A:\X.TXT", "A:\SUB"
  // gives "A:\SUB\X.TXT".
  if (path.empty() || path.back() != '\\') path += '\\';
  path.append(name);
  return path;
}

}  // namespace

std::optional<std::string> IsoLocalTime(std::uint16_t time, std::uint16_t date) {
  const DateTimeFields f = UnpackDateTime(time, date);
  if (!HoldsDate(f)) return std::nullopt;
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", unsigned{f.year}, unsigned{f.month},
                unsigned{f.day}, unsigned{f.hour}, unsigned{f.minute}, unsigned{f.second});
  return std::string(text);
}

std::vector<std::string_view> AttributeWords(std::uint8_t attr) {
  std::vector<std::string_view> words;
  // The words come in the table's order; they are views of literals, so they outlive the vector.
  for (const AttributeBit& b : kAttributeBits)
    if ((attr & b.bit) != 0) words.push_back(b.word);
  return words;
}

JsonObject EntryObject(std::string_view directory, const FindRecord& found) {
  JsonObject o;
  // The directory must begin with its drive letter, which is all this field takes.
  o.Add("drive", directory.substr(0, 1));
  o.Add("path", cp437::ToUtf8(PathText(directory, found.name.str())));
  o.Add("name", cp437::ToUtf8(found.name.str()));
  if (found.long_name) {
    o.Add("long_name", found.long_name->utf8);
    o.Add("long_name_exact", found.long_name->exact);
  } else {
    o.AddNull("long_name");
  }
  o.Add("attr", std::int64_t{found.attr});
  o.AddStrings("attributes", AttributeWords(found.attr));
  o.Add("size", std::int64_t{found.size});
  if (const auto stamp = IsoLocalTime(found.time, found.date)) {
    o.Add("modified", *stamp);
  } else {
    o.AddNull("modified");
  }
  return o;
}

std::string PatternDirectoryText(const Dos& dos, std::string_view pattern) {
  std::string from = dos.ReadCurrentDirWhole();
  if (pattern.size() >= 2 && pattern[1] == ':') {
    const char letter = static_cast<char>(pattern[0] >= 'a' && pattern[0] <= 'z' ? pattern[0] - 'a' + 'A' : pattern[0]);
    // Another drive starts from its own current directory: for "b:sub\*.txt" with B: in DOCS,
    // `from` becomes "B:\DOCS\" and "sub\*.txt" is left to resolve.
    from = std::string{letter, ':', '\\'};
    for (const std::string& part : dos.DirectoryOf(letter)) from += part + '\\';
    pattern.remove_prefix(2);
  }
  std::string directory(PatternDirectory(pattern));
  UpcaseString(directory);  // the search takes a-z as capitals, and so do the volumes
  return JoinDirectoryText(from, directory);
}

void JsonReport::WriteLine(const JsonObject& object) {
  out_.WriteUtf8(object.Text());
  out_.EndLine();
}

void JsonReport::Entry(std::string_view directory, const FindRecord& found) {
  ++entries_;
  WriteLine(EntryObject(directory, found));
}

void JsonReport::Change(std::string_view directory, const FindRecord& found, std::uint8_t after, Status status) {
  ++entries_;
  JsonObject o = EntryObject(directory, found);
  o.Add("before", std::int64_t{found.attr});
  // A failed change reports the old attribute as "after" too. A change that succeeds but leaves
  // the attribute equal counts as an entry, not as changed.
  o.Add("after", std::int64_t{status.ok() ? after : found.attr});
  if (status.ok()) {
    changed_ += after != found.attr ? 1 : 0;
  } else {
    ++failed_;
    o.Add("status", std::int64_t{status.code()});
    o.Add("error", StatusReason(status));
  }
  WriteLine(o);
  // As with the text report: the line of one change is out before the next is made.
  out_.Flush();
}

// The status is the caller's and is not derived from the failure count.
void JsonReport::Summary(Status ends_with) {
  JsonObject counts;
  counts.Add("entries", entries_).Add("changed", changed_).Add("failed", failed_);
  counts.Add("status", std::int64_t{ends_with.code()});
  if (ends_with.ok()) {
    counts.AddNull("error");
  } else {
    counts.Add("error", StatusReason(ends_with));
  }
  WriteLine(JsonObject().Add("summary", counts));
}

}  // namespace morval
