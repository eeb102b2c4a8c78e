// Names and strings of a registry export that do not decode are kept as they were, and the
// ANSI export format is refused rather than rewritten wrongly.

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/registry_tree.h"
#include "platform/text.h"

namespace kite {
namespace {

std::string utf16_file(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

TEST(RegistryText, LoneSurrogatesInNamesAndStringsSurviveARewrite) {
  // A key, a value name and a string value, each with an unpaired surrogate, as regedit writes.
  const std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n"
                              u"[HKEY_CURRENT_USER]\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n\r\n"
                              u"[HKEY_CURRENT_USER\\Software\\K\xD800y]\r\n"
                              u"\"n\xDC01me\"=\"v\xDBFF\x61lue\"\r\n\r\n";
  const std::string file = utf16_file(text);
  auto tree = parse_reg_file(file);
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_EQ(write_reg_file(*tree), file);
  // Changing something else leaves them as they were too.
  RegistryTree::set(*tree->create(Hive::current_user, "Software\\Other"), "x", RegValue{4, {1, 0, 0, 0}});
  const auto changed = write_reg_file(*tree);
  EXPECT_NE(changed.find(utf16_file(u"[HKEY_CURRENT_USER\\Software\\K\xD800y]").substr(2)), std::string::npos);
  EXPECT_NE(changed.find(utf16_file(u"\"n\xDC01me\"=\"v\xDBFF\x61lue\"").substr(2)), std::string::npos);
}

TEST(RegistryText, OnlyTheLineFeedUnitEndsALine) {
  // Units whose bytes hold 0A (0A0D, 010A, 0A00) are text; an odd last byte reads as U+FFFD.
  const std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER]\r\n\r\n"
                              u"[HKEY_CURRENT_USER\\K\x0A0Dy\x010A]\r\n"
                              u"\"n\x0A00\"=\"a\x0A0D\\\\b\\\"\x010A\"\r\n\r\n";
  const std::string file = utf16_file(text);
  auto tree = parse_reg_file(file);
  ASSERT_TRUE(tree) << tree.error();
  const RegKeyNode* key = tree->find(Hive::current_user, utf8_from_utf16(u"K\x0A0Dy\x010A"));
  ASSERT_NE(key, nullptr);
  const RegValue* value = RegistryTree::value(*key, utf8_from_utf16(u"n\x0A00"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, sz_value(utf8_from_utf16(u"a\x0A0D\\b\"\x010A")));
  EXPECT_EQ(write_reg_file(*tree), file);

  const auto odd = parse_reg_file(file + "A");
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error(), "line 8: unreadable value name");
}

TEST(RegistryText, EscapedCharactersOfAnyLengthAreTakenAsTheyAre) {
  // A backslash before a character that needs no escape keeps the character, whole.
  const std::string file = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n"
                           "\"a\"=\"\\\xC3\xA9\\x\"\r\n\"b\"=\"open\\\"\r\n";
  const auto tree = parse_reg_file(file);
  ASSERT_FALSE(tree);  // "open\" escapes its closing quote
  EXPECT_EQ(tree.error(), "line 5: unreadable value data");
  const auto fine = parse_reg_file(file.substr(0, file.find("\"b\"")));
  ASSERT_TRUE(fine) << fine.error();
  EXPECT_EQ(*RegistryTree::value(*fine->find(Hive::current_user, "K"), "a"), sz_value("\xC3\xA9x"));
}

TEST(RegistryText, BytesThatAreNotUtf8AreKeptAsTheirOwnCodeUnits) {
  const std::string file = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n"
                           "\"caf\xE9\"=\"ok\"\r\n\r\n";
  auto tree = parse_reg_file(file);
  ASSERT_TRUE(tree) << tree.error();
  const auto written = write_reg_file(*tree);
  EXPECT_NE(written.find(utf16_file(u"\"caf\xDCE9\"=\"ok\"").substr(2)), std::string::npos);
  auto again = parse_reg_file(written);
  ASSERT_TRUE(again);
  EXPECT_EQ(write_reg_file(*again), written);
}

TEST(RegistryText, TheAnsiFormatIsRefusedWithItsName) {
  const auto tree = parse_reg_file("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n\"a\"=\"\xE9\"\r\n");
  ASSERT_FALSE(tree);
  EXPECT_NE(tree.error().find("REGEDIT4"), std::string::npos);
}

TEST(RegistryText, DeepKeysAreCopiedWrittenAndFreedWithoutRecursion) {
  // A million levels to copy and free (far past any stack), a few thousand to write: the file
  // names every level's whole path, so its size grows with the square of the depth.
  const auto deep = [](int levels) {
    std::string path = "Software";
    for (int i = 0; i < levels; ++i) path += "\\k";
    return path;
  };
  {
    RegistryTree tree;
    RegistryTree::set(*tree.create(Hive::current_user, deep(1'000'000)), "v", RegValue{4, {7, 0, 0, 0}});
    RegistryTree copy = tree.clone();
    tree = std::move(copy);
  }
  RegistryTree tree;
  RegistryTree::set(*tree.create(Hive::current_user, deep(3000)), "v", RegValue{4, {7, 0, 0, 0}});
  const auto written = write_reg_file(tree.clone());
  auto read = parse_reg_file(written);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(write_reg_file(*read), written);
  EXPECT_NE(read->find(Hive::current_user, deep(3000)), nullptr);
}

TEST(RegistryText, ADeepKeyIsReadAndIndexedInMemoryThatGrowsWithItsDepth) {
  // Three hundred thousand levels in one header: an index that held each level's whole path
  // would need the square of that; a removal elsewhere indexes the tree again.
  std::string path = "Software";
  for (int i = 0; i < 300'000; ++i) path += "\\k";
  const std::string file = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\" + path +
                           "]\r\n\"v\"=dword:00000007\r\n\r\n[HKEY_CURRENT_USER\\Gone]\r\n\r\n"
                           "[-HKEY_CURRENT_USER\\Gone]\r\n\r\n[HKEY_CURRENT_USER\\" + path + "\\k]\r\n";
  const auto tree = parse_reg_file(file);
  ASSERT_TRUE(tree) << tree.error();
  const RegKeyNode* deep = tree->find(Hive::current_user, path);
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(*RegistryTree::value(*deep, "v"), (RegValue{4, {7, 0, 0, 0}}));
  ASSERT_EQ(deep->subkeys.size(), 1u);  // found again after the removal, not made twice
  EXPECT_EQ(tree->find(Hive::current_user, "Gone"), nullptr);
}

}  // namespace
}  // namespace kite
