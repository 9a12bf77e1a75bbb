#include "platform/host/host_dosattrib.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <optional>
#include <string>

#include "support/bounded_run.h"
#include "support/host_folder.h"

namespace morval::host::dosattrib {
namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

TEST(Dosattrib, ReadsBothForms) {
  const std::string time8 = Bytes({0x80, 0x3e, 0xd5, 0xde, 0xb1, 0x9d, 0x01, 0x00});
  struct Case {
    const char* what;
    std::string value;
    std::optional<std::uint32_t> attr;
  } cases[] = {
      {"text, as Wine writes it", "0x21", 0x21},
      {"text with its NUL", std::string("0x26\0", 5), 0x26},
      {"capital X and digits", "0X2F", 0x2F},
      {"hex letters in lower case, as Samba writes them", "0xa20", 0xa20},
      {"and in capitals", "0xA2F", 0xa2f},
      {"digits alone, as sscanf takes them", "20", 0x20},
      {"NTFS bits above the byte", "0x2020", 0x2020},
      {"empty", "", std::nullopt},
      {"prefix alone", "0x", std::nullopt},
      {"not hex", "0xzz", std::nullopt},
      {"longer than a word", "0x123456789", std::nullopt},
      {"version 5, as Samba 4 writes it",
       Bytes({0, 0, 5, 0, 5, 0, 0, 0, 0x11, 0, 0, 0, 0x23, 0, 0, 0}) + time8, 0x23},
      {"version 4", Bytes({0, 0, 4, 0, 4, 0, 0, 0, 0x01, 0, 0, 0, 0x22, 0, 0, 0}) + time8 + time8, 0x22},
      {"version 3 after its hex text",
       std::string("0x21\0", 5) + Bytes({0, 3, 0, 3, 0, 0, 0, 0x01, 0, 0, 0, 0x21, 0, 0, 0}) + time8, 0x21},
      {"version 3 without a valid attribute falls back to its text",
       std::string("0x2\0", 4) + Bytes({3, 0, 3, 0, 0x10, 0, 0, 0, 0x21, 0, 0, 0}), 0x2},
      {"the switch follows the version at once, even off a 4-byte boundary",
       std::string("0x2\0", 4) + Bytes({3, 0, 3, 0, 0x01, 0, 0, 0, 0x22, 0, 0, 0}), 0x22},
      {"version 1", Bytes({0, 0, 1, 0, 1, 0, 0, 0, 0x20, 0, 0, 0}) + time8, 0x20},
      {"version 2", Bytes({0, 0, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x06, 0, 0, 0}), 0x06},
      {"switch differs from version", Bytes({0, 0, 5, 0, 4, 0, 0, 0, 0x11, 0, 0, 0, 0x23, 0, 0, 0}), std::nullopt},
      {"record cut short", Bytes({0, 0, 5, 0, 5, 0, 0, 0, 0x11, 0, 0}), std::nullopt},
      {"unknown version", Bytes({0, 0, 9, 0, 9, 0, 0, 0, 0x11, 0, 0, 0, 0x23, 0, 0, 0}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dosattrib::Parse(c.value), c.attr) << c.what;
}

TEST(Dosattrib, WritesTheTextForm) {
  EXPECT_EQ(dosattrib::FormatText(0x21), "0x21");
  EXPECT_EQ(dosattrib::FormatText(0x10), "0x10");
  EXPECT_EQ(dosattrib::FormatText(0), "0x0");
  EXPECT_EQ(dosattrib::Parse(dosattrib::FormatText(0x2027)), 0x2027u);
  EXPECT_EQ(dosattrib::FormatText(0xDEADBEEF), "0xdeadbeef");  // all eight digits
}

// xattr_DOSATTRIB as Samba's NDR lays it out (librpc/idl/xattr.idl), little-endian: the
// hex text and its NUL, padded to 2; uint16 version and the union's uint16 switch; padded
// to 4; then xattr_DosInfo3 (valid_flags, attrib, ea_size, size, alloc_size, create_time,
// change_time), xattr_DosInfo4 (valid_flags, attrib, itime, create_time) or xattr_DosInfo5
// (valid_flags, attrib, create_time). NTTIME and udlong are 8 bytes aligned to 4.
struct SambaInfo {
  std::string hex;
  std::uint16_t version;
  std::uint32_t valid_flags;
  std::uint32_t attrib;
  std::uint64_t create_time;
};

void Put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}
void PadTo(std::string& out, std::size_t to) { out.resize((out.size() + to - 1) / to * to, '\0'); }

std::string SambaRecord(const SambaInfo& info) {
  std::string out = info.hex;
  out.push_back('\0');
  PadTo(out, 2);
  Put(out, info.version, 2);
  Put(out, info.version, 2);
  PadTo(out, 4);
  Put(out, info.valid_flags, 4);
  Put(out, info.attrib, 4);
  if (info.version == 3) {
    Put(out, 0x40, 4);                  // ea_size
    Put(out, 1234, 8);                  // size
    Put(out, 4096, 8);                  // alloc_size
    Put(out, info.create_time, 8);
    Put(out, 0x01DA'0000'1111'2222, 8);  // change_time
  } else if (info.version == 4) {
    Put(out, 0x01D9'8888'7777'6666, 8);  // itime
    Put(out, info.create_time, 8);
  } else {
    Put(out, info.create_time, 8);
  }
  return out;
}

constexpr std::uint32_t kValidAttrib = 0x01, kValidCreateTime = 0x10;
constexpr std::uint64_t kCreated = 0x01D5'2F3A'4B5C'6D7E;

std::uint32_t SetHidden(std::uint32_t word) { return word | 0x02; }

// The attribute words change; the version, the creation time and every other field stay,
// and the layout follows the new text's length.
TEST(Dosattrib, RewritesTheAttributeWordsOfSambasRecordAndKeepsTheRest) {
  struct Case {
    const char* what;
    SambaInfo before, after;
  } cases[] = {
      {"version 3 with its hex text", {"0x20", 3, kValidAttrib | kValidCreateTime, 0x20, kCreated},
       {"0x22", 3, kValidAttrib | kValidCreateTime, 0x22, kCreated}},
      {"version 3 whose text grows by a digit", {"0x0", 3, kValidAttrib, 0x0, kCreated}, {"0x2", 3, kValidAttrib, 0x2, kCreated}},
      {"version 3 with NTFS bits", {"0x2020", 3, kValidAttrib, 0x2020, kCreated}, {"0x2022", 3, kValidAttrib, 0x2022, kCreated}},
      {"version 4", {"", 4, kValidAttrib | kValidCreateTime, 0x20, kCreated}, {"", 4, kValidAttrib | kValidCreateTime, 0x22, kCreated}},
      {"version 5", {"", 5, kValidAttrib | kValidCreateTime, 0x21, kCreated}, {"", 5, kValidAttrib | kValidCreateTime, 0x23, kCreated}},
      {"version 5 whose attribute did not count", {"", 5, kValidCreateTime, 0x7, kCreated},
       {"", 5, kValidAttrib | kValidCreateTime, 0x2, kCreated}},
  };
  for (const auto& c : cases) {
    const std::string before = SambaRecord(c.before);
    EXPECT_TRUE(IsUnderstood(before)) << c.what;
    const auto after = Rewrite(before, SetHidden);
    ASSERT_TRUE(after) << c.what;
    EXPECT_EQ(*after, SambaRecord(c.after)) << c.what;
    EXPECT_EQ(Parse(*after), c.after.attrib) << c.what;
  }
  EXPECT_EQ(Rewrite("0x20", SetHidden), "0x22");
  EXPECT_EQ(Rewrite(std::string("0x20\0", 5), SetHidden), std::string("0x22\0", 5));  // its NUL kept
}

TEST(Dosattrib, AValueNotUnderstoodIsNotRewritten) {
  for (const std::string& value : {std::string("hello"), std::string("0x"), std::string("\0\0\x09\0\x09\0\0\0\x01\0\0\0", 12),
                                  std::string("0x20\0\0\x05\0\x05\0\0\0\x01", 13)}) {
    EXPECT_FALSE(IsUnderstood(value)) << value;
    EXPECT_FALSE(Rewrite(value, SetHidden)) << value;
  }
}

// The listing's one look gives what Parse and IsUnderstood give apart, in every form.
TEST(Dosattrib, ReadAgreesWithParseAndIsUnderstood) {
  const std::string values[] = {"0x21", std::string("0x20\0", 5), "hello", "0x", "", std::string("\0\0\x09\0\x09\0\0\0\x01\0\0\0", 12),
                                std::string("0x20\0\0\x05\0\x05\0\0\0\x01", 13),
                                SambaRecord({"0x20", 3, kValidAttrib, 0x20, kCreated}),
                                SambaRecord({"", 5, kValidCreateTime, 0x7, kCreated})};
  for (const std::string& value : values) {
    const auto reading = Read(value);
    EXPECT_EQ(reading.word, Parse(value)) << value;
    EXPECT_EQ(reading.understood, IsUnderstood(value)) << value;
  }
}

// A change rewrites the text form from the word its listing read: the same value as a
// rewrite that reads it again, its closing NUL kept; no other form is taken for it.
TEST(Dosattrib, TheTextFormAloneIsRewrittenFromItsWord) {
  const std::string texts[] = {"0x20", std::string("0x20\0", 5), "0X2F", "21", "0x0", "0xa20"};
  for (const std::string& value : texts) {
    const Reading reading = Read(value);
    EXPECT_TRUE(reading.text_alone) << value;
    EXPECT_EQ(RewriteTextAlone(value, SetHidden(*reading.word)), Rewrite(value, SetHidden)) << value;
  }
  const std::string others[] = {"hello", "", std::string("0x20\0\0", 6), SambaRecord({"0x20", 3, kValidAttrib, 0x20, kCreated}),
                                SambaRecord({"", 5, kValidAttrib, 0x20, kCreated})};
  for (const std::string& value : others) EXPECT_FALSE(Read(value).text_alone) << value;
}

void SetDosattrib(const test::HostFolder& folder, const std::string& name, const std::string& value) {
  ASSERT_EQ(::setxattr((folder / name).c_str(), kXattrName, value.data(), value.size(), 0), 0) << name;
}

struct timespec ChangeTime(const test::HostFolder& folder, const std::string& name) {
  struct stat st{};
  ::stat((folder / name).c_str(), &st);
  return st.st_ctim;
}

test::ProgramRun Morval(const test::HostFolder& folder, const std::vector<std::string>& params) {
  std::vector<std::string> argv = {MORVAL_BINARY, "--drive", "A:=" + folder.path()};
  argv.insert(argv.end(), params.begin(), params.end());
  return test::RunBounded(argv);
}

// Through the program: after +H, Samba reads back the same record with the new attribute;
// a change that changes nothing does not touch the file at all.
TEST(DosattribOnDisk, SambasRecordsOfVersions3To5KeepTheirCreationTimeAfterAChange) {
  test::HostFolder folder;
  if (!folder.HasUserXattrs()) GTEST_SKIP() << "no user extended attributes here";
  const SambaInfo records[] = {
      {"0x20", 3, kValidAttrib | kValidCreateTime, 0x20, kCreated},
      {"", 4, kValidAttrib | kValidCreateTime, 0x20, kCreated + 1},
      {"", 5, kValidAttrib | kValidCreateTime, 0x24, kCreated + 2},
  };
  for (const auto& record : records) {
    const std::string name = "V" + std::to_string(record.version) + ".TXT";
    folder.File(name);
    SetDosattrib(folder, name, SambaRecord(record));
  }
  const test::ProgramRun run = Morval(folder, {"V?.TXT", "+H"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (auto record : records) {
    const std::string name = "V" + std::to_string(record.version) + ".TXT";
    record.attrib |= 0x02;
    if (!record.hex.empty()) record.hex = "0x22";
    EXPECT_EQ(folder.Dosattrib(name), SambaRecord(record)) << name;
  }
  const timespec before = ChangeTime(folder, "V5.TXT");
  EXPECT_EQ(Morval(folder, {"V5.TXT", "+H+A"}).exit_code, 0);
  const timespec after = ChangeTime(folder, "V5.TXT");
  EXPECT_EQ(before.tv_sec, after.tv_sec);
  EXPECT_EQ(before.tv_nsec, after.tv_nsec);
}

// Text values with hex letters, in either case: the letters are read as digits, and the
// word is written back whole with the change (NTFS bits above the byte kept).
TEST(DosattribOnDisk, HexLettersOfATextValueAreKeptThroughAChange) {
  test::HostFolder folder;
  if (!folder.HasUserXattrs()) GTEST_SKIP() << "no user extended attributes here";
  const std::pair<const char*, const char*> cases[] = {
      {"0xa20", "0xa22"}, {"0xA20", "0xa22"}, {"0x2a0", "0x2a2"}, {"0xf20", "0xf22"}};
  int n = 0;
  for (const auto& [before, after] : cases) {
    const std::string name = "F" + std::to_string(n++) + ".TXT";
    folder.File(name);
    SetDosattrib(folder, name, before);
  }
  const test::ProgramRun run = Morval(folder, {"F?.TXT", "+H"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  n = 0;
  for (const auto& [before, after] : cases) {
    const std::string name = "F" + std::to_string(n++) + ".TXT";
    EXPECT_EQ(folder.Dosattrib(name), std::string(after)) << before;
  }
}

// A value MORVAL cannot read is named on standard error the first time the file is read,
// left as it is by a run that does not change the file, and replaced by a change.
TEST(DosattribOnDisk, AValueNotUnderstoodIsNamedOnceAndReplacedOnlyByAChange) {
  test::HostFolder folder;
  if (!folder.HasUserXattrs()) GTEST_SKIP() << "no user extended attributes here";
  folder.File("ODD.TXT");
  const std::string odd("0x20\0\0\x09\0\x09\0\0\0\x01\0\0\0\x20\0\0\0", 20);  // a version 9 record
  SetDosattrib(folder, "ODD.TXT", odd);
  const std::string warning =
      "morval: " + folder.path() + "/ODD.TXT: user.DOSATTRIB not understood; kept until the file is changed\n";
  const test::ProgramRun listing = Morval(folder, {"*.TXT"});
  EXPECT_EQ(listing.exit_code, 0);
  EXPECT_EQ(listing.err, warning);
  EXPECT_NE(listing.out.find("ODD.TXT         Attr\n"), std::string::npos) << listing.out;  // the text's word
  EXPECT_EQ(Morval(folder, {"ODD.TXT", "+A"}).err, warning);  // nothing to change: kept
  EXPECT_EQ(folder.Dosattrib("ODD.TXT"), odd);
  const test::ProgramRun change = Morval(folder, {"ODD.TXT", "+H"});
  EXPECT_EQ(change.exit_code, 0);
  EXPECT_EQ(change.err, warning);
  EXPECT_EQ(folder.Dosattrib("ODD.TXT"), "0x22");
}

}  // namespace
}  // namespace morval::host::dosattrib
