#include "frame/host_options.h"

#include <charconv>
#include <string_view>

#include "platform/dos/cp437.h"
#include "platform/dos/dos_names.h"

namespace morval {
namespace {

// GPT entries are numbered up to the table's count; no table holds more.
constexpr int kLastPartition = 65536;

// "X:=REST" into the letter and REST.
std::optional<std::pair<char, std::string>> SplitLetterAssignment(std::string_view text) {
  if (text.size() < 3 || text[1] != ':' || text[2] != '=') return std::nullopt;
  const char letter = UpcaseDosChar(text[0]);
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  return std::make_pair(letter, std::string(text.substr(3)));
}

// Options that take a value, given as "--name VALUE" or "--name=VALUE".
bool TakeValue(const std::vector<std::string>& args, std::size_t& i, std::string_view name, std::string& value) {
  const std::string_view arg = args[i];
  if (arg == name) {
    if (i + 1 >= args.size()) return false;
    value = args[++i];
    return true;
  }
  if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
    value = std::string(arg.substr(name.size() + 1));
    return true;
  }
  return false;
}

DriveMount* FindDrive(HostOptions& o, char letter) {
  for (auto& d : o.drives) {
    if (d.letter == letter) return &d;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> SplitCommandTail(const std::vector<std::string>& words) {
  std::vector<std::string> params;
  std::string current;
  auto flush = [&] {
    if (!current.empty()) params.push_back(cp437::FromUtf8(current));
    current.clear();
  };
  for (const auto& w : words) {
    for (char c : w) {
      if (static_cast<unsigned char>(c) <= 32) {
        flush();
      } else {
        current.push_back(c);
      }
    }
    flush();
  }
  return params;
}

ParseOutcome ParseHostOptions(const std::vector<std::string>& args) {
  HostOptions o;
  std::size_t i = 0;
  std::vector<std::pair<char, int>> partitions;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.rfind("--", 0) != 0) break;
    std::string value;
    if (arg == "--help") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--drive" || arg.rfind("--drive=", 0) == 0) {
      if (!TakeValue(args, i, "--drive", value)) return {std::nullopt, "--drive needs a value: --drive X:=PATH"};
      const auto split = SplitLetterAssignment(value);
      if (!split) return {std::nullopt, "bad drive '" + value + "': expected X:=PATH, X a letter A-Z"};
      if (FindDrive(o, split->first)) return {std::nullopt, std::string("drive ") + split->first + ": is given twice"};
      o.drives.push_back({split->first, split->second, 0});
    } else if (arg == "--partitions" || arg.rfind("--partitions=", 0) == 0) {
      if (!TakeValue(args, i, "--partitions", value)) return {std::nullopt, "--partitions needs a value: --partitions PATH"};
      o.list_partitions = value;
    } else if (arg == "--partition" || arg.rfind("--partition=", 0) == 0) {
      if (!TakeValue(args, i, "--partition", value)) return {std::nullopt, "--partition needs a value: --partition X:=N"};
      const auto split = SplitLetterAssignment(value);
      int n = 0;
      const auto& digits = split ? split->second : value;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      if (!split || ec != std::errc() || end != digits.data() + digits.size() || n < 1 || n > kLastPartition) {
        return {std::nullopt, "bad partition '" + value + "': expected X:=N, N a partition number from 1"};
      }
      partitions.emplace_back(split->first, n);
    } else {
      return {std::nullopt, "unknown option '" + arg + "' (try --help)"};
    }
  }
  for (const auto& [letter, n] : partitions) {
    DriveMount* d = FindDrive(o, letter);
    if (!d || d->path.empty()) return {std::nullopt, std::string("--partition names drive ") + letter + ": which no --drive mounts an image on"};
    d->partition = n;
  }
  o.params = SplitCommandTail(std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(i), args.end()));
  return {std::move(o), {}};
}

std::string UsageText() {
  // Fits an 80x24 terminal.
  return R"(Usage: morval [HOST OPTIONS] [PARAMETERS]
DOS directory and attribute utility for FAT disk images and host folders.

Parameters:
  (none), /m, /M     the full-screen browser (F1-F8); /m or /M: monochrome
  PATTERN            list the matching entries with their attribute texts
  PATTERN SWITCHES   change attributes: +R -R +H -H +S -S +A -A, as one word
  PATTERN /F         find the matching files on the whole drive
Host options (first; "--" ends them):
  --drive X:=PATH    mount drive X: a FAT image or block device, or a folder;
                     X:= alone is a drive with no disk in it; repeatable
  --partition X:=N   drive X is partition N (MBR 1-4, logical 5+, GPT entry N)
  --partitions PATH  list the partition table of an image or device, and exit
  --help, --version  show this help, or the version
C: is the host file system (/) unless --drive names it. The first --drive
is current, at its root; without --drive, C: is, in the working directory.

Examples:
  morval --drive A:=boot.img '*.*'
  morval --drive A:=boot.img IO.SYS +R+H+S
  morval --drive A:=disk.img '*.EXE' /F
  morval --drive A:=boot.img --drive B:=$HOME/share
See morval(1) for more.
)";
}

}  // namespace morval
