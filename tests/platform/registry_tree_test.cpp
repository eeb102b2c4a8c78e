#include "platform/registry_tree.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/registry.h"

namespace kite {
namespace {

std::string utf16_file(std::string_view utf8) {
  std::string bytes = "\xFF\xFE";
  for (const auto unit : utf16_from_utf8(utf8)) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

constexpr std::string_view sample =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Control Panel\\Mouse]\r\n"
    "@=\"default\"\r\n"
    "\"MouseSpeed\"=\"1\"\r\n"
    "\"Quote \\\"q\\\"\"=\"C:\\\\Path\\\\\"\r\n"
    "\"Flags\"=dword:0000001f\r\n"
    "\"Curve\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
    "  16,17,18\r\n"
    "\"Big\"=hex(b):00,00,00,00,03,00,00,00\r\n"
    "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
    "\"Odd\"=hex(4):01,02\r\n"
    "\"Gone\"=-\r\n"
    "\r\n"
    "[HKEY_USERS\\.DEFAULT\\Keep]\r\n"
    "\"x\"=dword:00000001\r\n"
    "\r\n";

TEST(RegFile, ReadsUtf16AndUtf8ExportsAlike) {
  for (const auto& bytes : {utf16_file(sample), std::string(sample)}) {
    auto tree = parse_reg_file(bytes);
    ASSERT_TRUE(tree) << tree.error();
    const RegKeyNode* mouse = tree->find(Hive::current_user, "control panel\\MOUSE");
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(*RegistryTree::value(*mouse, ""), sz_value("default"));
    EXPECT_EQ(*RegistryTree::value(*mouse, "mousespeed"), sz_value("1"));
    EXPECT_EQ(*RegistryTree::value(*mouse, "Quote \"q\""), sz_value("C:\\Path\\"));
    EXPECT_EQ(*RegistryTree::value(*mouse, "Flags"), dword_value(31));
    EXPECT_EQ(RegistryTree::value(*mouse, "Curve")->data.size(), 25u);
    EXPECT_EQ(as_u64(*RegistryTree::value(*mouse, "Big")), 12884901888u);
    EXPECT_EQ(as_text(*RegistryTree::value(*mouse, "Multi")), "a\nb");
    EXPECT_EQ(*RegistryTree::value(*mouse, "Odd"), (RegValue{4, {1, 2}}));
    EXPECT_EQ(RegistryTree::value(*mouse, "Gone"), nullptr);
  }
}

TEST(RegFile, WritesWhatRegeditWritesAndReadsItBackUnchanged) {
  auto tree = parse_reg_file(sample);
  ASSERT_TRUE(tree);
  const auto written = write_reg_file(*tree);
  ASSERT_TRUE(written.starts_with("\xFF\xFE" "W\0i\0n\0"));
  auto again = parse_reg_file(written);
  ASSERT_TRUE(again);
  EXPECT_EQ(write_reg_file(*again), written);
  EXPECT_NE(again->find("HKEY_USERS", ".DEFAULT\\Keep"), nullptr);  // other roots survive
  const auto text = utf8_replacing_lone_surrogates(reinterpret_cast<const std::uint8_t*>(written.data()) + 2,
                                      written.size() - 2);
  EXPECT_NE(text.find("\"Odd\"=hex(4):01,02\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"Flags\"=dword:0000001f\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"Quote \\\"q\\\"\"=\"C:\\\\Path\\\\\"\r\n"), std::string::npos);
  EXPECT_EQ(text.find('\n', 0), text.find("\r\n", 0) + 1);
}

// How many bytes (all 0xab) stand on each physical line of the one value of key K.
std::vector<std::size_t> bytes_per_line(const std::string& file) {
  const auto text = utf8_replacing_lone_surrogates(reinterpret_cast<const std::uint8_t*>(file.data()) + 2,
                                      file.size() - 2);
  constexpr std::string_view key = "[HKEY_CURRENT_USER\\K]\r\n";
  std::vector<std::size_t> counts;
  for (auto at = text.find(key) + key.size();;) {
    const auto end = text.find("\r\n", at);
    const auto line = std::string_view(text).substr(at, end - at);
    std::size_t count = 0;
    for (auto hit = line.find("ab"); hit != std::string_view::npos; hit = line.find("ab", hit + 2)) ++count;
    counts.push_back(count);
    if (!line.ends_with('\\')) return counts;
    at = end + 2;
  }
}

TEST(RegFile, WrapsHexLinesWhereRegeditWrapsThem) {
  struct Case {
    std::string name;
    std::uint32_t type;
    std::size_t size;
    std::vector<std::size_t> lines;
  };
  const std::string long_name(80, 'n');
  const Case cases[] = {
      {"Curve", reg_type::binary, 22, {22}},          // the last byte takes no comma and no wrap
      {"Curve", reg_type::binary, 23, {22, 1}},       // the 22nd byte's comma reaches column 77
      {"Curve", reg_type::binary, 47, {22, 25}},      // 25 on a continuation line, the last one bare
      {"Curve", reg_type::binary, 48, {22, 25, 1}},   // a 26th byte goes on, even as the last
      {"Curve", reg_type::binary, 73, {22, 25, 25, 1}},
      {"Path", reg_type::expand_sz, 48, {21, 25, 2}},  // hex(2): is three columns wider
      {"", reg_type::multi_sz, 48, {23, 25}},          // @=hex(7):
      {"Gr\xC3\xB6\xC3\x9F" "e", reg_type::binary, 23, {22, 1}},  // columns are UTF-16 units
      {long_name, reg_type::binary, 3, {1, 2}},        // past column 77 already: one byte, then on
      {"Empty", reg_type::binary, 0, {0}},
  };
  for (const auto& c : cases) {
    RegistryTree tree;
    auto* key = tree.create(Hive::current_user, "K");
    RegistryTree::set(*key, c.name, RegValue{c.type, std::vector<std::uint8_t>(c.size, 0xab)});
    const auto written = write_reg_file(tree);
    EXPECT_EQ(bytes_per_line(written), c.lines) << c.name << " " << c.size;
    auto back = parse_reg_file(written);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(RegistryTree::value(*back->find(Hive::current_user, "K"), c.name)->data.size(), c.size);
  }
}

// Keys and values found again however a file returns to them: a key named again in other case,
// a child before its parent, a key removed and made anew, and a value set twice in a key with
// many values.
TEST(RegFile, KeysAndValuesNamedAgainAreTheSameOnes) {
  std::string file =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\A\\B\\C]\r\n\"c\"=dword:00000001\r\n\r\n"
      "[HKEY_CURRENT_USER\\A]\r\n\"a\"=dword:00000001\r\n\r\n"
      "[HKEY_CURRENT_USER\\A\\B]\r\n\r\n"
      "[HKEY_CURRENT_USER\\A\\D]\r\n\r\n"
      "[hkey_current_user\\a\\b\\c]\r\n\"C\"=dword:00000002\r\n\r\n"
      "[HKEY_CURRENT_USER\\A\\\\B\\C\\]\r\n\"d\"=dword:00000003\r\n\r\n"
      "[-HKEY_CURRENT_USER\\A\\D]\r\n\r\n"
      "[HKEY_CURRENT_USER\\A\\d\\E]\r\n\r\n"
      "[HKEY_CURRENT_USER\\Many]\r\n";
  for (int v = 0; v < 40; ++v) file += "\"v" + std::to_string(v) + "\"=dword:00000000\r\n";
  file += "\"V7\"=dword:00000007\r\n\"v39\"=-\r\n\"v39\"=dword:00000039\r\n";
  const auto tree = parse_reg_file(file);
  ASSERT_TRUE(tree) << tree.error();
  const RegKeyNode* a = tree->find(Hive::current_user, "A");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->subkeys.size(), 2u);  // B, and D made anew
  EXPECT_EQ(a->subkeys[0]->name, "B");
  EXPECT_EQ(a->subkeys[1]->name, "d");
  EXPECT_EQ(a->subkeys[1]->subkeys.size(), 1u);
  const RegKeyNode* c = tree->find(Hive::current_user, "A\\B\\C");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(a->subkeys[0]->subkeys.size(), 1u);
  EXPECT_EQ(c->values.size(), 2u);
  EXPECT_EQ(*RegistryTree::value(*c, "c"), dword_value(2));
  EXPECT_EQ(*RegistryTree::value(*c, "d"), dword_value(3));
  const RegKeyNode* many = tree->find(Hive::current_user, "Many");
  ASSERT_NE(many, nullptr);
  EXPECT_EQ(many->values.size(), 40u);
  EXPECT_EQ(many->values[7].first, "v7");
  EXPECT_EQ(*RegistryTree::value(*many, "v7"), dword_value(7));
  EXPECT_EQ(many->values.back().first, "v39");
  EXPECT_EQ(*RegistryTree::value(*many, "v39"), dword_value(0x39));
}

