/*
 * Separates the host options from the program's own words and writes the help text. The kOptions
 * table serves both: TakeOption finds a row by name and calls its function, and UsageText prints
 * the rows' help. Errors travel as texts, with an empty one meaning success, and the first error
 * ends the parsing. Partition numbers wait in ParseState until every argument has been read, so
 * --partition may stand before the --drive it refers to.
 */
#include "frame/host_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "platform/dos/cp437.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/status_texts.h"

namespace morval {
namespace {

// GPT entries are numbered up to the table's count; no table holds more.
constexpr int kLastPartition = 65536;

constexpr std::string_view kEndOfOptions = "--";

struct ParseState {
  HostOptions options;
  std::vector<std::pair<char, int>> partitions;
};

// One host option: its name, the value it takes ("" for none), its lines in --help, and
// what it does; `apply` answers an error text, empty when the value is good.
struct OptionRow {
  std::string_view name;
  std::string_view value;
  std::string_view help;  // continuation lines begin with "\n"
  std::string (*apply)(ParseState& state, const std::string& value);
};

// "X:=REST" into the letter and REST.
std::optional<std::pair<char, std::string>> SplitLetterAssignment(std::string_view text) {
  // Three characters are enough: "X:=" gives the letter and an empty rest, which is a drive with
  // no disk in it. "c:=disk.img" gives 'C' and "disk.img".
  if (text.size() < 3 || text[1] != ':' || text[2] != '=') return std::nullopt;
  const char letter = UpcaseDosChar(text[0]);
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  return std::make_pair(letter, std::string(text.substr(3)));
}

// The pointer goes into the `drives` vector and is good only until another drive is added.
DriveMount* FindDrive(HostOptions& o, char letter) {
  for (auto& d : o.drives) {
    if (d.letter == letter) return &d;
  }
  return nullptr;
}

std::string ApplyHelp(ParseState& state, const std::string&) {
  state.options.help = true;
  return {};
}

std::string ApplyVersion(ParseState& state, const std::string&) {
  state.options.version = true;
  return {};
}

std::string ApplyDrive(ParseState& state, const std::string& value) {
  const auto split = SplitLetterAssignment(value);
  if (!split) return "bad drive '" + value + "': expected X:=PATH, X a letter A-Z";
  // The letter is already a capital here, so "a:=ONE" and "A:=TWO" clash. This keeps one entry per
  // letter, which FindDrive relies on by stopping at the first.
  if (FindDrive(state.options, split->first)) return std::string("drive ") + split->first + ": is given twice";
  state.options.drives.push_back({split->first, split->second, 0});
  return {};
}

std::string ApplyPartition(ParseState& state, const std::string& value) {
  const auto split = SplitLetterAssignment(value);
  int n = 0;
  const auto& digits = split ? split->second : value;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // from_chars stops at the first character that is not a digit, so `end` must be checked too:
  // "C:=2x" reads as 2 but ends before the "x". A number too large for an int shows in `ec`.
  // Without a split the digits came from the whole value, and the first test refuses them.
  if (!split || ec != std::errc() || end != digits.data() + digits.size() || n < 1 || n > kLastPartition) {
    return "bad partition '" + value + "': expected X:=N, N a partition number from 1";
  }
  state.partitions.emplace_back(split->first, n);
  return {};
}

std::string ApplyListPartitions(ParseState& state, const std::string& value) {
  state.options.list_partitions = value;
  return {};
}

std::string ApplyLongNames(ParseState& state, const std::string&) {
  state.options.long_names = true;
  return {};
}

std::string ApplyInfo(ParseState& state, const std::string&) {
  state.options.info = true;
  return {};
}

std::string ApplyJson(ParseState& state, const std::string&) {
  state.options.json = true;
  return {};
}

std::string ApplyAll(ParseState& state, const std::string&) {
  state.options.all = true;
  return {};
}

constexpr std::array<OptionRow, 9> kOptions = {{
    {"--drive", "X:=PATH",
     "mount drive X: a FAT image or block device, or a folder;\n"
     "X:= alone is a drive with no disk in it; repeatable",
     ApplyDrive},
    {"--partition", "X:=N", "drive X is partition N (MBR 1-4, logical 5+, GPT entry N)", ApplyPartition},
    {"--partitions", "PATH", "list the partition table of an image or device, and exit", ApplyListPartitions},
    {"--json", "", "command-line mode writes JSON Lines with long names", ApplyJson},
    {"--all", "", "the find (/F, F8) enters every directory, hidden ones too", ApplyAll},
    {"--long-names", "", "patterns and paths take long names, and reports show them", ApplyLongNames},
    {"--info", "", "show each mounted drive's true figures, and exit", ApplyInfo},
    // A row without words of its own is named on the line of the row before.
    {"--help", "", "show this help, or the version, and exit", ApplyHelp},
    {"--version", "", "", ApplyVersion},
}};

// Names must match exactly, in lower case and in full; the answer points into the constant table
// and stays good.
const OptionRow* FindOption(std::string_view name) {
  for (const auto& row : kOptions) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// More than two characters, so the lone "--" is not an option; words with a single dash are left
// to the program.
bool IsOptionWord(std::string_view word) { return word.size() > 2 && word.substr(0, 2) == kEndOfOptions; }

// Takes the option at args[i] ("--name", "--name VALUE" or "--name=VALUE"); answers an
// error text, empty when it was good.
std::string TakeOption(const std::vector<std::string>& args, std::size_t& i, ParseState& state) {
  const std::string_view word = args[i];
  const std::size_t equals = word.find('=');
  // Only the first equals sign separates, so "--drive=C:=a.img" gives "--drive" and "C:=a.img".
  // Without one, `equals` is npos and the name is the whole word.
  const std::string_view name = word.substr(0, equals);
  const OptionRow* row = FindOption(name);
  if (!row) return "unknown option '" + std::string(word) + "' (try --help)";
  if (row->value.empty()) {
    // Even an empty value is refused here, as in "--json=".
    if (equals != std::string_view::npos) return std::string(name) + " takes no value";
    return row->apply(state, {});
  }
  if (equals != std::string_view::npos) return row->apply(state, std::string(word.substr(equals + 1)));
  if (i + 1 >= args.size()) return std::string(name) + " needs a value: " + std::string(name) + " " + std::string(row->value);
  // Advancing the caller's index keeps its loop from seeing the value again as a word. The next
  // argument is taken whatever it looks like, "--" included.
  return row->apply(state, args[++i]);
}

// Must run after the last option is taken, when all drives are known. If a letter is given two
// partitions, the later one stays.
std::string ApplyPartitions(ParseState& state) {
  for (const auto& [letter, n] : state.partitions) {
    DriveMount* d = FindDrive(state.options, letter);
    if (!d || d->path.empty()) return std::string("--partition names drive ") + letter + ": which no --drive mounts an image on";
    d->partition = n;
  }
  return {};
}

// "  --drive X:=PATH    mount drive X: ..." with the continuation lines under the text;
// `also` a row named on the same line.
void AppendOptionHelp(std::string& text, const OptionRow& row, const OptionRow* also) {
  constexpr std::size_t kTextColumn = 21;
  std::string head = "  " + std::string(row.name);
  if (!row.value.empty()) head += " " + std::string(row.value);
  if (also != nullptr) head += ", " + std::string(also->name);
  // "  --drive X:=PATH" has 17 characters and is padded to 21; a head that reaches the column or
  // passes it still gets one blank.
  head.resize(std::max(kTextColumn, head.size() + 1), ' ');
  text += head;
  for (char c : row.help) {
    text += c;
    if (c == '\n') text.append(kTextColumn, ' ');
  }
  text += '\n';
}

constexpr char kUnbreakable = '\x1f';  // a blank where no line may break

// Words wrapped at blanks to the width of a terminal.
std::string Wrapped(std::string_view paragraph) {
  constexpr std::size_t kWidth = 79;
  std::string text;
  std::size_t line_start = 0;
  while (!paragraph.empty()) {
    const std::size_t blank = paragraph.find(' ');
    const std::string_view word = paragraph.substr(0, blank);
    paragraph.remove_prefix(blank == std::string_view::npos ? paragraph.size() : blank + 1);
    // The blank counts towards the width: after 75 characters a word of 3 makes 79 and fits, while
    // one of 4 goes to a new line. A word wider than the line is not split.
    if (text.size() > line_start) text += text.size() - line_start + 1 + word.size() > kWidth ? '\n' : ' ';
    if (text.back() == '\n') line_start = text.size();
    text += word;
  }
  // Done only after the wrapping, or the blanks put back here would be places to break.
  std::replace(text.begin(), text.end(), kUnbreakable, ' ');
  return text + "\n";
}

// The codes a run ends with; the statuses and their words come from the status table.
std::string ExitStatusHelp() {
  std::string text = "Exit status: 0 done, also when nothing matches; 2 usage error; 255 Ctrl-C; else the DOS status of the first failure:";
  const char* separator = " ";
  for (const StatusTexts& t : StatusTextTable()) {
    if (t.reason.empty()) continue;
    std::string item = std::to_string(t.status) + " " + std::string(t.reason);
    // Keeps a status number on the same line as its words.
    std::replace(item.begin(), item.end(), ' ', kUnbreakable);
    text += separator + item;
    separator = ", ";
  }
  return Wrapped(text + ".");
}

}  // namespace

std::vector<std::string> WordsAsParameters(const std::vector<std::string>& words) {
  std::vector<std::string> params;
  for (const std::string& word : words) {
    // The word is converted whole, so blanks inside it stay; an empty word gives no parameter.
    if (!word.empty()) params.push_back(cp437::FromUtf8(word));
  }
  return params;
}

std::vector<std::string> SplitCommandTail(const std::vector<std::string>& words) {
  std::vector<std::string> params;
  std::string current;
  // Ends the parameter being gathered; runs of blanks leave nothing gathered and so add none.
  auto flush = [&] {
    if (!current.empty()) params.push_back(cp437::FromUtf8(current));
    current.clear();
  };
  for (const auto& w : words) {
    for (char c : w) {
      // Without the cast, the bytes of a UTF-8 letter would be negative where char is signed and
      // would count as blanks. The conversion waits until a parameter is complete, so it sees
      // whole characters. One word "*.* +R" gives "*.*" and "+R".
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
  ParseState state;
  std::vector<std::string> words;  // the program's own, in their order
  std::size_t i = 0;
  // `i` is declared outside the loop because its final value tells whether, and where, a lone "--"
  // stopped it.
  for (; i < args.size() && args[i] != kEndOfOptions; ++i) {
    if (!IsOptionWord(args[i])) {
      words.push_back(args[i]);
      continue;
    }
    if (std::string error = TakeOption(args, i, state); !error.empty()) return {std::nullopt, std::move(error)};
  }
  // Everything after the "--" is taken as it stands, even a word such as "--json", and follows the
  // words gathered before it.
  if (i < args.size()) words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
  if (std::string error = ApplyPartitions(state); !error.empty()) return {std::nullopt, std::move(error)};
  // With long names a word is one parameter, blanks and all ("Program Files\*.*"), as a
  // newer system's programs take their arguments; else the words are DOS's command tail.
  state.options.params = state.options.long_names ? WordsAsParameters(words) : SplitCommandTail(words);
  return {std::move(state.options), {}};
}

std::string UsageText() {
  // Fits an 80x24 terminal.
  std::string text = R"(Usage: morval [HOST OPTIONS] [PARAMETERS]
DOS directory and attribute utility for FAT disk images and host folders.
Parameters:
  (none), /m, /M     the full-screen browser (F1-F8); /m or /M: monochrome
  PATTERN            list the matching entries with their attribute texts
  PATTERN SWITCHES   change attributes: +R -R +H -H +S -S +A -A, as one word
  PATTERN /F         find the matching files on the whole drive
Host options, anywhere (after a lone "--" every word is a parameter):
)";
  for (std::size_t i = 0; i < kOptions.size(); ++i) {
    if (kOptions[i].help.empty()) continue;
    // A row without help is printed only by the row directly before it, so of two such rows in
    // succession the second would not appear.
    const bool joined = i + 1 < kOptions.size() && kOptions[i + 1].help.empty();
    AppendOptionHelp(text, kOptions[i], joined ? &kOptions[i + 1] : nullptr);
  }
  text += R"(C: is / unless --drive names it; the first --drive is current, at its root;
without --drive C: is, in the working directory. More in morval(1).
)";
  return text + ExitStatusHelp();
}

}  // namespace morval
