#pragma once
// The user.DOSATTRIB extended attribute in which Samba, Wine and DOSBox keep the DOS
// attributes of a file on a Linux file system. Two forms exist:
//
// - text: "0x" and the attribute word in hex ("0x21"), with or without a closing NUL;
//   Wine and DOSBox write it, old Samba too.
// - binary (Samba's NDR record xattr_DOSATTRIB), little-endian:
//     a NUL-terminated hex text (empty from version 4 on), padded to 2;
//     uint16 version; padded to 4; uint16 version again (the union's switch); padded to 4;
//     then the version's record:
//       1:     uint32 attrib, ...
//       2:     uint32 flags, uint32 attrib, ...
//       3,4,5: uint32 valid_flags, uint32 attrib, ...  (attrib counts when valid_flags & 1)
//   A text followed by nothing else is the text form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morval::host::dosattrib {

inline constexpr char kXattrName[] = "user.DOSATTRIB";

// The attribute word the value holds, in either form; nullopt for a value that is neither.
std::optional<std::uint32_t> Parse(std::string_view value);

// The text form of an attribute word: "0x21", no NUL.
std::string FormatText(std::uint32_t attributes);

}  // namespace morval::host::dosattrib
