// The registry adapter against Wine's real registry, under a key of its own in HKCU.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>

#include "platform/registry.h"
#include "platform/win32_machine.h"
#include "platform/win32_text.h"

namespace kite {
namespace {

class Win32Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = "Software\\KiteRegistryTest\\run-" + std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(::GetTickCount64());
  }
  void TearDown() override {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, win32::wide(base_).c_str());
  }
  RegKey create(std::string_view sub = "") {
    auto key = machine_.create_key(Hive::current_user, sub.empty() ? base_ : base_ + "\\" + std::string(sub));
    EXPECT_TRUE(key.has_value()) << (key ? 0 : key.error());
    return std::move(key.value());
  }

  Win32Machine machine_;
  std::string base_;
};

TEST_F(Win32Registry, EveryTypeKeepsItsCodeAndBytes) {
  std::vector<std::uint8_t> large(5000);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7);
  const std::vector<std::pair<std::string, RegValue>> values = {
      {"", sz_value("the default value")},
      {"text", sz_value("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC")},
      {"expand", {reg_type::expand_sz, utf16le_bytes(std::string("%SystemRoot%\\x") + '\0')}},
      {"binary", {reg_type::binary, {0x00, 0xFF, 0x81, 0x7F}}},
      {"dword", dword_value(0xDEADBEEF)},
      {"big endian", {reg_type::dword_big_endian, {1, 2, 3, 4}}},
      {"multi", {reg_type::multi_sz, utf16le_bytes(std::string("one\0two\0\0", 9))}},
      {"qword", {reg_type::qword, {1, 2, 3, 4, 5, 6, 7, 8}}},
      {"none", {reg_type::none, {}}},
      {"empty text", {reg_type::sz, {}}},
      {"odd dword", {reg_type::dword, {1, 2, 3}}},
      {"larger than the first buffer", {reg_type::binary, large}},
      {"long text", sz_value(std::string(3000, 'k'))},
      {"Wert \xC3\xBC \xE6\x97\xA5", dword_value(7)},
  };
  auto key = create();
  for (const auto& [name, value] : values) {
    ASSERT_TRUE(machine_.set_value(key, name, value).has_value()) << name;
  }
  for (const auto& [name, value] : values) {
    EXPECT_EQ(machine_.query_value(key, name), value) << name;
    EXPECT_EQ(read_value(machine_, Hive::current_user, base_, name), value) << name;
  }
  // Names compare without regard to ASCII case, as the engine's tables expect.
  EXPECT_EQ(read_value(machine_, Hive::current_user, base_, "DWORD"), dword_value(0xDEADBEEF));
  EXPECT_EQ(as_text(*read_value(machine_, Hive::current_user, base_, "multi")), "one\ntwo");
  EXPECT_EQ(as_u32(*read_value(machine_, Hive::current_user, base_, "big endian")), 0x01020304u);
}

TEST_F(Win32Registry, TypeCodesAboveElevenAreRefused) {
  auto key = create();
  ASSERT_TRUE(machine_.set_value(key, "odd type", {0x12, {1, 2}}).has_value());
  ASSERT_TRUE(machine_.set_value(key, "eleven", {11, {1, 2, 3, 4, 5, 6, 7, 8}}).has_value());
  EXPECT_FALSE(machine_.query_value(key, "odd type").has_value());
  EXPECT_EQ(read_value(machine_, Hive::current_user, base_, "odd type"), std::nullopt);
  EXPECT_TRUE(read_value(machine_, Hive::current_user, base_, "eleven").has_value());
}

