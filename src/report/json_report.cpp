#include "report/json_report.h"

#include <array>
#include <charconv>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/dos/directory_text.h"
#include "platform/dos/cp437.h"
#include "platform/dos/disk_services.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/failure_report.h"
#include "platform/dos/runtime_error.h"
#include "platform/dos/true_stamp.h"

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

bool HoldsDate(const DateTimeFields& f) { return HoldsDay(f) && f.hour < 24 && f.minute < 60 && f.second < 60; }

// Writes `value` (0-99) as two digits at `at`, from a table: a report writes six pairs
// for every entry.
void PutTwoDigits(char* at, unsigned value) {
  static constexpr auto kPairs = [] {
    std::array<char, 200> pairs{};
    for (unsigned i = 0; i < 100; ++i) {
      pairs[2 * i] = static_cast<char>('0' + i / 10);
      pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
  }();
  std::memcpy(at, kPairs.data() + 2 * value, 2);
}

// The JSON arrays of the attribute words for the 64 combinations of the six named bits,
// made once: the report writes one for every entry.
const std::string& AttributesJson(std::uint8_t attr) {
  static const std::array<std::string, 64> kArrays = [] {
    std::array<std::string, 64> arrays;
    for (unsigned bits = 0; bits < 64; ++bits) arrays[bits] = JsonStrings(AttributeWords(static_cast<std::uint8_t>(bits)));
    return arrays;
  }();
  return kArrays[attr & 63];
}

constexpr std::string_view kNameKey = "\",\"name\":\"";
constexpr std::string_view kNoLongName = "\",\"long_name\":null";
constexpr std::string_view kLongNameKey = "\",\"long_name\":\"";
constexpr std::string_view kExactLongName = "\",\"long_name_exact\":true";
constexpr std::string_view kMendedLongName = "\",\"long_name_exact\":false";
constexpr std::size_t kStampLength = sizeof ",\"modified\":\"1994-06-15T12:00:00\"" - 1;

std::size_t DigitCount(std::uint64_t value) {
  std::size_t count = 1;
  for (; value >= 10; value /= 10) ++count;
  return count;
}

char* Put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// A name of 8 to 16 bytes as two words that may overlap.
char* PutName(char* at, std::string_view name) {
  const std::size_t n = name.size();
  if (n < 8 || n > 16) return Put(at, name);
  std::uint64_t head, tail;
  std::memcpy(&head, name.data(), 8);
  std::memcpy(&tail, name.data() + n - 8, 8);
  std::memcpy(at, &head, 8);
  std::memcpy(at + n - 8, &tail, 8);
  return at + n;
}

void AppendNumber(std::string& out, std::uint32_t value) {
  char digits[16];
  out.append(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
}

}  // namespace

namespace {

// "YYYY-MM-DDThh:mm:ss" at `at`, of fields a calendar holds.
void PutIso(char* text, const DateTimeFields& f) {
  PutTwoDigits(text, f.year / 100u);
  PutTwoDigits(text + 2, f.year % 100u);
  text[4] = '-';
  PutTwoDigits(text + 5, f.month);
  text[7] = '-';
  PutTwoDigits(text + 8, f.day);
  text[10] = 'T';
  PutTwoDigits(text + 11, f.hour);
  text[13] = ':';
  PutTwoDigits(text + 14, f.minute);
  text[16] = ':';
  PutTwoDigits(text + 17, f.second);
}

}  // namespace

std::optional<IsoStamp> IsoLocalTime(std::uint16_t time, std::uint16_t date) {
  const DateTimeFields f = UnpackDateTime(time, date);
  if (!HoldsDate(f)) return std::nullopt;
  IsoStamp stamp;
  PutIso(stamp.text, f);
  return stamp;
}

namespace {

constexpr std::size_t kTrueStampRoom = 40;

// "YYYY-MM-DD" at `at`.
char* PutTrueDate(char* at, const TrueStamp& s) {
  const unsigned year = s.year < 0 ? 0u : s.year > 9999 ? 9999u : static_cast<unsigned>(s.year);
  PutTwoDigits(at, year / 100u);
  PutTwoDigits(at + 2, year % 100u);
  at[4] = '-';
  PutTwoDigits(at + 5, s.month % 100u);
  at[7] = '-';
  PutTwoDigits(at + 8, s.day % 100u);
  return at + 10;
}

// "Thh:mm:ss" at `at`.
char* PutTrueTime(char* at, const TrueStamp& s) {
  *at = 'T';
  PutTwoDigits(at + 1, s.hour % 100u);
  at[3] = ':';
  PutTwoDigits(at + 4, s.minute % 100u);
  at[6] = ':';
  PutTwoDigits(at + 7, s.second % 100u);
  return at + 9;
}

// ".fffffffff+hh:mm" at `at`, as much of it as the stamp holds.
char* PutTrueFraction(char* at, const TrueStamp& s) {
  const unsigned digits = std::min<unsigned>(s.fraction_digits, 9);
  if (digits > 0) {
    *at++ = '.';
    // The leading digits of the nine, two at a time from the last.
    constexpr std::uint32_t kPowers[10] = {1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000, 100'000'000,
                                           1'000'000'000};
    std::uint32_t fraction = s.nanosecond % 1'000'000'000u / kPowers[9 - digits];
    unsigned k = digits;
    for (; k >= 2; k -= 2, fraction /= 100) PutTwoDigits(at + k - 2, fraction % 100);
    if (k == 1) *at = static_cast<char>('0' + fraction);
    at += digits;
  }
  if (s.has_offset) {
    const unsigned minutes = static_cast<unsigned>(s.offset_minutes < 0 ? -s.offset_minutes : s.offset_minutes);
    *at = s.offset_minutes < 0 ? '-' : '+';
    PutTwoDigits(at + 1, (minutes / 60) % 100u);
    at[3] = ':';
    PutTwoDigits(at + 4, minutes % 60);
    at += 6;
  }
  return at;
}

// "YYYY-MM-DDThh:mm:ss.fffffffff+hh:mm" at `at`, at most kTrueStampRoom bytes: made by
// hand, a report writes two an entry.
char* PutTrueStamp(char* at, const TrueStamp& s) {
  at = PutTrueDate(at, s);
  if (s.date_only) return at;
  return PutTrueFraction(PutTrueTime(at, s), s);
}

}  // namespace

std::string TrueStampText(const TrueStamp& s) {
  char text[kTrueStampRoom];
  return std::string(text, static_cast<std::size_t>(PutTrueStamp(text, s) - text));
}

JsonReport::StampField::StampField(std::string_view key) {
  char* at = Put(text_, ",\"");
  at = Put(at, key);
  key_length_ = static_cast<std::size_t>(Put(at, "\":") - text_);
  length_ = static_cast<std::size_t>(Put(text_ + key_length_, "null") - text_);
}

// Made again only when the stamp is not the one of the entry before; the date and the
// time the entry's modification stamp shares (a file written once) copied from its text.
std::string_view JsonReport::StampField::Of(const std::optional<TrueStamp>& stamp, const ModifiedStamp& modified) {
  if (stamp == last_) return {text_, length_};
  last_ = stamp;
  char* at = text_ + key_length_;
  if (!stamp) {
    at = Put(at, "null");
  } else {
    const TrueStamp& s = *stamp;
    const DateTimeFields& m = modified.fields;
    *at++ = '"';
    const bool same_day = modified.text != nullptr && s.year == m.year && s.month == m.month && s.day == m.day;
    at = same_day ? Put(at, std::string_view(modified.text, 10)) : PutTrueDate(at, s);
    if (!s.date_only) {
      const bool same_time = same_day && s.hour == m.hour && s.minute == m.minute && s.second == m.second;
      at = same_time ? Put(at, std::string_view(modified.text + 10, 9)) : PutTrueTime(at, s);
      at = PutTrueFraction(at, s);
    }
    *at++ = '"';
  }
  length_ = static_cast<std::size_t>(at - text_);
  return {text_, length_};
}

std::string LongDirectoryText(Dos& dos, std::string_view directory) {
  std::string text;
  cp437::AppendAsUtf8(text, directory);
  if (directory.size() < 3 || directory[1] != ':') return text;
  Volume* volume = dos.VolumeOf(directory[0]);
  if (volume == nullptr) return text;
  DosPath path;
  std::string_view rest = directory.substr(3);
  while (!rest.empty()) {
    const std::size_t cut = rest.find('\\');
    path.emplace_back(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  auto names = volume->LongNamesOf(path);
  if (!names.ok()) return text;
  std::string long_text(directory.substr(0, 3));
  for (const std::string& name : *names) {
    if (long_text.back() != '\\') long_text += '\\';
    long_text += name;
  }
  return long_text;
}

std::vector<std::string_view> AttributeWords(std::uint8_t attr) {
  std::vector<std::string_view> words;
  for (const AttributeBit& b : kAttributeBits)
    if ((attr & b.bit) != 0) words.push_back(b.word);
  return words;
}

std::string PatternDirectoryText(const Dos& dos, std::string_view pattern) {
  // A path of long names is spelt as the search resolves it.
  if (dos.MatchesLongNames()) {
    if (auto resolved = dos.PatternDirectory(pattern)) return *resolved;
  }
  std::string from = dos.ReadCurrentDirWhole();
  if (pattern.size() >= 2 && pattern[1] == ':') {
    const char letter = UpcaseDosChar(pattern[0]);
    from = std::string{letter, ':', '\\'};
    for (const std::string& part : dos.DirectoryOf(letter)) from += part + '\\';
    pattern.remove_prefix(2);
  }
  // The search takes a-z as capitals, and so do the volumes.
  return JoinDirectoryText(from, UpcaseDos(DirectoryPart(pattern)));
}

JsonReport::JsonReport(StdoutOutput& out, std::function<std::string(std::string_view)> long_directory_of)
    : out_(out), long_directory_of_(std::move(long_directory_of)) {
  SetRuntimeErrorEnding([this](Status status) {
    out_.WriteLast(std::string(SummaryObject(Status::FromCode(static_cast<std::int16_t>(status.code() & 0xFF))).Text()) + "\n");
  });
}

JsonReport::~JsonReport() { SetRuntimeErrorEnding({}); }

void JsonReport::WriteLine(const JsonObject& object) {
  out_.WriteUtf8(object.Text());
  out_.EndLine();
}

// A directory's UTF-8 text is made once for all its entries.
JsonReport::Fields JsonReport::FieldsOf(const FindRecord& found) {
  return {found.name.str(), found.long_name, found.attr, found.size, found.time, found.date, found.truth};
}

JsonReport::Fields JsonReport::FieldsOf(const DirEntry& found) {
  return {found.name, found.long_name, found.attr, found.size, found.time, found.date, found.truth};
}

JsonReport::Fields JsonReport::FieldsOf(const DirEntry& found, const std::optional<LongName>& long_name) {
  return {found.name, long_name, found.attr, found.size, found.time, found.date, found.truth};
}

void JsonReport::SetDirectory(std::string_view directory, std::string_view long_directory) {
  directory_.assign(directory);
  if (!long_directory.empty()) {
    long_directory_utf8_.assign(long_directory);
  } else if (long_directory_of_) {
    long_directory_utf8_ = long_directory_of_(directory);
  } else {
    long_directory_utf8_.clear();
    cp437::AppendAsUtf8(long_directory_utf8_, directory);
  }
  if (long_directory_utf8_.empty() || long_directory_utf8_.back() != '\\') long_directory_utf8_ += '\\';
  directory_utf8_.clear();
  cp437::AppendAsUtf8(directory_utf8_, directory);
  if (directory_utf8_.empty() || directory_utf8_.back() != '\\') directory_utf8_ += '\\';
  directory_fields_.assign("\"drive\":");
  AppendJsonString(directory_fields_, directory.substr(0, 1));
  directory_fields_.append(",\"path\":");
  AppendJsonString(directory_fields_, directory_utf8_);
  directory_fields_.pop_back();  // the name follows inside the same string
  // The same for the long path. Both end in a backslash, where no escape or UTF-8
  // sequence runs on into the name: escaped apart, the two parts read as escaped whole.
  long_directory_fields_.assign(",\"long_path\":");
  AppendJsonString(long_directory_fields_, long_directory_utf8_);
  long_directory_fields_.pop_back();
}

// The name as it stands inside its JSON strings, quotes left out: a name of plain ASCII,
// as nearly every one is, as it is.
std::string_view JsonReport::NameText(std::string_view name) {
  if (IsJsonPlain(name)) return name;
  name_utf8_.clear();
  cp437::AppendAsUtf8(name_utf8_, name);
  name_json_.clear();
  AppendJsonString(name_json_, name_utf8_);
  return std::string_view(name_json_).substr(1, name_json_.size() - 2);
}

// From the quote that ends the name to the end of the long name's fields: null, or the
// long name as it stands inside its JSON string (plain ASCII as it is) and its exactness.
void JsonReport::SetLongName(const std::optional<LongName>& long_name, Pieces& pieces) {
  pieces.has_long_name = long_name.has_value();
  if (!long_name) return;
  pieces.long_name_end = long_name->exact ? kExactLongName : kMendedLongName;
  if (IsJsonPlain(long_name->utf8)) {
    pieces.long_name = long_name->utf8;
    return;
  }
  long_name_json_.clear();
  AppendJsonString(long_name_json_, long_name->utf8);
  pieces.long_name = std::string_view(long_name_json_).substr(1, long_name_json_.size() - 2);
}

// From the long name's fields to the size's key:
//   ,"attr":N,"attributes":[...],"size":
// made once for each attribute byte met.
std::string_view JsonReport::AfterNameText(std::uint8_t attr) {
  std::string& kept = attr_fields_[attr];
  if (kept.empty()) {
    kept.assign(",\"attr\":");
    AppendNumber(kept, attr);
    kept.append(",\"attributes\":").append(AttributesJson(attr)).append(",\"size\":");
  }
  return kept;
}

// ,"modified":"..." made in place behind its key, or ,"modified":null.
std::string_view JsonReport::StampText(std::uint16_t time, std::uint16_t date) {
  constexpr std::size_t kKey = sizeof ",\"modified\":\"" - 1;
  modified_.fields = UnpackDateTime(time, date);
  if (!HoldsDate(modified_.fields)) {
    modified_.text = nullptr;
    return ",\"modified\":null";
  }
  PutIso(stamp_field_ + kKey, modified_.fields);
  modified_.text = stamp_field_ + kKey;
  stamp_field_[kStampLength - 1] = '"';
  return std::string_view(stamp_field_, kStampLength);
}

// ,"label":"..." of a volume label's entry, nothing for any other.
std::string_view JsonReport::LabelText(std::string_view label) {
  if (label.empty()) return {};
  label_utf8_.clear();
  cp437::AppendAsUtf8(label_utf8_, label);
  label_field_.assign(",\"label\":");
  AppendJsonString(label_field_, label_utf8_);
  return label_field_;
}

// The fields are made of pieces, the directory's part of them once for all its entries:
// a find writes one line for each of hundreds of thousands of entries.
JsonReport::Pieces JsonReport::MakePieces(std::string_view directory, std::string_view long_directory,
                                          const Fields& found) {
  Pieces pieces;
  if (directory_fields_.empty() || directory != directory_) SetDirectory(directory, long_directory);
  pieces.directory = directory_fields_;
  pieces.name = NameText(found.name);
  SetLongName(found.long_name, pieces);
  pieces.after_name = AfterNameText(found.attr);
  // A volume that keeps no more than DOS sees leaves the true size at 0.
  pieces.size = std::max<std::uint64_t>(found.truth.size, found.size);
  pieces.size_length = DigitCount(pieces.size);
  pieces.stamp = StampText(found.time, found.date);
  pieces.long_directory = long_directory_fields_;
  pieces.created = created_.Of(found.truth.created, modified_);
  pieces.accessed = accessed_.Of(found.truth.accessed, modified_);
  pieces.label = LabelText(found.truth.label);
  return pieces;
}

std::size_t JsonReport::Pieces::Length() const {
  const std::size_t long_fields =
      has_long_name ? kLongNameKey.size() + long_name.size() + long_name_end.size() : kNoLongName.size();
  const std::size_t leaf = has_long_name ? long_name.size() : name.size();
  return directory.size() + 2 * name.size() + kNameKey.size() + long_fields + after_name.size() + size_length +
         stamp.size() + long_directory.size() + leaf + 1 + created.size() + accessed.size() + label.size();
}

// The pieces of every line that are as long as ever are copied by length known here, the
// others by their own: no call for the name, the size and the stamp of a common entry.
char* JsonReport::Pieces::CopyTo(char* at) const {
  at = Put(at, directory);
  at = PutName(at, name);
  at = Put(at, kNameKey);
  at = PutName(at, name);
  if (has_long_name) {
    at = Put(at, kLongNameKey);
    at = Put(at, long_name);
    at = long_name_end.size() == kExactLongName.size() ? Put(at, kExactLongName) : Put(at, kMendedLongName);
  } else {
    at = Put(at, kNoLongName);
  }
  at = Put(at, after_name);
  std::to_chars(at, at + size_length, size);
  at += size_length;
  if (stamp.size() == kStampLength) {
    std::memcpy(at, stamp.data(), kStampLength);
    at += kStampLength;
  } else {
    at = Put(at, stamp);
  }
  // The long path: its directory's part, then the long name or else the name.
  at = Put(at, long_directory);
  at = has_long_name ? Put(at, long_name) : PutName(at, name);
  *at++ = '"';
  at = Put(at, created);
  at = Put(at, accessed);
  return label.empty() ? at : Put(at, label);
}

void JsonReport::Entry(std::string_view directory, const FindRecord& found, std::string_view long_directory) {
  WriteEntry(directory, long_directory, FieldsOf(found));
}

void JsonReport::Entry(std::string_view directory, const DirEntry& found, std::string_view long_directory) {
  WriteEntry(directory, long_directory, FieldsOf(found));
}

void JsonReport::Entry(std::string_view directory, const DirEntry& found, const std::optional<LongName>& long_name,
                       std::string_view long_directory) {
  WriteEntry(directory, long_directory, FieldsOf(found, long_name));
}

// The line is made where standard output keeps it.
void JsonReport::WriteEntry(std::string_view directory, std::string_view long_directory, const Fields& found) {
  ++entries_;
  const Pieces pieces = MakePieces(directory, long_directory, found);
  char* at = out_.ReserveUtf8(pieces.Length() + 2);
  *at++ = '{';
  at = pieces.CopyTo(at);
  *at = '}';
  out_.EndLine();
}

void JsonReport::Change(std::string_view directory, const FindRecord& found, std::uint8_t after, Status status) {
  ++entries_;
  const Pieces pieces = MakePieces(directory, {}, FieldsOf(found));
  fields_.resize(pieces.Length());
  pieces.CopyTo(fields_.data());
  JsonObject& o = line_;
  o.Clear();
  o.AddFields(fields_);
  o.Add("before", std::int64_t{found.attr});
  o.Add("after", std::int64_t{status.ok() ? after : found.attr});
  if (status.ok()) {
    changed_ += after != found.attr ? 1 : 0;
  } else {
    ++failed_;
    o.Add("status", std::int64_t{status.code()});
    o.Add("error", StatusReason(status));
  }
  WriteLine(o);
}

void JsonReport::Summary(Status ends_with) { WriteLine(SummaryObject(ends_with)); }

JsonObject JsonReport::SummaryObject(Status ends_with) const {
  JsonObject counts;
  counts.Add("entries", entries_).Add("changed", changed_).Add("failed", failed_);
  counts.Add("status", std::int64_t{ends_with.code()});
  if (ends_with.ok()) {
    counts.AddNull("error");
  } else {
    counts.Add("error", StatusReason(ends_with));
  }
  JsonObject line;
  line.Add("summary", counts);
  return line;
}

}  // namespace morval
