#include "platform/host/host_dosattrib.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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
       std::string("0x2\0", 4) + Bytes({3, 0, 0, 0, 3, 0, 0, 0, 0x10, 0, 0, 0, 0x21, 0, 0, 0}), 0x2},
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
}

}  // namespace
}  // namespace morval::host::dosattrib
