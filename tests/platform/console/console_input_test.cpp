// The console's keyboard: key codes with extended keys, and the line editor.
#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "support/scripted_device.h"

namespace morval::test {
namespace {

// Each test types a script of key names into a ScriptedDevice and checks what the Console built on
// it hands back, echoes and keeps for later. Two things outlive a call and are what many tests
// turn on: the scan code held after an extended key's 0, and the previous line, which the recall
// keys copy from. Row reads the console's own cells, while device.screen() holds what was last
// presented. The last test checks the script parser by itself.
class ConsoleInput : public testing::Test {
 protected:
  std::string Row(int row) { return RowText(console.Cells(), row); }

  ScriptedDevice device;
  // Members are built in the order they are declared, so device must stay above the console that
  // is made from it.
  Console console{device};
};

TEST_F(ConsoleInput, ExtendedKeysGiveZeroThenTheScanCode) {
  device.Type("a F1 Up Shift-F1 Ctrl-F10 Alt-F1 Enter Esc Ctrl-Z");
  // Nine keys give fourteen codes: four plain ones of one code each, and five extended ones of
  // two.
  const int expected[] = {'a', 0, 59, 0, 72, 0, 84, 0, 103, 0, 104, 13, 27, 26};
  for (int code : expected) EXPECT_EQ(console.ReadKeyCode(), code);
  EXPECT_EQ(device.keys_left(), 0u);
}

TEST_F(ConsoleInput, TheHeldScanCodeComesWithoutWaitingOrPresenting) {
  device.Type("F8");
  EXPECT_EQ(console.ReadKeyCode(), 0);
  const int presents = device.presents();
  EXPECT_TRUE(console.KeyWaiting());  // the script is empty, the scan code is held
  EXPECT_EQ(console.ReadKeyCode(), 66);
  EXPECT_EQ(device.presents(), presents);
  EXPECT_FALSE(console.KeyWaiting());
}

TEST_F(ConsoleInput, KeyWaitingAsksTheDeviceAndShowsWhatWasWritten) {
  device.Type("idle x");
  console.Write("ready");
  EXPECT_FALSE(console.KeyWaiting());
  EXPECT_EQ(RowText(device.screen(), 1), "ready");
  EXPECT_TRUE(console.KeyWaiting());
  EXPECT_EQ(console.ReadKeyCode(), 'x');
}

TEST_F(ConsoleInput, APollingLoopStopsWhenTheScriptHasRunOut) {
  // An empty script throws instead of answering false; otherwise this loop would spin forever.
  EXPECT_THROW(
      while (!console.KeyWaiting()) {}, ScriptExhausted);
  EXPECT_THROW(console.ReadKeyCode(), ScriptExhausted);
}

struct LineCase {
  const char* name;
  const char* keys;
  std::string line;
};

TEST_F(ConsoleInput, LineEditorKeys) {
  const LineCase cases[] = {
      {"plain", "text:abc Enter", "abc"},
      {"backspace", "text:abcd Backspace Enter", "abc"},
      {"ctrl-s", "text:abcd Ctrl-S Ctrl-S Enter", "ab"},
      {"esc", "text:abc Esc text:xy Enter", "xy"},
      {"ctrl-a", "text:abc Ctrl-A text:xy Enter", "xy"},
      {"backspace on empty", "Backspace Backspace text:q Enter", "q"},
      {"ignored keys", "text:a Tab Ctrl-B Ctrl-Z code:31 F1 Up Del Alt-F3 text:b Enter", "ab"},
      {"blank inside", "\"a b \" Enter", "a b "},
      {"high characters", "code:130 code:225 Enter", "\x82\xE1"},
      {"empty", "Enter", ""},
  };
  // A new console for each case keeps one case's line from being recalled in the next.
  for (const LineCase& c : cases) {
    ScriptedDevice d(c.keys);
    Console con(d);
    EXPECT_EQ(con.ReadTextLine(126), c.line) << c.name;
    EXPECT_EQ(d.keys_left(), 0u) << c.name;
  }
}

TEST_F(ConsoleInput, TheLineIsEchoedAndEnterMovesToTheNextRow) {
  console.Write("Name: ");
  // Five backspaces meet four letters, so the last one finds the line empty and must do nothing.
  device.Type("text:abcd Backspace Backspace Backspace Backspace Backspace text:xyz Enter");
  EXPECT_EQ(console.ReadTextLine(13), "xyz");
  EXPECT_EQ(Row(1), "Name: xyz");  // backspace never ate into the prompt
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorRow(), 2);
}

TEST_F(ConsoleInput, RecallTakesFromThePreviousLine) {
  // Recall goes by position: after J, Ctrl-F copies "ello" from "hello". Three Ctrl-D then take
  // "Jel" one character at a time, and the typed p makes "Jelp".
  device.Type("text:hello Enter  text:J Ctrl-F Enter  Ctrl-D Ctrl-D Ctrl-D text:p Enter  Ctrl-F Ctrl-D text:! Enter");
  EXPECT_EQ(console.ReadTextLine(126), "hello");
  EXPECT_EQ(console.ReadTextLine(126), "Jello");
  EXPECT_EQ(console.ReadTextLine(126), "Jelp");
  EXPECT_EQ(console.ReadTextLine(126), "Jelp!");  // Ctrl-D past the end of the previous line adds nothing
  EXPECT_EQ(Row(2), "Jello");
  EXPECT_EQ(Row(4), "Jelp!");
}

TEST_F(ConsoleInput, OnlyTheFirstMaxCharactersAreKeptButTheWholeLineIsEchoedAndRecalled) {
  // The 17 letters are cut to 13 only in the returned string; the second read recalls all 17.
  device.Type("text:ABCDEFGHIJKLMNOPQ Enter Ctrl-F Enter");
  EXPECT_EQ(console.ReadTextLine(13), "ABCDEFGHIJKLM");
  EXPECT_EQ(Row(1), "ABCDEFGHIJKLMNOPQ");
  EXPECT_EQ(console.ReadTextLine(65), "ABCDEFGHIJKLMNOPQ");
}

TEST_F(ConsoleInput, ALineHoldsAtMost126Characters) {
  device.Type("text:" + std::string(130, 'x') + " text:y Enter");
  EXPECT_EQ(console.ReadTextLine(200), std::string(126, 'x'));
  EXPECT_EQ(Row(2), std::string(46, 'x'));  // 80 on the first row, 46 on the second: no more echoed
}

TEST_F(ConsoleInput, ErasingStepsBackAcrossAWrap) {
  // In five columns "abcde" fills the first row and "fg" starts the second, so the third Backspace
  // has to go back up a row to erase the e.
  console.SetWindow(1, 1, 5, 3);
  device.Type("text:abcdefg Backspace Backspace Backspace Enter");
  EXPECT_EQ(console.ReadTextLine(126), "abcd");
  EXPECT_EQ(Row(1), "abcd");
  EXPECT_EQ(Row(2), "");
}

TEST_F(ConsoleInput, ExtendedKeysInALineLeaveAnEarlierHeldScanCodeHeld) {
  // F1 leaves 59 held. The line editor drops both halves of Up, and must not put its 72 in place
  // of the 59.
  device.Type("F1 text:ab Up Enter");
  EXPECT_EQ(console.ReadKeyCode(), 0);
  EXPECT_EQ(console.ReadTextLine(13), "ab");
  EXPECT_EQ(console.ReadKeyCode(), 59);
}

TEST_F(ConsoleInput, ReadCharGivesTheFirstCharacterOrCarriageReturn) {
  // ReadChar consumes a whole line: "es" is gone by the second call, whose empty line gives the
  // carriage return.
  device.Type("text:yes Enter Enter  text:b Enter");
  EXPECT_EQ(console.ReadChar(), 'y');
  EXPECT_EQ(console.ReadChar(), '\r');
  EXPECT_EQ(console.ReadChar(), 'b');
}

TEST(KeyScript, WordsAndTheirKeys) {
  const auto keys = ParseKeyScript("F10 ctrl-a CtrlC \"x \\\"y\" code:200 ext:133 Z PgDn");
  // An extended key is 0x100 plus its scan code, which keeps it apart from the plain codes 1 to
  // 255.
  const int expected[] = {0x100 + 68, 1, KeyEvent::kBreak, 'x', ' ', '"', 'y', 200, 0x100 + 133, 'Z', 0x100 + 81};
  ASSERT_EQ(keys.size(), std::size(expected));
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i].code, expected[i]) << i;
  for (const char* bad : {"F11", "Ctrl", "code:0", "code:256", "ext:x", "\"open", "hello"})
    EXPECT_THROW(ParseKeyScript(bad), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace morval::test
