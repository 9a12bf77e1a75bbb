#pragma once
// The 8.3 names a host folder or an exFAT volume shows for its long names, made the way
// Windows and Linux's vfat make short names. Pure rules: no file system is touched here.
//
// - A host name that is a valid 8.3 name shows as itself in capitals ("ReadMe.txt" is
//   README.TXT).
// - Every other name gets an alias: upper-cased; `[ ] ; , + =`, the characters DOS names
//   cannot hold and those without a code page 437 equivalent (or bytes that are not
//   UTF-8) become `_`; spaces and all dots but the last are dropped, leading dots
//   stripped; the base is cut to 6 characters and `~1`, `~2`, ... added (shorter bases
//   for longer tails, PROG~100); the extension is cut to 3 ("Program Files" PROGRA~1,
//   ".profile" PROFIL~1, "a.b.c" AB~1.C).
// - Within one directory the names are dealt with in byte order of the host names. Plain
//   names are claimed first, so an alias never takes the name of a real 8.3 file beside
//   it. Of case twins ("A.TXT", "a.txt") the first in byte order keeps the plain name,
//   which puts all-capital names first; the others get aliases ("A~1.TXT").
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morval {

// The 8.3 name (code page 437) a host name (UTF-8) shows as it is, when it is a valid one.
std::optional<std::string> PlainShortName(std::string_view host_name);

// Whether a host name is its own short name: a valid 8.3 name in capitals, ASCII only
// ("README.TXT", not "ReadMe.txt"). Such a name keeps itself in every directory: the
// names that would claim it too are its case twins, which all sort after it.
bool IsOwnShortName(std::string_view host_name);

// The short names of one directory's host names, given sorted in byte order; the answer
// is in the same order and holds no name twice.
std::vector<std::string> AssignShortNames(const std::vector<std::string>& sorted_host_names);
// The same, but a name that had an alias in `kept` (host name -> alias, from an earlier
// reading of the directory) keeps it while no plain 8.3 name claims it: a name coming or
// going beside it must not move the alias of a directory the program stands in.
std::vector<std::string> AssignShortNames(const std::vector<std::string>& sorted_host_names,
                                          const std::unordered_map<std::string, std::string>& kept);

// A name as the user typed it, ready to compare with short names: a-z as capitals.
std::string FoldForLookup(std::string_view dos_name);

}  // namespace morval
