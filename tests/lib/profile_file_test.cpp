#include "lib/profile_file.h"

#include <gtest/gtest.h>

namespace kite {
namespace {

std::string file(std::string_view members) {
  return R"({"format":"kite-profile","version":1,)" + std::string(members) + "}";
}

TEST(ProfileFile, ReadsNameAndTweaksAndIgnoresWhatItDoesNotKnow) {
  const auto read = read_profile_file(
      R"({"format":"kite-profile","version":3,"name":"  Tournament ","written_by":"9.9.9",)"
      R"("tweaks":["nagle_off","game_mode","nagle_off"],"colour":{"any":"thing"}})");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->name, "Tournament");
  EXPECT_EQ(read->tweaks, (std::vector<std::string>{"nagle_off", "game_mode"}));
  EXPECT_EQ(read_profile_file(file(R"("name":"Empty","tweaks":[])"))->tweaks.size(), 0u);
  EXPECT_TRUE(read_profile_file(R"({"format":"kite-profile","version":2.0,"name":"A","tweaks":[]})").has_value());
  // Thirty characters outside ASCII still fit: the page counts them, not their bytes.
  std::string accents;
  for (int i = 0; i < 30; ++i) accents += "\xC3\xA9";
  EXPECT_TRUE(read_profile_file(file(R"("name":")" + accents + R"(","tweaks":[])")).has_value());
}

// Bytes of UTF-16 LE code units, after the byte-order mark.
std::string utf16le(std::u16string_view units) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

TEST(ProfileFile, ReadsTheEncodingsWindowsToolsWrite) {
  const struct {
    std::string bytes;
    std::optional<std::string> text;
  } cases[] = {
      {"{}", "{}"},
      {"\xEF\xBB\xBF{}", "{}"},                                   // UTF-8 with its mark (Out-File -Encoding utf8)
      {utf16le(u"{\"a\":\"\u00e9\U0001F3AE\"}\r\n"), "{\"a\":\"\xC3\xA9\xF0\x9F\x8E\xAE\"}\r\n"},  // Out-File
      {utf16le(u""), ""},
      {std::string("\xFF\xFE{\0}", 5), std::nullopt},            // an odd byte at the end
      {utf16le(u"{\"a\":\"\xD83C\"}"), std::nullopt},            // a lone surrogate
      {std::string("\xFE\xFF\0{", 4), std::nullopt},                          // UTF-16 BE is no Windows habit
      {"\xC3(", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(profile_file_text(c.bytes), c.text) << c.bytes;
  const auto read = read_profile_file(utf16le(u"{\"format\":\"kite-profile\",\"version\":1,\"name\":\"Lab\",\"tweaks\":[\"game_mode\"]}"));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->name, "Lab");
  EXPECT_EQ(read->tweaks, std::vector<std::string>{"game_mode"});
}

TEST(ProfileFile, RefusesWhatIsNotAProfileAndSaysWhy) {
  const struct {
    std::string text;
    std::string why;
  } cases[] = {
      {"", "it is not JSON"},
      {"{\"format\":", "it is not JSON"},
      {"\xFF\xFE{\0}", "it is not text"},
      {R"(["kite-profile"])", "it is not a JSON object"},
      {R"({"version":1,"name":"A","tweaks":[]})", "its format is not \"kite-profile\""},
      {R"({"format":"Kite-Profile","version":1,"name":"A","tweaks":[]})", "its format is not \"kite-profile\""},
      {R"({"format":"kite-profile","name":"A","tweaks":[]})", "its version is not a whole number from 1"},
      {R"({"format":"kite-profile","version":0,"name":"A","tweaks":[]})", "its version is not a whole number from 1"},
      {R"({"format":"kite-profile","version":"1","name":"A","tweaks":[]})", "its version is not a whole number from 1"},
      {R"({"format":"kite-profile","version":1.5,"name":"A","tweaks":[]})", "its version is not a whole number from 1"},
      {R"({"format":"kite-profile","version":-1,"name":"A","tweaks":[]})", "its version is not a whole number from 1"},
      {R"({"format":"kite-profile","version":0.0,"name":"A","tweaks":[]})", "its version is not a whole number from 1"},
      {file(R"("tweaks":[])"), "it has no name"},
      {file(R"("name":7,"tweaks":[])"), "it has no name"},
      {file(R"("name":"   ","tweaks":[])"), "its name is not 1 to 30 characters long"},
      {file(R"("name":"1234567890123456789012345678901","tweaks":[])"), "its name is not 1 to 30 characters long"},
      {file(R"("name":"A")"), "its tweaks are not a list of names"},
      {file(R"("name":"A","tweaks":"game_mode")"), "its tweaks are not a list of names"},
      {file(R"("name":"A","tweaks":["game_mode",5])"), "its tweaks are not a list of names"},
      {file(R"("name":"A","tweaks":[],"tweaks":["game_mode"])"), "it names a member twice"},
      {file(R"("name":"A","name":"B","tweaks":[])"), "it names a member twice"},
      {R"({"format":"kite-profile","version":1,"name":"A","tweaks":[],"x":{"k":1,"k":2}})", "it names a member twice"},
  };
  for (const auto& c : cases) {
    const auto read = read_profile_file(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    ASSERT_TRUE(std::holds_alternative<NotAProfile>(read.error())) << c.text;
    EXPECT_EQ(std::get<NotAProfile>(read.error()).why, c.why) << c.text;
  }
  EXPECT_EQ(profile_file_error_text("x.json", NotAProfile{"it is not JSON"}),
            "x.json is not a Kite Zozovovaz profile: it is not JSON.");
}

TEST(ProfileFile, ListsEveryUnknownIdentifierOnceAndAppliesNone) {
  // Identifiers match byte for byte; an action is not a toggle.
  const auto read = read_profile_file(
      file(R"("name":"A","tweaks":["game_mode","Game_Mode","warp_drive","flush_dns","warp_drive"])"));
  ASSERT_FALSE(read.has_value());
  ASSERT_TRUE(std::holds_alternative<UnknownTweaks>(read.error()));
  EXPECT_EQ(std::get<UnknownTweaks>(read.error()).ids,
            (std::vector<std::string>{"Game_Mode", "warp_drive", "flush_dns"}));
  EXPECT_EQ(profile_file_error_text("friend.json", read.error()),
            "friend.json names tweaks this version doesn't have: Game_Mode, warp_drive, flush_dns.");
}

TEST(ProfileFile, ALongListOfUnknownIdentifiersIsCutShort) {
  UnknownTweaks many;
  for (int i = 0; i < 13; ++i) many.ids.push_back("t" + std::to_string(i));
  EXPECT_EQ(profile_file_error_text("p.json", many),
            "p.json names tweaks this version doesn't have: t0, t1, t2, t3, t4, t5, t6, t7, t8, t9 and 3 more.");
}

}  // namespace
}  // namespace kite