TEST(RegFile, RefusesWhatIsNotAnExport) {
  for (const std::string_view bad : {"", "[HKEY_CURRENT_USER\\A]\r\n",
                                     "Windows Registry Editor Version 5.00\r\n\"a\"=dword:1\r\n",
                                     "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=dword:xyz\r\n"}) {
    EXPECT_FALSE(parse_reg_file(bad)) << bad;
  }
}

TEST(RegistryRights, WithoutAdministratorRightsTheMachineHiveRefusesChanges) {
  RegistryTree tree;
  tree.create(Hive::local_machine, "SOFTWARE");
  tree.create(Hive::current_user, "Software");
  EXPECT_TRUE(tree_ops::open(tree, Hive::local_machine, "SOFTWARE", key_read, false));
  EXPECT_EQ(tree_ops::open(tree, Hive::local_machine, "SOFTWARE", key_write, false),
            std::unexpected(win_error::access_denied));
  EXPECT_TRUE(tree_ops::open(tree, Hive::local_machine, "SOFTWARE", key_write, true));
  EXPECT_EQ(tree_ops::create(tree, Hive::local_machine, "SOFTWARE\\X", false),
            std::unexpected(win_error::access_denied));
  EXPECT_TRUE(tree_ops::create(tree, Hive::current_user, "Software\\X\\Y", false));
  EXPECT_EQ(tree_ops::set(tree, Hive::current_user, "Software", key_read, "v", dword_value(1), false),
            std::unexpected(win_error::access_denied));  // opened for reading only
  EXPECT_EQ(tree_ops::open(tree, Hive::current_user, "Software\\Missing", key_read, false),
            std::unexpected(win_error::file_not_found));
  EXPECT_EQ(tree_ops::erase(tree, Hive::current_user, "Software", key_set_value, "v", false),
            std::unexpected(win_error::file_not_found));
  EXPECT_EQ(tree_ops::subkey(tree, Hive::current_user, "Software", 1),
            std::unexpected(win_error::no_more_items));
}

