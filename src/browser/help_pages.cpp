/*
 * Holds the wording of the built-in help as compile-time data and hands out read-only views of it.
 * The bodies are arrays of lines already broken to width, and one table ties a command's body to
 * its heading, underline and function key. A caller either walks the whole table or asks for the
 * page of one key; the distribution terms stand outside the table and are fetched on their own.
 */
#include "browser/help_pages.h"

#include <algorithm>
#include <array>

namespace morval {
namespace {

using namespace std::string_view_literals;

// The number of lines is deduced, so a line can be added without touching a count. Deduction needs
// one common element type, which is why even the empty lines carry sv: a plain literal among them
// would stop the build. The line on empty answers matches ChangeDirectoryCommand, which takes one
// as .. and goes to the root if that fails.
constexpr std::array kChangeDirectoryBody{
    "This command lets you look into the other subdirectories of the disk and see"sv,
    "what they hold. Subdirectories keep the files that belong together in one"sv,
    "place, so that each listing shows one group of files, not the whole disk."sv,
    ""sv,
    "If the directory you type cannot be found, MORVAL asks whether to try again:"sv,
    "Y asks once more; any other key leaves you in the directory you were in."sv,
    ""sv,
    "The command lists the directories you can choose from, and in a subdirectory"sv,
    "the entries . and .. as well. Changing to . keeps you where you are; changing"sv,
    "to .. takes you one level up, to the parent directory. A drive letter and a"sv,
    "colon before the name (A:GAMES) makes that drive the current one as well."sv,
    ""sv,
    "An empty answer moves up to the parent directory; in a root you stay put."sv,
    ""sv,
};

// ChangeDiskCommand has to keep to this text: it changes to the root of the typed letter, and on
// failure waits for a key and returns to the directory it saved beforehand.
constexpr std::array kSelectDiskBody{
    "This command changes to any drive: the disk images and host folders named"sv,
    "with --drive when MORVAL was started, and C:, the host file system. Type the"sv,
    "drive letter and MORVAL goes to the root directory of that drive. A letter"sv,
    "that names no drive, or a drive with no disk in it, gives an error message;"sv,
    "after a key you are back on the last good drive and directory."sv,
    ""sv,
};

// The four attributes stand in the order of the F3 questions. The word "plain" matters:
// ChangeEachMatch skips an entry whose byte is exactly the directory bit, so a hidden folder, 16 +
// 2 = 18, is changed like a file.
constexpr std::array kChangeAttributesBody{
    "This command changes the attributes of the files that match a name or"sv,
    "wildcard; plain folders and the volume label are left alone. Answer Y or N:"sv,
    ""sv,
    "Read-only- protects a file from being erased or overwritten."sv,
    ""sv,
    "Hidden   - keeps a file out of the directory listing of the system and out"sv,
    "           of the programs that search directories the same way."sv,
    ""sv,
    "System   - hides a file as well; some backup programs use it as a mark for"sv,
    "           the files that belong to the operating system."sv,
    ""sv,
    "Archive  - is set whenever a file changes, and so shows whether the file"sv,
    "           needs a backup."sv,
    " Wildcards are allowed, in command-line mode (morval '*.TXT' +R-H) and here."sv,
    "             USE WITH CARE, AND NEVER HIDE COMMAND.COM ON A BOOT DISK!"sv,
};

// F1 and F2 set Wildcard back to *.* whether or not their change of directory succeeds; the last
// paragraph depends on that.
constexpr std::array kWildcardBody{
    "Wildcards are search patterns that choose which files of a directory are"sv,
    "shown in the listing."sv,
    ""sv,
    "The wildcard characters are ? and *: ? stands for any one character and *"sv,
    "for the rest of the name or extension. *.TXT shows all files with the"sv,
    "extension TXT, and A*.* all files whose names start with the letter A."sv,
    ""sv,
    "The default is *.*, all files. A wildcard you set stays in force until you"sv,
    "change it back (an empty answer gives *.* again), or until you choose"sv,
    "another disk with F2 or another directory with F1."sv,
    ""sv,
};

// Follows the order of the rows in DiskInfoReport, so a change to those rows may need one here.
constexpr std::array kDiskInformationBody{
    "This command reports on the disk drive in use: its directory, its size and"sv,
    "free space (a drive of more than 2 GB shows as 2 GB), sectors and clusters,"sv,
    "the memory and the DOS version. Some of it is technical but worth knowing."sv,
    ""sv,
};

// The count of seven is written out and must follow kHelpPages when a page is added or dropped.
constexpr std::array kHelpBody{
    "Each of the seven programmed function keys shows brief help on its command:"sv,
    "press the key of the command you want to know more about."sv,
    "F4 leaves help and returns to the main program. Further help is in the"sv,
    "manual page that comes with MORVAL (man morval) and in morval --help: on"sv,
    "command-line use for changing many files at once, on redirecting the output"sv,
    "to a file or a pipe, on --drive for disk images and folders, and on /m for"sv,
    "monochrome operation on a terminal without colours."sv,
    ""sv,
};

constexpr std::array kFileFindBody{
    "This command searches the whole drive for matching files. Enter a file name"sv,
    "or wildcard, with a drive letter and a colon before it (A:*.TXT) to search"sv,
    "another drive; all directories of the drive are searched, from its root."sv,
    "For every match its size, date and time are shown. Command-line mode offers"sv,
    "the same search with the /F switch, as in: morval '*.TXT' /F"sv,
    ""sv,
};

constexpr std::array kDistributionTermsBody{
    "MORVAL is free software under the MIT licence: anyone may use, copy, change,"sv,
    "merge, publish, distribute, sublicense and sell copies of it, free of charge,"sv,
    "provided that the notice \"Copyright (c) 2026 The MORVAL developers\" and the"sv,
    "permission notice are kept in all copies or substantial portions of it. The"sv,
    "whole terms are in the file LICENSE and, once installed, in the file"sv,
    "/usr/share/doc/morval/copyright. MORVAL comes WITHOUT ANY WARRANTY, not even"sv,
    "the implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE."sv,
    ""sv,
    "MORVAL changes attribute bytes on the disks you give it. Try it on a copy of"sv,
    "a disk image first, and keep backups of the data that matters to you."sv,
    ""sv,
    "The source lives in the repository below. Questions, reports of faults and"sv,
    "ideas for new features are always welcome there or at the address below."sv,
    ""sv,
    "                                The MORVAL developers"sv,
    "                                morval@users.noreply.github.com"sv,
    "                                https://github.com/morval/morval"sv,
};

// The first value is the key's scan code, from 59 for F1 to 66 for F8. F4, 62, has no page because
// it leaves help, so an index cannot be had by subtracting 59: F5 is 63 but stands at index 3.
constexpr std::array kHelpPages{
    HelpPage{59, "F1: CHANGE DIRECTORY", "--------------------", kChangeDirectoryBody},
    HelpPage{60, "F2: SELECT DISK", "---------------", kSelectDiskBody},
    HelpPage{61, "F3: CHANGE FILE ATTRIBUTES", "--------------------------", kChangeAttributesBody},
    HelpPage{63, "F5: WILDCARD SELECTION", "----------------------", kWildcardBody},
    HelpPage{64, "F6: DISK INFORMATION", "--------------------", kDiskInformationBody},
    HelpPage{65, "F7: Help and Program Information", "--------------------------------", kHelpBody},
    HelpPage{66, "F8: File Find", "--------------------", kFileFindBody},
};

}  // namespace

std::span<const HelpPage> HelpPages() { return kHelpPages; }

// Compares the codes entry by entry: 63 gives the F5 page, while 62 matches nothing and gives
// nullptr, which the caller must test for. The pointer leads into the constant table and stays
// valid for the whole run.
const HelpPage* HelpPageForKey(int scan_code) {
  const auto found = std::ranges::find(kHelpPages, scan_code, &HelpPage::scan_code);
  return found == kHelpPages.end() ? nullptr : &*found;
}

std::span<const std::string_view> DistributionTerms() { return kDistributionTermsBody; }

}  // namespace morval
