#pragma once
// The colour roles of the interactive screens. Each role has one pair of values for the
// colour scheme and one for the monochrome scheme; MonoMode picks the pair at the moment
// the role is selected.
namespace morval {

struct Program;

enum class ColourRole {
  Normal,      // listing names and attribute texts
  KeyLabel,    // "F1:" to "F8:" and the listing's column headings
  Bar,         // command bar texts
  Title,       // title line
  Header,      // first line of the listing header
  DirPrompt,   // F1 question
  DiskPrompt,  // F2 question
  AttrPrompt,  // F3 questions
  PagePrompt,  // "Press Any Key to Continue": foreground only, blinking
  Totals,      // count and free space: foreground only
};

// SetForeground, then SetBackground unless the role sets the foreground only.
void UseColours(Program& program, ColourRole role);

}  // namespace morval