TEST(TypedReads, TextNumbersAndWhatCountsAsAbsent) {
  EXPECT_EQ(as_text(sz_value("Windows 10 Pro")), "Windows 10 Pro");
  EXPECT_EQ(as_text(RegValue{reg_type::sz, {'a', 0, 0, 0, 0, 0}}), "a");  // trailing NULs go
  EXPECT_EQ(as_text(RegValue{reg_type::expand_sz, {'a', 0}}), "a");       // no NUL at all
  EXPECT_EQ(as_text(RegValue{reg_type::sz, {0x00, 0xD8, 'b', 0}}), "\xEF\xBF\xBD" "b");
  EXPECT_EQ(as_text(RegValue{reg_type::binary, {'a', 0}}), std::nullopt);
  EXPECT_EQ(as_u32(RegValue{reg_type::dword, {0x78, 0x56, 0x34, 0x12}}), 0x12345678u);
  EXPECT_EQ(as_u32(RegValue{reg_type::dword_big_endian, {0x12, 0x34, 0x56, 0x78}}), 0x12345678u);
  EXPECT_EQ(as_u32(RegValue{reg_type::dword, {1, 0, 0}}), std::nullopt);
  EXPECT_EQ(as_u32(RegValue{reg_type::binary, {1, 0, 0, 0}}), std::nullopt);
  EXPECT_EQ(as_u64(RegValue{reg_type::qword, {0, 0, 0, 0, 3, 0, 0, 0}}), 12884901888u);
  EXPECT_EQ(as_u64(RegValue{reg_type::qword, {0, 0, 0, 0}}), std::nullopt);
  EXPECT_EQ(as_u64(RegValue{reg_type::dword, {0, 0, 0, 0, 3, 0, 0, 0}}), std::nullopt);
}

}  // namespace
}  // namespace kite

#include "support/fake_machine.h"

namespace kite {
namespace {

TEST(ReadValue, TypeCodesAboveElevenAndMissingKeysAreAbsent) {
  test::FakeMachine machine;
  machine.put(Hive::local_machine, "SOFTWARE\\K", "odd", RegValue{12, {1}});
  machine.put(Hive::local_machine, "SOFTWARE\\K", "ok", RegValue{11, {1, 0, 0, 0, 0, 0, 0, 0}});
  EXPECT_EQ(read_value(machine, Hive::local_machine, "SOFTWARE\\K", "odd"), std::nullopt);
  EXPECT_EQ(read_value(machine, Hive::local_machine, "SOFTWARE\\K", "ok"),
            (RegValue{11, {1, 0, 0, 0, 0, 0, 0, 0}}));
  EXPECT_EQ(read_value(machine, Hive::local_machine, "SOFTWARE\\None", "ok"), std::nullopt);
}

}  // namespace
}  // namespace kite
