// The browser as a user meets it: the real program on a real terminal (tmux), with a FAT
// image and a host folder as its drives.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/host_folder.h"
#include "support/tmux_session.h"

namespace morval::test {
namespace {

class BrowserOnATerminal : public testing::Test {
 protected:
  void SetUp() override {
    FatImageBuilder b(12);
    b.Label("MORVAL     ");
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
  std::string Row(int row) { return tmux().CaptureRows().at(static_cast<std::size_t>(row - 1)); }
  // Waits for a text, failing the test with the screen when it does not come.
  void Expect(const std::string& text) { ASSERT_TRUE(tmux().WaitForText(text)) << "no " << text << ":\n" << tmux().Capture(); }
  void Exit() {
    tmux().SendKeys({"F4"});
    ASSERT_EQ(tmux().WaitForExit(), 0) << tmux().Capture();
  }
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
  EXPECT_EQ(Row(24), "C");
  ExpectSaneTerminal();
}

TEST_F(BrowserOnATerminal, AResizeRedrawsTheScreen) {
  Start();
  tmux().Resize(70, 20);
  Expect("at least 80 columns and 25 rows");
  tmux().Resize(80, 25);
  Expect("F8: Filefind");
  EXPECT_EQ(Row(4), "MORVAL         <Label>");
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
  Expect("Current Wildcard is : *.txt");
  tmux().SendKeys({"Enter"});
  Expect("5 File(s)");
  Exit();
}

TEST_F(BrowserOnATerminal, F3OnAWildcardChangesTheBytesOnBothDrives) {
  Start();
  auto change = [&](const std::string& pattern, const std::vector<std::string>& answers) {
    tmux().SendKeys({"F3"});
    Expect("Enter the Filename  :");
    tmux().SendText(pattern);
    tmux().SendKeys({"Enter"});
    for (const std::string& answer : answers) tmux().SendKeys({answer});
  };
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
    EXPECT_EQ(std::stoi(GetfattrDosAttrib(folder / name), nullptr, 16) & 0x26, 0x04);
  }
}

}  // namespace
}  // namespace morval::test
