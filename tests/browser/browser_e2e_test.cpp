// The browser as a user meets it: the real program on a real terminal (tmux), with a FAT
// image and a host folder as its drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/dos/cp437.h"
#include "platform/terminal/terminal_style.h"
#include "support/browser_rig.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/host_folder.h"
#include "support/tmux_session.h"

namespace morval::test {
namespace {

// Each test gets a fresh image and host folder and drives the program through the terminal: keys
// go in, captured rows come out. tmux_ is declared last so that it is destroyed first, and the
// session goes before the scratch directory and the folder do.
class BrowserOnATerminal : public testing::Test {
 protected:
  void SetUp() override {
    FatImageBuilder b(12);
    b.Label("MORVAL     ");
    // Root order is listing order: the label is on row 4, README.TXT on 5, NOTES.TXT on 6,
    // GAME.EXE on 7 and SUB on 8. The tests name these rows, so an entry added in the middle moves
    // them.
    b.File("README.TXT", {.size = 100});
    b.File("NOTES.TXT", {.attr = 0x21, .size = 200});
    b.File("GAME.EXE", {.size = 3000});
    b.Dir("SUB");
    b.File("SUB\\INNER.DOC");
    b.WriteTo(image());
    folder.File("letter.txt", "dear");
    folder.File("draft.txt", "hmm");
    folder.Dir("docs");
  }
  std::string image() const { return scratch.Path("a.img"); }
  void Start(std::vector<std::string> extra = {}, const TmuxOptions& options = {}) {
    std::vector<std::string> argv = {MORVAL_BINARY, "--drive", "A:=" + image(), "--drive", "B:=" + folder.path()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    tmux_ = std::make_unique<TmuxSession>(argv, options);
    ASSERT_TRUE(tmux().WaitForText("F8: Filefind")) << tmux().Capture();
  }
  TmuxSession& tmux() { return *tmux_; }
  // Screen rows count from 1, the vector from 0. The capture is taken at once, without waiting, so
  // call Expect first for text that a key has yet to bring.
  std::string Row(int row) { return tmux().CaptureRows().at(static_cast<std::size_t>(row - 1)); }
  // Waits for a text, failing the test with the screen when it does not come.
  void Expect(const std::string& text) { ASSERT_TRUE(tmux().WaitForText(text)) << "no " << text << ":\n" << tmux().Capture(); }
  void Exit() {
    tmux().SendKeys({"F4"});
    ASSERT_EQ(tmux().WaitForExit(), 0) << tmux().Capture();
  }
  // stty puts a minus before a setting that is off. The blank after -echo matters: without it
  // -echonl or -echoprt, off on an ordinary terminal, would match too.
  void ExpectSaneTerminal() {
    const std::string stty = tmux().TerminalSettings();
    EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-isig"), std::string::npos) << stty;
  }

  ScratchDir scratch;
  HostFolder folder;
  std::unique_ptr<TmuxSession> tmux_;
};

TEST_F(BrowserOnATerminal, ShowsTheMainScreen) {
  Start();
  EXPECT_EQ(Row(1).substr(0, 29), "Current Disk Directory ; A:\\ ");
  // Label and directory count as files here: one label, three files and SUB make 5.
  EXPECT_EQ(Row(1).substr(39, 10), "5 File(s) ");
  EXPECT_EQ(Row(2), "Filename         Attributes            Filename         Attributes");
  EXPECT_EQ(Row(4), "MORVAL         <Label>");
  EXPECT_EQ(Row(6), "NOTES.TXT      R/O & Attr");
  EXPECT_EQ(Row(8), "SUB            <Dir>");
  EXPECT_EQ(Row(23), "    F1: Change Directory  F2: Change disk  F3: Change Attribute F4: Exit");
  EXPECT_EQ(Row(25), " MORVAL 5.03 -- DOS directory & attribute utility -- (c) The MORVAL developers");
  const std::string colours = tmux().Capture(true);
  EXPECT_NE(colours.find("44m"), std::string::npos) << "the bar on blue";
}

TEST_F(BrowserOnATerminal, F4EndsWithZeroAndLeavesTheScreen) {
  Start();
  Exit();
  EXPECT_EQ(Row(1).substr(0, 28), "Current Disk Directory ; A:\\");
  // Only the bar lines move: this one goes from row 24 to 23 and the title from 25 to 24, while
  // row 1 stays.
  EXPECT_EQ(Row(23), "    F5: Wildcard Select   F6: Disk Info    F7: Help & Info      F8: Filefind");
  EXPECT_EQ(Row(24), " MORVAL 5.03 -- DOS directory & attribute utility -- (c) The MORVAL developers");
  ExpectSaneTerminal();
}

TEST_F(BrowserOnATerminal, CtrlCEndsWith255AndASaneTerminal) {
  Start();
  tmux().SendKeys({"C-c"});
  EXPECT_EQ(tmux().WaitForExit(), 255);
  // The caret lands in the last column after the title and the bar window scrolls.
  EXPECT_EQ(Row(23), std::string(" MORVAL 5.03 -- DOS directory & attribute utility -- (c) The MORVAL developers ^"));
  // The title is 78 characters; a blank and the caret fill columns 79 and 80, so the C wraps. Two
  // scrolls take the title from row 25 to 23.
  EXPECT_EQ(Row(24), "C");
  ExpectSaneTerminal();
}

TEST_F(BrowserOnATerminal, AResizeRedrawsTheScreen) {
  Start();
  tmux().Resize(70, 20);
  // Waiting for the notice makes sure the small size was handled; two resizes in a row could be
  // seen as one.
  Expect("at least 80 columns and 25 rows");
  tmux().Resize(80, 25);
  Expect("F8: Filefind");
  EXPECT_EQ(Row(4), "MORVAL         <Label>") << tmux().Capture();
  tmux().SendKeys({"F5"});  // and the keys still work
  Expect("Enter new Wildcard  :");
}

TEST_F(BrowserOnATerminal, F1IntoAFolderAndBackWithAnEmptyAnswer) {
  Start();
  tmux().SendKeys({"F1"});
  Expect("Enter Directory Name :");
  EXPECT_EQ(Row(4), "SUB            <Dir>");
  tmux().SendText("sub");
  tmux().SendKeys({"Enter"});
  Expect("Current Disk Directory ; A:\\SUB");
  Expect("INNER.DOC      Attr");
  tmux().SendKeys({"F1"});
  Expect("Enter Directory Name :");
  tmux().SendKeys({"Enter"});
  Expect("5 File(s)");
  // The blank in column 29 tells the root from A:\SUB, which would have an S there.
  EXPECT_EQ(Row(1).substr(0, 29), "Current Disk Directory ; A:\\ ");
  Exit();
}

TEST_F(BrowserOnATerminal, F2ToASecondDriveAndToOneThatDoesNotExist) {
  Start();
  tmux().SendKeys({"F2"});
  Expect("Enter Disk [A..Z] :");
  tmux().SendText("b");
  tmux().SendKeys({"Enter"});
  Expect("Current Disk Directory ; B:\\");
  Expect("LETTER.TXT     Attr");  // the last entry
  EXPECT_EQ(Row(4), "DOCS           <Dir>");
  EXPECT_EQ(Row(5), "DRAFT.TXT      Attr");
  tmux().SendKeys({"F2"});
  Expect("Enter Disk [A..Z] :");
  tmux().SendText("q");
  tmux().SendKeys({"Enter"});
  Expect("error...press [ENTER] to continue");
  tmux().SendKeys({"Space"});
  Expect("F8: Filefind");
  EXPECT_EQ(Row(1).substr(0, 29), "Current Disk Directory ; B:\\ ");
  Exit();
}

TEST_F(BrowserOnATerminal, F5WithALowerCasePattern) {
  Start();
  tmux().SendKeys({"F5"});
  Expect("Current Wildcard is : *.*");
  tmux().SendText("*.txt");
  tmux().SendKeys({"Enter"});
  Expect("2 File(s)");
  EXPECT_EQ(Row(4), "README.TXT     Attr");
  EXPECT_EQ(Row(5), "NOTES.TXT      R/O & Attr");
  tmux().SendKeys({"F5"});
  // The pattern is kept as typed, though it matched upper-case names. The empty answer that
  // follows puts *.* back, hence 5 again.
  Expect("Current Wildcard is : *.txt");
  tmux().SendKeys({"Enter"});
  Expect("5 File(s)");
  Exit();
}

TEST_F(BrowserOnATerminal, F3OnAWildcardChangesTheBytesOnBothDrives) {
  Start();
  // The answers go out without waiting for their questions, and stay in the terminal's input until
  // F3 reads them. Their order is read-only, hidden, system, archive.
  auto change = [&](const std::string& pattern, const std::vector<std::string>& answers) {
    tmux().SendKeys({"F3"});
    Expect("Enter the Filename  :");
    tmux().SendText(pattern);
    tmux().SendKeys({"Enter"});
    for (const std::string& answer : answers) tmux().SendKeys({answer});
  };
  // The answers replace the old byte: NOTES.TXT goes from 0x21 to 0x22 and loses read-only,
  // README.TXT from 0x20 to 0x22.
  change("*.TXT", {"n", "y", "n", "y"});  // hidden and archive
  Expect("NOTES.TXT      Hidden & Attr");
  EXPECT_EQ(Row(5), "README.TXT     Hidden & Attr");
  tmux().SendKeys({"F2"});
  Expect("Enter Disk [A..Z] :");
  tmux().SendKeys({"b", "Enter"});
  Expect("Current Disk Directory ; B:\\");
  change("*.txt", {"y", "n", "y", "n"});  // read-only and system
  Expect("LETTER.TXT     Sys & R/O");
  Exit();

  EXPECT_EQ(MattribLetters(image(), "README.TXT"), "HA");
  EXPECT_EQ(MattribLetters(image(), "NOTES.TXT"), "HA");
  EXPECT_EQ(MattribLetters(image(), "GAME.EXE"), "A");
  for (const char* name : {"letter.txt", "draft.txt"}) {
    SCOPED_TRACE(name);
    // The mask 0x26 keeps archive, system and hidden; of these only system, 0x04, was answered
    // yes. Read-only, 0x01, is left out here and held by the screen line above.
    EXPECT_EQ(std::stoi(GetfattrDosAttrib(folder / name), nullptr, 16) & 0x26, 0x04);
  }
}

// F4 and F7 as each family of terminals sends them, raw, under TERM entries that name
// other families: a wrong TERM never leaves the user without F4.
TEST_F(BrowserOnATerminal, F4AndF7OfEveryFamilyUnderEveryTerm) {
  struct Family {
    const char* name;
    std::string f4, f7;
  };
  const Family families[] = {
      {"xterm", "\x1bOS", "\x1b[18~"},
      {"vt220/rxvt", "\x1b[14~", "\x1b[18~"},
      {"Linux console", "\x1b[[D", "\x1b[18~"},
      {"xterm, modifier form", "\x1b[1;1S", "\x1b[18;1~"},
  };
  for (const char* term : {"linux", "xterm-256color", "vt100", "screen"}) {
    std::vector<Family> cases(std::begin(families), std::end(families));
    // This F7 is tried under vt100 alone, which makes 4 times 4 plus 1, or 17, sessions in all.
    if (std::string(term) == "vt100") cases.push_back({"vt100's own F7", "\x1bOS", "\x1bOv"});
    for (const Family& family : cases) {
      SCOPED_TRACE(std::string("TERM=") + term + ", " + family.name);
      TmuxOptions options;
      options.term = term;
      Start({}, options);
      // Raw bytes reach the program as they are, where a key name would let tmux choose the
      // sequence.
      tmux().SendBytes(family.f7);
      Expect("Press the Function Key you need help with");
      tmux().SendBytes(family.f4);  // F4 in the help menu: the distribution terms
      Expect("MORVAL is free software under the MIT licence");
      tmux().SendKeys({"Enter"});
      Expect("F8: Filefind");
      tmux().SendBytes(family.f4);
      ASSERT_EQ(tmux().WaitForExit(), 0) << tmux().Capture();
      ExpectSaneTerminal();
    }
  }
}

// The notice of a window too small keeps the keys: F4 ends the program as usual, Ctrl-C
// leaves its "^C" and gives the terminal back.
TEST_F(BrowserOnATerminal, AShrunkWindowStillTakesF4AndCtrlC) {
  Start();
  // Seventy columns cut the 78-character title after "de", which is the text expected once the
  // program has ended.
  tmux().Resize(70, 20);
  Expect("at least 80 columns and 25 rows");
  tmux().SendKeys({"F4"});
  ASSERT_EQ(tmux().WaitForExit(), 0) << tmux().Capture();
  // The last screen down to the cursor, cut to the window (whose top has scrolled away).
  Expect(" MORVAL 5.03 -- DOS directory & attribute utility -- (c) The MORVAL de");
  ExpectSaneTerminal();

  Start();
  tmux().Resize(60, 15);
  Expect("at least 80 columns");
  tmux().SendKeys({"C-c"});
  ASSERT_EQ(tmux().WaitForExit(), 255) << tmux().Capture();
  // The caret falls in the last column, beyond this window; the C starts the next row.
  const auto rows = tmux().CaptureRows();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "C"), rows.end()) << tmux().Capture();
  ExpectSaneTerminal();
}

// After a page break every cell on the terminal is the cell of the console's screen,
// blanks included: character, colours and blink.
TEST_F(BrowserOnATerminal, AfterAPageBreakTheTerminalHoldsTheScreensCells) {
  FatImageBuilder b(12);
  // Thirty-nine entries do not fit on one page, so the listing stops once for a key.
  b.Files("", "FILE", 39);
  const std::string long_image = scratch.Path("long.img");
  b.WriteTo(long_image);
  ScreenCells expected{};
  {
    // The reference screen comes from the browser run in this process. The rig goes out of scope
    // before the real program mounts the same image.
    BrowserRig rig;
    rig.MountImage('A', long_image);
    // The key is queued first, because DrawMainScreen itself waits for it at the page break.
    rig.Type("x");
    rig.DrawMainScreen();
    expected = rig.console.Cells();
  }
  // Start cannot serve here: it waits for the key bar, which comes only after the page break has
  // had its key.
  tmux_ = std::make_unique<TmuxSession>(std::vector<std::string>{MORVAL_BINARY, "--drive", "A:=" + long_image});
  Expect("Press Any Key to Continue");
  tmux().SendKeys({"x"});
  Expect("FILE0039.DAT");
  Expect("F8: Filefind");
  const auto cells = tmux().CaptureCells();
  ASSERT_EQ(cells.size(), 25u);
  int wrong = 0;
  for (int row = 0; row < kScreenRows; ++row) {
    ASSERT_EQ(cells[row].size(), 80u) << "row " << row + 1;
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell& want = expected[row][column];
      // The console holds a code page 437 byte and a DOS attribute, the terminal Unicode and
      // colours, so the expected cell is translated with the program's own functions.
      const auto style = terminal::StyleFor(want.attr, terminal::ColourDepth::k16);
      const auto& got = cells[row][column];
      const bool same = got.ch == cp437::ToUnicode(want.ch) && got.foreground == style.foreground &&
                        got.background == style.background && got.blink == style.blink && got.bold == style.bold;
      // The count goes up for each bad cell, but only the first five are described; a shifted
      // screen could otherwise print up to 2000 failures.
      if (!same && wrong++ < 5) {
        ADD_FAILURE() << "row " << row + 1 << " column " << column + 1 << ": attribute " << std::hex
                      << int{want.attr} << " shown as fg " << std::dec << got.foreground << " bg " << got.background
                      << (got.blink ? " blinking" : "");
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace morval::test
