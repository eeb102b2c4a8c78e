#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <random>

namespace kite {
namespace {

TEST(ParseDecimal, TakesOneSignAndTheWholeText) {
  const struct {
    const char* text;
    std::optional<std::int32_t> number;
  } cases[] = {
      {"0", 0},
      {"+7", 7},
      {"-12", -12},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"2147483647", 2147483647},
      {"2147483648", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"-+1", std::nullopt},
      {"++1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1x", std::nullopt},
      {"0x10", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_decimal<std::int32_t>(c.text), c.number) << '"' << c.text << '"';
}

TEST(ParseDecimal, FollowsTheTypeAsked) {
  EXPECT_EQ(parse_decimal<std::uint32_t>("4294967295"), 4294967295u);
  EXPECT_EQ(parse_decimal<std::uint32_t>("4294967296"), std::nullopt);
  EXPECT_EQ(parse_decimal<std::uint32_t>("-1"), std::nullopt);
  EXPECT_EQ(parse_decimal<std::uint32_t>("+22631"), 22631u);
  EXPECT_EQ(parse_decimal<double>("+12.5"), 12.5);
  EXPECT_EQ(parse_decimal<double>("-0.25"), -0.25);
  EXPECT_EQ(parse_decimal<double>("+-1"), std::nullopt);
  EXPECT_EQ(parse_decimal<double>("12ms"), std::nullopt);
}

TEST(ParseDecimal, TheTrimmedFormAllowsWhiteSpaceAroundOnly) {
  EXPECT_EQ(parse_decimal_trimmed<std::int32_t>(" \t10\r\n"), 10);
  EXPECT_EQ(parse_decimal_trimmed<std::int32_t>("\v-3\f"), -3);
  EXPECT_EQ(parse_decimal_trimmed<std::int32_t>("1 0"), std::nullopt);
  EXPECT_EQ(parse_decimal_trimmed<std::int32_t>("+ 1"), std::nullopt);
  EXPECT_EQ(parse_decimal_trimmed<std::int32_t>("  "), std::nullopt);
}

TEST(AsciiCase, OnlyAsciiLettersFold) {
  EXPECT_TRUE(equal_ignoring_ascii_case("HKEY_Local_Machine", "hkey_local_machine"));
  EXPECT_FALSE(equal_ignoring_ascii_case("abc", "abcd"));
  EXPECT_FALSE(equal_ignoring_ascii_case("[", "{"));  // 0x5B and 0x7B are 32 apart but no letters
  EXPECT_FALSE(equal_ignoring_ascii_case("\xC3\x89", "\xC3\xA9"));  // É and é stay apart
  EXPECT_TRUE(contains_ignoring_ascii_case("Reply from 1.1.1.1: time=12ms ttl=57", "TTL="));
  EXPECT_TRUE(contains_ignoring_ascii_case("FortniteClient-Win64-Shipping.exe", "fortniteclient"));
  EXPECT_FALSE(contains_ignoring_ascii_case("TTL", "TTL="));
  EXPECT_TRUE(contains_ignoring_ascii_case("", ""));
}

}  // namespace
}  // namespace kite

namespace kite {
namespace {

// The fast paths for ASCII give what the plain codecs give, across every mix of ASCII and other
// characters: pairs split at a four-unit boundary, unpaired surrogates, an odd last byte, bytes
// that are not UTF-8.
TEST(Utf16Codecs, FastPathsAgreeWithThePlainCodecs) {
  std::mt19937 random(16);
  constexpr char16_t pieces[] = {u'a', u'Z', u'\\', 0x7F, 0x80, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xDC00, 0, u'\r'};
  for (int round = 0; round < 2000; ++round) {
    std::u16string units;
    const auto length = random() % 40;
    for (std::size_t i = 0; i < length; ++i) units.push_back(pieces[random() % std::size(pieces)]);
    std::vector<std::uint8_t> bytes;
    for (const char16_t u : units) {
      bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    EXPECT_EQ(utf8_replacing_lone_surrogates(bytes.data(), bytes.size()), utf8_from_utf16(units));
    EXPECT_EQ(utf16_from_utf8(utf8_keeping_lone_surrogates(bytes.data(), bytes.size())), units);
    bytes.push_back('x');
    EXPECT_EQ(utf8_replacing_lone_surrogates(bytes.data(), bytes.size()), utf8_from_utf16(units) + "\xEF\xBF\xBD");

    std::string utf8;
    for (std::size_t i = 0; i < length; ++i) utf8.push_back(static_cast<char>(random() % 3 == 0 ? 0x80 + random() % 0x80 : random() % 0x80));
    utf8 += utf8_from_utf16(units);
    const auto reference = utf16_from_utf8(utf8);
    std::vector<std::uint8_t> expected;
    for (const char16_t u : reference) {
      expected.push_back(static_cast<std::uint8_t>(u & 0xFF));
      expected.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    EXPECT_EQ(utf16le_bytes(utf8), expected);
  }
}

// What each decoder does with a surrogate that has no partner: the replacing one gives U+FFFD,
// the keeping one the three bytes that stand for it, also after a run of ASCII long enough for
// the fast path. Whole pairs, in either order of lone halves, and an odd last byte show alike.
TEST(Utf16Codecs, LoneSurrogatesAreReplacedOrKept) {
  const struct {
    std::u16string units;
    std::string replaced;
    std::string kept;
  } cases[] = {
      {u"a\xD800" u"b", "a\xEF\xBF\xBD" "b", "a\xED\xA0\x80" "b"},
      {u"\xDC00", "\xEF\xBF\xBD", "\xED\xB0\x80"},
      {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xED\xB8\x80\xED\xA0\xBD"},
      {u"\xD83D\xDE00", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {u"0123456789abcdefXYZ\xDBFF", "0123456789abcdefXYZ\xEF\xBF\xBD", "0123456789abcdefXYZ\xED\xAF\xBF"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes;
    for (const char16_t u : c.units) {
      bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    EXPECT_EQ(utf8_replacing_lone_surrogates(bytes.data(), bytes.size()), c.replaced) << c.kept;
    EXPECT_EQ(utf8_keeping_lone_surrogates(bytes.data(), bytes.size()), c.kept) << c.kept;
    bytes.push_back(0x41);
    EXPECT_EQ(utf8_replacing_lone_surrogates(bytes.data(), bytes.size()), c.replaced + "\xEF\xBF\xBD");
    EXPECT_EQ(utf8_keeping_lone_surrogates(bytes.data(), bytes.size()), c.kept + "\xEF\xBF\xBD");
  }
}

}  // namespace
}  // namespace kite
