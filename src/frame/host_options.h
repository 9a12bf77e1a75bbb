#pragma once
// The host command line: options for the host (drives, help, version), each a word
// beginning with "--", wherever they stand before a lone "--"; every other word, and every
// word after "--", belongs to the program's own command line.
#include <optional>
#include <string>
#include <vector>

namespace morval {

struct DriveMount {
  char letter = 'A';
  std::string path;   // empty: a drive with no disk in it
  int partition = 0;  // 0: the first FAT partition of a partitioned disk, or the whole image
};

struct HostOptions {
  std::vector<DriveMount> drives;
  bool help = false;
  bool version = false;
  bool json = false;  // command-line mode reports as JSON Lines
  bool all = false;   // the find enters every directory, not only those of attribute 16
  bool info = false;  // --info: the drives' figures, then exit
  bool long_names = false;  // --long-names: patterns, paths and reports in long names
  std::optional<std::string> list_partitions;  // --partitions PATH
  std::vector<std::string> params;  // the program's own parameters, in code page 437
};

struct ParseOutcome {
  std::optional<HostOptions> options;
  std::string error;  // one line for standard error when options is empty
};

ParseOutcome ParseHostOptions(const std::vector<std::string>& args);

// The program's parameters are the words of its command tail: the host's arguments
// joined by blanks and split again at every run of characters 0 to 32.
std::vector<std::string> SplitCommandTail(const std::vector<std::string>& words);
// The host's arguments as parameters one each, in code page 437 (--long-names).
std::vector<std::string> WordsAsParameters(const std::vector<std::string>& words);

std::string UsageText();

}  // namespace morval
