#pragma once
// The JSON Lines report of command-line mode (--json): one object a line on standard
// output in place of the system's text, then a last object {"summary": ...}. The schema
// is docs/morval-json.schema.json.
//
//   {"drive":"A","path":"A:\\DOS\\COMMAND.COM","name":"COMMAND.COM","long_name":null,
//    "attr":32,"attributes":["archive"],"size":47845,"modified":"1994-06-15T12:00:00",
//    "long_path":"A:\\DOS\\COMMAND.COM","created":null,"accessed":"1994-06-15"}
//
// `size` is the true size (past 4 GB on a host folder, where DOS sees 4294967295);
// `created` and `accessed` are the stamps the file system keeps (TrueStampText); the
// volume label's entry carries "label" with the label as stored.
//
// A change of the modification run adds "before" and "after" (the byte on the disk
// after the call: the old one when it failed) and, when it failed, "status" and "error".
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/json_text.h"
#include "platform/console/stdout_output.h"
#include "platform/dos/dos_types.h"
#include "platform/dos/status.h"
#include "platform/dos/stored_entry.h"
#include "platform/dos/volume.h"

namespace morval {

class Dos;

// "1994-06-15T12:00:00", or nullopt for a stamp no DOS date holds (month 0, day 31 of
// April, minute 61 ...).
struct IsoStamp {
  char text[20] = "YYYY-MM-DDThh:mm:ss";
  std::string_view view() const { return {text, sizeof text - 1}; }
};
std::optional<IsoStamp> IsoLocalTime(std::uint16_t time, std::uint16_t date);
// The names of the bits set, lowest first: "read-only", "hidden", "system", "label",
// "directory", "archive".
std::vector<std::string_view> AttributeWords(std::uint8_t attr);
// "2024-03-01T12:30:05.25" (FAT's creation time, to its tens of ms), "2024-03-01" (a date
// alone), "2024-03-01T12:30:05.123456789+01:00" (a host file's, with the offset from UTC
// known there): ISO 8601, the local date and time as the file system keeps them.
std::string TrueStampText(const TrueStamp& stamp);
// "A:\Dos Files\util" in UTF-8 for "A:\DOS\UTIL": each directory by its long name where
// it has one; the text as it was (in UTF-8) where the volume cannot tell.
std::string LongDirectoryText(Dos& dos, std::string_view directory);

// The directory a search pattern names ("A:\DOS" for "A:\DOS\*.COM", the drive's
// current directory for "B:*.*"), "." and ".." folded.
std::string PatternDirectoryText(const Dos& dos, std::string_view pattern);

class JsonReport {
 public:
  // A run-time error stop ends the report with the summary of its status, in place of
  // the system's "Runtime error" line, while the report lives.
  // `long_directory_of` gives a directory's long path (LongDirectoryText).
  explicit JsonReport(StdoutOutput& out, std::function<std::string(std::string_view)> long_directory_of = {});
  ~JsonReport();
  JsonReport(const JsonReport&) = delete;
  JsonReport& operator=(const JsonReport&) = delete;

  // An entry a search found (listing, a find with a directory part) or the walk found.
  // `long_directory` the same directory in long names, when the caller knows it already.
  void Entry(std::string_view directory, const FindRecord& found, std::string_view long_directory = {});
  void Entry(std::string_view directory, const DirEntry& found, std::string_view long_directory = {});
  // The same with the entry's long name as its reader or walk gave it (LongNameOf).
  void Entry(std::string_view directory, const DirEntry& found, const std::optional<LongName>& long_name,
             std::string_view long_directory);
  // The same with the name shown apart (`found.name` left empty), as made of the stored one.
  void Entry(std::string_view directory, std::string_view name, const DirEntry& found,
             const std::optional<LongName>& long_name, std::string_view long_directory);
  // The same of a file whose size and creation and access stamps are made of its stored
  // entry (TreeWalk::HandStoredStamps); `found.truth` is not looked at.
  void Entry(std::string_view directory, std::string_view name, const DirEntry& found, StoredEntry stored,
             const std::optional<LongName>& long_name, std::string_view long_directory);
  // `status` 0 for a change made; a failed one is counted and carries its words.
  void Change(std::string_view directory, const FindRecord& found, std::uint8_t after, Status status);
  // {"summary":{"entries":N,"changed":N,"failed":N,"status":N,"error":WORDS or null}}
  void Summary(Status ends_with);
  // Sends the lines made so far to standard output; a write that fails stops the program.
  void Flush();

 private:
  // What an entry shows, of a search record or a directory entry alike.
  struct Fields {
    std::string_view name;  // code page 437
    const std::optional<LongName>& long_name;
    std::uint8_t attr;
    std::uint32_t size;
    std::uint16_t time, date;
    const EntryTruth& truth;
    const std::uint8_t* stored = nullptr;  // the stored entry the stamps are made of, in place of `truth`'s
  };
  static Fields FieldsOf(const FindRecord& found);
  static Fields FieldsOf(const DirEntry& found);
  static Fields FieldsOf(const DirEntry& found, const std::optional<LongName>& long_name);
  // The room the fields of one entry in `directory` ("A:\\" or "A:\\DOS", code page 437)
  // take at most; the directory's fields made again when it is not the one before.
  std::size_t RoomFor(std::string_view directory, std::string_view long_directory, const Fields& found);
  char* PutFields(char* at, const Fields& found);
  void SetDirectory(std::string_view directory, std::string_view long_directory);
  char* PutName(char* at, std::string_view name);
  char* PutNameEscaped(char* at, std::string_view name);
  char* PutLongName(char* at, std::string_view long_name);
  std::string_view MiddleText(std::uint8_t attr, const std::optional<LongName>& long_name);
  static void MakeMiddleText(std::size_t kind, std::uint8_t attr, std::string& text);
  std::string_view LabelText(std::string_view label);
  // The buffer of lines made, written in one piece when full.
  char* LineRoom(std::size_t length);
  void EndLine(const char* end);
  std::string_view TakeLines();
  void WriteEntry(std::string_view directory, std::string_view long_directory, const Fields& found);
  void WriteLine(const JsonObject& object);
  JsonObject SummaryObject(Status ends_with) const;

  StdoutOutput& out_;
  JsonObject line_;  // each changed entry's line is built here, in the room the lines before took
  // What is kept between lines: the directory's fields up to its entry's name and its
  // long path's up to its entry's long name, the middle texts for each kind of long name
  // (none, exact, mended) and attribute byte met.
  std::string directory_, directory_fields_, long_directory_fields_;
  std::size_t directory_room_ = 0;  // the room a line of the directory takes beside its entry's texts
  std::array<std::string, 3 * 256> middle_fields_;
  std::string directory_utf8_, name_utf8_, label_utf8_, label_field_, fields_;
  std::function<std::string(std::string_view)> long_directory_of_;
  std::string long_directory_utf8_;
  std::int64_t entries_ = 0, changed_ = 0, failed_ = 0;
  // The entries' lines, made in place and written a buffer-full at a time.
  static constexpr std::size_t kLinesRoom = 64 * 1024;
  std::vector<char> lines_;
  std::size_t lines_used_ = 0;
  int cleanup_id_ = 0;
};

}  // namespace morval
