// The terminal's bytes as PC keys, with the time of each read handed in.
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

namespace morval::terminal {
namespace {

using Time = KeyDecoder::Time;
const Time kStart{};
constexpr std::chrono::milliseconds kLater = KeyDecoder::kEscapeWait;

int Ext(int scan) { return KeyEvent::kExtendedBase + scan; }

std::vector<int> Codes(const std::vector<KeyEvent>& keys) {
  std::vector<int> codes;
  for (const KeyEvent& k : keys) codes.push_back(k.code);
  return codes;
}

// The keys of `bytes` read at once, with whatever is still held given up afterwards.
std::vector<int> Decode(KeyDecoder& decoder, std::string_view bytes) {
  std::vector<KeyEvent> keys;
  decoder.Feed(bytes, kStart, keys);
  decoder.Expire(kStart + kLater, keys);
  return Codes(keys);
}

std::vector<int> Decode(std::string_view bytes) {
  KeyDecoder decoder;
  return Decode(decoder, bytes);
}

TEST(KeyDecoder, EveryFamilysFunctionKeysWhateverTheTerminalSays) {
  const std::pair<const char*, int> cases[] = {
      // xterm
      {"\x1bOP", 59}, {"\x1bOQ", 60}, {"\x1bOR", 61}, {"\x1bOS", 62}, {"\x1b[15~", 63}, {"\x1b[17~", 64},
      {"\x1b[18~", 65}, {"\x1b[19~", 66}, {"\x1b[20~", 67}, {"\x1b[21~", 68}, {"\x1b[23~", 133}, {"\x1b[24~", 134},
      // vt220 and rxvt
      {"\x1b[11~", 59}, {"\x1b[12~", 60}, {"\x1b[13~", 61}, {"\x1b[14~", 62},
      // the Linux console
      {"\x1b[[A", 59}, {"\x1b[[B", 60}, {"\x1b[[C", 61}, {"\x1b[[D", 62}, {"\x1b[[E", 63},
      // CSI forms of F1-F4 (xterm's SCO-like form)
      {"\x1b[P", 59}, {"\x1b[S", 62},
  };
  for (const auto& [bytes, scan] : cases) EXPECT_EQ(Decode(bytes), std::vector<int>{Ext(scan)}) << bytes + 1;
}

TEST(KeyDecoder, ModifiedFormsGiveThePcsShiftedKeysOrNothing) {
  const std::pair<const char*, std::vector<int>> cases[] = {
      {"\x1b[1;2P", {Ext(84)}},   // Shift-F1
      {"\x1b[1;5Q", {Ext(95)}},   // Ctrl-F2
      {"\x1b[1;3R", {Ext(106)}},  // Alt-F3
      {"\x1bO2S", {Ext(87)}},     // Shift-F4, older xterm
      {"\x1b[15;2~", {Ext(88)}},  // Shift-F5
      {"\x1b[18;5~", {Ext(100)}}, // Ctrl-F7
      {"\x1b[21;3~", {Ext(113)}}, // Alt-F10
      {"\x1b[23;2~", {Ext(135)}}, // Shift-F11
      {"\x1b[24;2~", {Ext(136)}}, // Shift-F12
      {"\x1b[24;5~", {Ext(138)}}, // Ctrl-F12
      {"\x1b[11^", {Ext(94)}},    // rxvt Ctrl-F1
      {"\x1b[14$", {Ext(87)}},    // rxvt Shift-F4
      {"\x1b[1;5D", {Ext(115)}},  // Ctrl-Left
      {"\x1b[1;5C", {Ext(116)}},  // Ctrl-Right
      {"\x1b[1;2A", {Ext(72)}},   // Shift-Up: the PC's Up
      {"\x1b[3;5~", {Ext(147)}},  // Ctrl-Del
      {"\x1b[1;6P", {}},          // Ctrl-Shift-F1: no PC key
      {"\x1b[1;4P", {}},          // Shift-Alt-F1
      {"\x1b[15;9~", {}},         // Meta-F5
      {"\x1b[14@", {}},           // rxvt Ctrl-Shift-F4
  };
  for (const auto& [bytes, codes] : cases) EXPECT_EQ(Decode(bytes), codes) << bytes + 1;
}

TEST(KeyDecoder, EditingKeysInBothCursorModes) {
  const std::pair<const char*, int> cases[] = {
      {"\x1b[A", 72}, {"\x1bOA", 72}, {"\x1b[B", 80}, {"\x1bOD", 75}, {"\x1b[C", 77}, {"\x1b[H", 71},
      {"\x1bOF", 79}, {"\x1b[1~", 71}, {"\x1b[4~", 79}, {"\x1b[7~", 71}, {"\x1b[8~", 79}, {"\x1b[2~", 82},
      {"\x1b[3~", 83}, {"\x1b[5~", 73}, {"\x1b[6~", 81}, {"\x1b[Z", 15},  {"\x1b[E", 76},
  };
  for (const auto& [bytes, scan] : cases) EXPECT_EQ(Decode(bytes), std::vector<int>{Ext(scan)}) << bytes + 1;
  EXPECT_EQ(Decode("\x1bOM"), std::vector<int>{13});  // the keypad's Enter
}

TEST(KeyDecoder, SequencesWithNoPcKeyAreDroppedWhole) {
  for (const char* bytes : {"\x1b[200~", "\x1b[I", "\x1b[?1;2c", "\x1b[99~", "\x1b[[Z", "\x1bOz", "\x1b[1;2;3P"}) {
    EXPECT_EQ(Decode(bytes), std::vector<int>{}) << bytes + 1;
  }
  // Then typing goes on as usual.
  EXPECT_EQ(Decode("\x1b[200~ab"), (std::vector<int>{'a', 'b'}));
  // A control byte inside a sequence ends it: the sequence is dropped, the byte is a key.
  EXPECT_EQ(Decode(std::string("\x1b[1\r", 4)), std::vector<int>{});
  // Noise that never ends is let go.
  EXPECT_EQ(Decode("\x1b[" + std::string(40, '1') + "~x"), (std::vector<int>{'1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '~', 'x'}));
}

TEST(KeyDecoder, AnEscAloneIsEscOnceItsWaitIsOver) {
  KeyDecoder decoder;
  std::vector<KeyEvent> keys;
  decoder.Feed("\x1b", kStart, keys);
  EXPECT_TRUE(keys.empty());
  ASSERT_TRUE(decoder.Deadline().has_value());
  EXPECT_EQ(*decoder.Deadline(), kStart + kLater);
  decoder.Expire(kStart + kLater - std::chrono::milliseconds(1), keys);
  EXPECT_TRUE(keys.empty()) << "still waiting for the rest";
  decoder.Expire(kStart + kLater, keys);
  EXPECT_EQ(Codes(keys), std::vector<int>{27});
  EXPECT_FALSE(decoder.Deadline().has_value());
}

TEST(KeyDecoder, ASequenceSplitAcrossReadsWithinTheWait) {
  KeyDecoder decoder;
  std::vector<KeyEvent> keys;
  decoder.Feed("\x1b[1", kStart, keys);
  decoder.Feed("5~", kStart + std::chrono::milliseconds(10), keys);
  EXPECT_EQ(Codes(keys), std::vector<int>{Ext(63)});
  // Cut off by the wait: Esc and the rest as typed.
  keys.clear();
  decoder.Feed("\x1bO", kStart, keys);
  decoder.Expire(kStart + kLater, keys);
  EXPECT_EQ(Codes(keys), (std::vector<int>{27, 'O'}));
}

TEST(KeyDecoder, EscWithAnotherKeyIsEscThenThatKey) {
  EXPECT_EQ(Decode("\x1b" "a"), (std::vector<int>{27, 'a'}));
  EXPECT_EQ(Decode("\x1b\x1b[A"), (std::vector<int>{27, Ext(72)}));
  EXPECT_EQ(Decode("\x1b\x1b"), (std::vector<int>{27, 27}));
  EXPECT_EQ(Decode("\x1b\x03"), (std::vector<int>{27, KeyEvent::kBreak}));
}

TEST(KeyDecoder, CharactersInUtf8AndControlKeys) {
  EXPECT_EQ(Decode("a\r\x7f\x03"), (std::vector<int>{'a', 13, 8, KeyEvent::kBreak}));
  EXPECT_EQ(Decode("caf\xc3\xa9 \xe2\x96\x91"), (std::vector<int>{'c', 'a', 'f', 0x82, ' ', 0xB0}));
  EXPECT_EQ(Decode("\xe2\x82\xac!"), std::vector<int>{'!'});   // the euro sign has no PC glyph
  EXPECT_EQ(Decode("\x80\xff" "b"), std::vector<int>{'b'});    // stray bytes
  EXPECT_EQ(Decode("\xc3" "b"), std::vector<int>{'b'});        // a character cut short
  // Past U+00FF a character is never taken for the one of its low byte: U+0459 is no "Y".
  const std::pair<const char*, std::vector<int>> wide[] = {
      {"\xd1\x99", {}},               // U+0459, low byte 59 "Y"
      {"\xc5\x99", {}},               // U+0159
      {"\xc5\x8e", {}},               // U+014E, low byte 4E "N"
      {"\xce\x93", {0xE2}},           // Γ is in the code page
      {"\xe2\x80\x99", {}},           // U+2019, low byte 19
  };
  for (const auto& [bytes, codes] : wide) EXPECT_EQ(Decode(bytes), codes) << bytes;
  KeyDecoder decoder;
  std::vector<KeyEvent> keys;
  decoder.Feed("\xc3", kStart, keys);
  decoder.Feed("\xa9", kStart + std::chrono::milliseconds(5), keys);
  EXPECT_EQ(Codes(keys), std::vector<int>{0x82});
}

TEST(KeyDecoder, TheTerminalsOwnSequencesComeFirst) {
  // vt100's F5-F8, and a terminal that gives ESC [ 11 ~ another key.
  KeyDecoder decoder({{"\x1bOt", KeyEvent::Extended(63)},
                      {"\x1bOl", KeyEvent::Extended(66)},
                      {"\x1b[11~", KeyEvent::Extended(68)},
                      {"\x1b[2", KeyEvent::Extended(82)},   // shorter than the families' ESC [ 2 ~
                      {"\x7f", KeyEvent::Char(8)}});        // single bytes stay characters
  EXPECT_EQ(Decode(decoder, "\x1bOt"), std::vector<int>{Ext(63)});
  EXPECT_EQ(Decode(decoder, "\x1bOl"), std::vector<int>{Ext(66)});
  EXPECT_EQ(Decode(decoder, "\x1b[11~"), std::vector<int>{Ext(68)});
  EXPECT_EQ(Decode(decoder, "\x1b[15~"), std::vector<int>{Ext(63)});  // the families still hold
  // The terminal's sequence is taken as soon as it is whole, as ncurses takes it.
  EXPECT_EQ(Decode(decoder, "\x1b[2~"), (std::vector<int>{Ext(82), '~'}));
}

// A terminal sequence that is the start of another of the terminal's own: the longer is
// waited for; the shorter stands when the wait ends or another byte comes.
TEST(KeyDecoder, ATerminalSequenceThatBeginsALongerOneWaitsForIt) {
  KeyDecoder decoder({{"\x1bOa", KeyEvent::Extended(59)}, {"\x1bOab", KeyEvent::Extended(60)}});
  EXPECT_EQ(Decode(decoder, "\x1bOab"), std::vector<int>{Ext(60)});
  EXPECT_EQ(Decode(decoder, "\x1bOa"), std::vector<int>{Ext(59)});
  std::vector<KeyEvent> keys;
  decoder.Feed("\x1bOa", kStart, keys);
  EXPECT_TRUE(keys.empty());  // still waiting within the wait
  decoder.Feed("b", kStart + std::chrono::milliseconds(5), keys);
  EXPECT_EQ(Codes(keys), std::vector<int>{Ext(60)});
  EXPECT_EQ(Decode(decoder, "\x1bOax"), (std::vector<int>{Ext(59), 'x'}));
}

}  // namespace
}  // namespace morval::terminal
