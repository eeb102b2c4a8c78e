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

std::string deep_path(std::size_t levels, std::string_view name = "k") {
  std::string path = "Software";
  for (std::size_t i = 1; i < levels; ++i) path.append("\\").append(name);
  return path;
}

std::string reg_file(std::string_view body) {
  return "Windows Registry Editor Version 5.00\r\n\r\n" + std::string(body);
}

TEST(RegistryText, DeepKeysAreCopiedWrittenAndFreedWithoutRecursion) {
  // A million levels to copy and free (far past any stack); keys made by the registry calls are
  // each written with their own header, as regedit lists them, and read back as deep as Windows
  // keeps them.
  {
    RegistryTree tree;
    RegistryTree::set(*tree.create(Hive::current_user, deep_path(1'000'000)), "v", RegValue{4, {7, 0, 0, 0}});
    RegistryTree copy = tree.clone();
    tree = std::move(copy);
  }
  RegistryTree tree;
  RegistryTree::set(*tree.create(Hive::current_user, deep_path(max_key_depth)), "v", RegValue{4, {7, 0, 0, 0}});
  const auto written = write_reg_file(tree.clone());
  EXPECT_NE(written.find(utf16_file(u"[HKEY_CURRENT_USER\\Software\\k]\r\n\r\n").substr(2)), std::string::npos);
  auto read = parse_reg_file(written);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(write_reg_file(*read), written);
  EXPECT_NE(read->find(Hive::current_user, deep_path(max_key_depth)), nullptr);
}

TEST(RegistryText, KeysDeeperOrLongerNamedThanWindowsHoldsAreRefusedWithTheirLine) {
  const std::string long_name(256, 'n');
  const std::string wide_name = [] {  // 128 characters outside the BMP: 256 UTF-16 units
    std::string s;
    for (int i = 0; i < 128; ++i) s += "\xF0\x9F\x8E\xAE";
    return s;
  }();
  const struct {
    std::string path;
    std::string error;  // empty: read
  } cases[] = {
      {deep_path(max_key_depth), ""},
      {deep_path(max_key_depth) + "\\\\", ""},  // empty parts are no level
      {deep_path(max_key_depth + 1), "line 5: a key more than 512 levels deep"},
      {"-" + deep_path(max_key_depth + 1), "line 5: a key more than 512 levels deep"},
      {"Software\\" + std::string(255, 'n'), ""},
      {"Software\\" + std::string(127, 'n') + "\xF0\x9F\x8E\xAE", ""},
      {"Software\\" + long_name + "\\k", "line 5: a key name longer than 255 characters"},
      {"Software\\" + wide_name, "line 5: a key name longer than 255 characters"},
  };
  for (const auto& c : cases) {
    const auto tree = parse_reg_file(reg_file("[HKEY_CURRENT_USER\\Software]\r\n\r\n[HKEY_CURRENT_USER\\" +
                                              c.path + "]\r\n\"v\"=dword:00000007\r\n"));
    if (c.error.empty()) {
      EXPECT_TRUE(tree) << c.path.size() << ": " << tree.error();
    } else {
      ASSERT_FALSE(tree) << c.path.size();
      EXPECT_EQ(tree.error(), c.error);
    }
  }
}

TEST(RegistryText, ADeepKeyNamedOnceIsWrittenOnce) {
  // Every level of a key 512 deep with 255-character names in its own header would take
  // 512 * 512 * 128 characters, a file of 64 MiB from one line; the levels the file did not name
  // are left to the key's own header, and those it named stay.
  const auto path = deep_path(max_key_depth, std::string(255, 'k'));
  const std::string file = utf16_file(utf16_from_utf8(reg_file(
      "[HKEY_CURRENT_USER]\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n\r\n[HKEY_CURRENT_USER\\" + path +
      "]\r\n\"v\"=dword:00000007\r\n\r\n")));
  auto tree = parse_reg_file(file);
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_EQ(write_reg_file(*tree), file);
  // Opening a level between, as a change does before it writes, names nothing new; a value on
  // it, or a removal below it, names that level again.
  const auto middle = deep_path(200, std::string(255, 'k'));
  ASSERT_EQ(tree->create(Hive::current_user, middle), tree->find(Hive::current_user, middle));
  EXPECT_EQ(write_reg_file(*tree), file);
  RegistryTree::set(*tree->find(Hive::current_user, middle), "m", RegValue{4, {1, 0, 0, 0}});
  auto written = write_reg_file(*tree);
  EXPECT_LT(written.size(), 2 * file.size() + 1024);
  auto again = parse_reg_file(written);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*RegistryTree::value(*again->find(Hive::current_user, middle), "m"), (RegValue{4, {1, 0, 0, 0}}));
  EXPECT_NE(again->find(Hive::current_user, path), nullptr);
  ASSERT_TRUE(tree->remove_key("HKEY_CURRENT_USER", deep_path(300, std::string(255, 'k'))));
  written = write_reg_file(*tree);
  EXPECT_LT(written.size(), 2 * file.size());
  again = parse_reg_file(written);
  ASSERT_TRUE(again) << again.error();
  const RegKeyNode* leaf = again->find(Hive::current_user, deep_path(299, std::string(255, 'k')));
  ASSERT_NE(leaf, nullptr);
  EXPECT_TRUE(leaf->subkeys.empty());
}

