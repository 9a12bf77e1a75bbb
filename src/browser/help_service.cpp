/*
 * Runs the help screens as a loop of menu, page and wait. HelpService reads both values of a
 * function key, shows the matching page and draws the menu again, until F4 leads through the
 * distribution terms back to the caller. The pages set no window or colours of their own: they use
 * those DrawHelpMenu left in force, so the menu has to be drawn before a page.
 */
#include "browser/help_service.h"

#include <string_view>

#include "browser/command_bar.h"
#include "browser/commands.h"
#include "program/program.h"
#include "platform/console/console.h"

namespace morval {
namespace {

constexpr std::string_view kMenuLines[] = {
    "   MORVAL HELP & PROGRAM SERVICE",
    "",
    "Press the Function Key you need help with",
    " PRESS F4...to Exit Help section ",
};

// A function key arrives in two reads, this 0 and then its scan code: F4 gives 0, then 62.
constexpr int kExtendedKey = 0;
constexpr int kExitHelpScan = 62;  // F4

void WriteLines(Console& console, std::span<const std::string_view> lines) {
  for (std::string_view line : lines) {
    console.Write(line);
    console.EndLine();
  }
}

void WriteBodyAndWait(Program& program, std::span<const std::string_view> body) {
  WriteLines(*program.console, body);
  program.console->Write(kHelpClosingPrompt);
  program.console->EndLine();
  WaitForAnyKey(program);
}

}  // namespace

void DrawHelpMenu(Program& program) {
  Console& console = *program.console;
  console.ClearWindow();
  DrawCommandBar(program);
  // DrawCommandBar leaves the bar's window in force, so the help window is set after it; otherwise
  // the clear and the menu would land on the bar.
  console.SetWindow(1, kHelpWindowTop, kScreenColumns, kHelpWindowBottom);
  console.SetBackground(0);
  console.SetForeground(15);
  console.ClearWindow();
  WriteLines(console, kMenuLines);
}

void ShowHelpPage(Program& program, const HelpPage& page) {
  Console& console = *program.console;
  console.ClearWindow();
  console.Write(page.title);
  console.EndLine();
  console.Write(page.underline);
  console.EndLine();
  WriteBodyAndWait(program, page.body);
}

void DistributionTermsPage(Program& program) {
  program.console->ClearWindow();
  WriteBodyAndWait(program, DistributionTerms());
}

void WaitForAnyKey(Program& program) {
  Console& console = *program.console;
  if (console.ReadKeyCode() == kExtendedKey) console.ReadKeyCode();
  program.state.LastKey = kUnusedKey;
}

// Ordinary keys are passed over without a redraw; every extended key but F4 redraws the
// menu, after its page if it has one. Help is left only through the distribution terms.
void HelpService(Program& program) {
  Console& console = *program.console;
  DrawHelpMenu(program);
  for (;;) {
    if (console.ReadKeyCode() != kExtendedKey) continue;
    const int scan = console.ReadKeyCode();
    if (scan == kExitHelpScan) {
      DistributionTermsPage(program);
      return;
    }
    // A null page, for a key such as F9, leaves only the redraw.
    if (const HelpPage* page = HelpPageForKey(scan)) ShowHelpPage(program, *page);
    DrawHelpMenu(program);
  }
}

}  // namespace morval
