#pragma once
// The user.DOSATTRIB extended attribute in which Samba, Wine and DOSBox keep the DOS
// attributes of a file on a Linux file system. Two forms exist:
//
// - text: "0x" and the attribute word in hex ("0x21"), with or without a closing NUL;
//   Wine and DOSBox write it, old Samba too.
// - binary (Samba's NDR record xattr_DOSATTRIB), little-endian:
//     a NUL-terminated hex text (empty from version 4 on), padded to 2;
//     uint16 version; uint16 version again (the union's switch); padded to 4;
//     then the version's record:
//       1:     uint32 attrib, ...
//       2:     uint32 flags, uint32 attrib, ...
//       3,4,5: uint32 valid_flags, uint32 attrib, ...  (attrib counts when valid_flags & 1)
//     (3 goes on with ea_size, size, alloc_size, create_time, change_time; 4 with itime
//     and create_time; 5 with create_time.)
//   A text followed by nothing else is the text form.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morval::host::dosattrib {

inline constexpr char kXattrName[] = "user.DOSATTRIB";

// The attribute word the value holds, in either form; nullopt for a value that is neither.
// A binary record that cannot be read leaves the word of the text it begins with.
std::optional<std::uint32_t> Parse(std::string_view value);
// Whether every part of the value is understood: the text alone, or a record (with its
// text, if any) that Parse reads.
bool IsUnderstood(std::string_view value);
// Both at once, for a listing that reads every file's value, and whether the value is
// the text form alone, which a change rewrites from the word without reading it again.
struct Reading {
  std::optional<std::uint32_t> word;
  bool understood = false;
  bool text_alone = false;  // and understood: `word` is its text's
};
Reading Read(std::string_view value);

// The text form of an attribute word: "0x21", no NUL.
std::string FormatText(std::uint32_t attributes);

// The value with each attribute word it holds (the text's and the record's) replaced by
// what `update` makes of it, and everything else kept: the form, the version, the other
// fields of the record (creation time, ...). A record's valid flags then say that its
// attribute counts. nullopt for a value that is not understood.
std::optional<std::string> Rewrite(std::string_view value, const std::function<std::uint32_t(std::uint32_t)>& update);
// Rewrite of a value that Read found to be the text form alone, its word made `word`:
// the text form, with the closing NUL the value had.
std::string RewriteTextAlone(std::string_view value, std::uint32_t word);

}  // namespace morval::host::dosattrib
