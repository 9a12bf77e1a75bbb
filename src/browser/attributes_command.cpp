// F3: one new attribute byte, built from four yes/no answers, for every match of a typed
// name or wildcard.
#include <array>
#include <string>
#include <string_view>

#include "attributes/change_matches.h"
#include "attributes/status_messages.h"
#include "browser/answers.h"
#include "browser/colours.h"
#include "browser/commands.h"
#include "program/program.h"
#include "platform/console/console.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/failure_report.h"

namespace morval {
namespace {

constexpr std::string_view kNameQuestion = "Enter the Filename  : ";
constexpr std::string_view kAnswerHint = "Answer the following with Y or N";
constexpr std::string_view kTryAgain = "Try again ? ";

struct AttrQuestion {
  std::string_view text;
  std::uint8_t bit;
};

// The label and directory bits are never chosen: they are an entry's kind.
constexpr std::array<AttrQuestion, 4> kQuestions = {{
    {"Read Only ?   : ", AttrReadOnly},
    {"Hidden    ?   : ", AttrHidden},
    {"System    ?   : ", AttrSystem},
    {"Archive   ?   : ", AttrArchive},
}};

// The window's third row, so the questions scroll up above it as they are answered.
void AskFilePattern(Program& program) {
  Console& console = *program.console;
  UseColours(program, ColourRole::AttrPrompt);
  console.ClearWindow();
  console.PlaceCursor(1, 2);
  console.EndLine();
  console.Write(kNameQuestion);
  // Used as typed: no check, no case change; an empty answer is searched as it is.
  program.state.FilePattern = console.ReadTextLine(program.PatternRoom());
}

char ReadAnswerKey(Program& program) {
  program.state.LastKey = UpcaseKey(static_cast<char>(program.console->ReadKeyCode()));
  return program.state.LastKey;
}

void AskChosenAttr(Program& program) {
  Console& console = *program.console;
  auto& s = program.state;
  s.ChosenAttr = 0;
  console.WriteLine(kAnswerHint);
  for (const AttrQuestion& question : kQuestions) {
    console.Write(question.text);
    const char answer = ReadAnswerKey(program);  // not echoed by the read: written here
    console.WriteChar(answer);
    console.EndLine();
    if (answer == 'Y') s.ChosenAttr = static_cast<std::uint8_t>(s.ChosenAttr | question.bit);
  }
}

bool WantsAnotherTry(Program& program) {
  program.console->Write(StatusMessage(program.dos.FindStatus));
  program.console->Write(kTryAgain);
  return ReadAnswerKey(program) == 'Y';
}

// Walks the matches of the search that has just found its first one. Answers the status
// that ended the walk: 18 after the last match, else the failure.
DosStatusCode ChangeMatches(Program& program) {
  auto& s = program.state;
  Dos& dos = program.dos;
  // Each change goes to the match where the search found it: its name is never taken
  // as a path again.
  ChangeEachMatch(dos, s.Found, SplitDirectoryAndName(s.FilePattern).first, [&](const std::string& target) {
    s.AttrFile = target;
    dos.ChangeFoundAttr(s.Found, s.ChosenAttr);
  });
  return dos.FindStatus;
}

void ShowChangeFailure(Program& program, DosStatusCode status) {
  program.console->Write(ChangeFailureText(status));
  program.state.LastKey = static_cast<char>(program.console->ReadKeyCode());
  program.state.LastKey = kUnusedKey;  // any key only goes on
}

void SearchAndChange(Program& program) {
  auto& s = program.state;
  for (;;) {
    AskFilePattern(program);
    AskChosenAttr(program);
    program.dos.FindFirstEntry(s.FilePattern, AttrAnyEntry, s.Found);
    if (program.dos.FindStatus == 0) break;
    if (!WantsAnotherTry(program)) return;
  }
  const DosStatusCode ended = ChangeMatches(program);
  // The changes made durable, and the image that this change took alone shared again.
  // Changes that did not reach the disk are a failure as much as one refused: named on
  // standard error, and shown unless a change failed first.
  const Status flushed = program.dos.FlushAll();
  if (!flushed.ok()) ReportFailure("cannot write the changes to disk", flushed);
  if (ended != static_cast<DosStatusCode>(DosError::kNoMoreFiles)) {
    ShowChangeFailure(program, ended);
  } else if (!flushed.ok()) {
    ShowChangeFailure(program, flushed.code());
  }
}

}  // namespace

void ChangeAttributesCommand(Program& program) {
  SearchAndChange(program);
  program.console->SetFullScreenWindow();
}

}  // namespace morval