TEST_F(Win32Registry, DeletingAndMissingThingsGiveTheSystemCodes) {
  auto key = create();
  ASSERT_TRUE(machine_.set_value(key, "gone soon", dword_value(1)).has_value());
  EXPECT_TRUE(machine_.delete_value(key, "gone soon").has_value());
  EXPECT_EQ(machine_.query_value(key, "gone soon"), std::unexpected(win_error::file_not_found));
  EXPECT_EQ(machine_.delete_value(key, "gone soon"), std::unexpected(win_error::file_not_found));
  EXPECT_EQ(machine_.open_key(Hive::current_user, base_ + "\\missing", key_read).error(),
            win_error::file_not_found);
  EXPECT_EQ(read_value(machine_, Hive::current_user, base_ + "\\missing", "x"), std::nullopt);

  // A key opened for reading refuses changes, as on Windows.
  auto reading = machine_.open_key(Hive::current_user, base_, key_read);
  ASSERT_TRUE(reading.has_value());
  EXPECT_EQ(machine_.set_value(*reading, "x", dword_value(1)),
            std::unexpected(win_error::access_denied));
  auto setting = machine_.open_key(Hive::current_user, base_, key_set_value);
  ASSERT_TRUE(setting.has_value());
  EXPECT_TRUE(machine_.set_value(*setting, "x", dword_value(1)).has_value());
  EXPECT_TRUE(machine_.delete_value(*setting, "x").has_value());
}

TEST_F(Win32Registry, CreateMakesTheWholePathAndEnumerationListsSubkeys) {
  const std::set<std::string> names = {"alpha", "Beta", "gamma \xC3\xBC", "delta"};
  for (const auto& name : names) create(name + "\\deeper\\still");
  auto parent = machine_.open_key(Hive::current_user, base_, key_read);
  ASSERT_TRUE(parent.has_value());
  std::set<std::string> seen;
  std::uint32_t index = 0;
  for (;; ++index) {
    auto name = machine_.enum_subkey(*parent, index);
    if (!name) {
      EXPECT_EQ(name.error(), win_error::no_more_items);
      break;
    }
    seen.insert(*name);
  }
  EXPECT_EQ(seen, names);
  EXPECT_EQ(index, names.size());
  EXPECT_TRUE(machine_.open_key(Hive::current_user, base_ + "\\alpha\\deeper\\still", key_read));
}

// A key goes only while it holds nothing: no value (not even the default one), no subkey.
TEST_F(Win32Registry, AnEmptyKeyIsDeletedAndAnyOtherStays) {
  struct Case {
    std::string_view name;
    void (*fill)(Win32Machine&, const RegKey&, const std::string&);
    std::expected<bool, SysError> deleted;
  };
  const Case cases[] = {
      {"empty", [](Win32Machine&, const RegKey&, const std::string&) {}, true},
      {"a value", [](Win32Machine& m, const RegKey& k, const std::string&) { ASSERT_TRUE(m.set_value(k, "v", dword_value(1))); }, false},
      {"the default value", [](Win32Machine& m, const RegKey& k, const std::string&) { ASSERT_TRUE(m.set_value(k, "", sz_value(""))); }, false},
      {"a subkey", [](Win32Machine& m, const RegKey&, const std::string& at) { ASSERT_TRUE(m.create_key(Hive::current_user, at + "\\sub")); }, false},
  };
  for (const Case& c : cases) {
    const std::string at = base_ + "\\" + std::string(c.name);
    c.fill(machine_, create(c.name), at);
    EXPECT_EQ(machine_.delete_empty_key(Hive::current_user, at), c.deleted) << c.name;
    EXPECT_EQ(machine_.open_key(Hive::current_user, at, key_read).has_value(), c.deleted != true) << c.name;
  }
  EXPECT_EQ(machine_.delete_empty_key(Hive::current_user, base_ + "\\missing"), std::unexpected(win_error::file_not_found));
}

TEST_F(Win32Registry, ErrorDescriptionsAreTheSystemsOneLine) {
  for (const SysError code : {2u, 5u, 87u, 259u}) {
    const auto text = machine_.error_description(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code;
  }
  EXPECT_NE(machine_.error_description(2), machine_.error_description(5));
}

}  // namespace
}  // namespace kite