TEST(RegistryText, AValueSetAndRemovedAgainLeavesTheFileAsItWas) {
  // The file names only the key below; a change gives the level between a value, the file is
  // written and read again with it, and the value goes: the file is back byte for byte.
  const std::string file = utf16_file(utf16_from_utf8(reg_file(
      "[HKEY_LOCAL_MACHINE]\r\n\r\n[HKEY_LOCAL_MACHINE\\Control\\Class]\r\n\"c\"=\"x\"\r\n\r\n")));
  auto tree = parse_reg_file(file);
  ASSERT_TRUE(tree) << tree.error();
  ASSERT_EQ(write_reg_file(*tree), file);
  RegistryTree::set(*tree->find(Hive::local_machine, "Control"), "v", RegValue{4, {1, 0, 0, 0}});
  auto with_value = parse_reg_file(write_reg_file(*tree));
  ASSERT_TRUE(with_value) << with_value.error();
  ASSERT_TRUE(RegistryTree::erase(*with_value->find(Hive::local_machine, "Control"), "v"));
  EXPECT_EQ(write_reg_file(*with_value), file);
}

TEST(RegistryText, ADeepKeyIsFoundAgainAfterARemovalElsewhere) {
  const auto path = deep_path(max_key_depth - 1);
  const auto tree = parse_reg_file(reg_file("[HKEY_CURRENT_USER\\" + path +
                                            "]\r\n\"v\"=dword:00000007\r\n\r\n[HKEY_CURRENT_USER\\Gone]\r\n\r\n"
                                            "[-HKEY_CURRENT_USER\\Gone]\r\n\r\n[HKEY_CURRENT_USER\\" + path + "\\k]\r\n"));
  ASSERT_TRUE(tree) << tree.error();
  const RegKeyNode* deep = tree->find(Hive::current_user, path);
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(*RegistryTree::value(*deep, "v"), (RegValue{4, {7, 0, 0, 0}}));
  ASSERT_EQ(deep->subkeys.size(), 1u);  // found again after the removal, not made twice
  EXPECT_EQ(tree->find(Hive::current_user, "Gone"), nullptr);
}

TEST(RegistryText, RemovalsCostWhatTheyRemove) {
  // Three hundred thousand keys under one parent, each removed by its own line, and some made
  // again: a removal that indexed the tree again or walked the siblings would take the square.
  constexpr int keys = 300'000;
  std::string body = "[HKEY_CURRENT_USER\\Software]\r\n\r\n";
  for (int i = 0; i < keys; ++i) body += "[HKEY_CURRENT_USER\\Software\\k" + std::to_string(i) + "]\r\n";
  for (int i = 0; i < keys; ++i) {
    if (i % 1000 != 7) body += "[-HKEY_CURRENT_USER\\Software\\K" + std::to_string(i) + "]\r\n";
  }
  body += "[HKEY_CURRENT_USER\\Software\\k8]\r\n\"v\"=dword:00000008\r\n\r\n";
  const auto tree = parse_reg_file(reg_file(body));
  ASSERT_TRUE(tree) << tree.error();
  const RegKeyNode* software = tree->find(Hive::current_user, "Software");
  ASSERT_NE(software, nullptr);
  ASSERT_EQ(software->subkeys.size(), keys / 1000 + 1u);
  EXPECT_EQ(software->subkeys.front()->name, "k7");
  EXPECT_EQ(software->subkeys.back()->name, "k8");
  EXPECT_EQ(*RegistryTree::value(*software->subkeys.back(), "v"), (RegValue{4, {8, 0, 0, 0}}));
  EXPECT_EQ(tree->find(Hive::current_user, "Software\\k9"), nullptr);
}

}  // namespace
}  // namespace kite
