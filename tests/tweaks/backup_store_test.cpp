#include "tweaks/backup_store.h"

#include <chrono>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/fake_machine.h"

namespace kite {
namespace {

using test::FakeMachine;
using test::TempFolder;

// The memory-compression marker of a machine whose compression was on, line by line.
constexpr std::string_view marker_file =
    "[\n"
    "  {\n"
    "    \"Reg\": {\n"
    "      \"hklm\": true,\n"
    "      \"path\": \"memory_compression_marker\",\n"
    "      \"name\": \"was_on\",\n"
    "      \"old\": [\n"
    "        4,\n"
    "        [\n"
    "          1,\n"
    "          0,\n"
    "          0,\n"
    "          0\n"
    "        ]\n"
    "      ]\n"
    "    }\n"
    "  }\n"
    "]";

TEST(BackupFormat, WritesTheMarkerFileByteForByte) {
  const std::vector<Saved> records{
      saved::Reg{true, "memory_compression_marker", "was_on", RegValue{4, {1, 0, 0, 0}}}};
  EXPECT_EQ(backup_text(records), marker_file);
  EXPECT_EQ(parse_backup(marker_file), records);
}

// One record of every variant, with texts that need escaping, in the one layout.
constexpr std::string_view every_variant_file =
    "[\n"
    "  {\n"
    "    \"Reg\": {\n"
    "      \"hklm\": false,\n"
    "      \"path\": \"Control Panel\\\\Mouse\",\n"
    "      \"name\": \"say \\\"hi\\\"\\t\\u0001\\u001f\\b\\f\\n\\r\x7f\xc3\xa9\",\n"
    "      \"old\": [\n"
    "        1,\n"
    "        []\n"
    "      ]\n"
    "    }\n"
    "  },\n"
    "  {\n"
    "    \"Reg\": {\n"
    "      \"hklm\": true,\n"
    "      \"path\": \"wifi_power_marker\",\n"
    "      \"name\": \"applied\",\n"
    "      \"old\": null\n"
    "    }\n"
    "  },\n"
    "  {\n"
    "    \"Ini\": {\n"
    "      \"section\": \"/Script/FortniteGame.FortGameUserSettings\",\n"
    "      \"key\": \"bMotionBlur\",\n"
    "      \"old\": \"True\"\n"
    "    }\n"
    "  },\n"
    "  {\n"
    "    \"Ini\": {\n"
    "      \"section\": \"S\",\n"
    "      \"key\": \"K\",\n"
    "      \"old\": null\n"
    "    }\n"
    "  },\n"
    "  {\n"
    "    \"Power\": {\n"
    "      \"previous\": \"381b4222-f694-41f0-9685-ff5bb260df2e\",\n"
    "      \"created\": null\n"
    "    }\n"
    "  },\n"
    "  {\n"
    "    \"Dns\": {\n"
    "      \"adapters\": [\n"
    "        [\n"
    "          12,\n"
    "          \"1.1.1.1\"\n"
    "        ],\n"
    "        [\n"
    "          7,\n"
    "          \"\"\n"
    "        ]\n"
    "      ]\n"
    "    }\n"
    "  },\n"
    "  {\n"
    "    \"Dns\": {\n"
    "      \"adapters\": []\n"
    "    }\n"
    "  },\n"
    "  {\n"
    "    \"PowerSetting\": {\n"
    "      \"scheme\": \"381b4222-f694-41f0-9685-ff5bb260df2e\",\n"
    "      \"sub\": \"54533251-82be-4824-96c1-47b60b740d00\",\n"
    "      \"setting\": \"893dee8e-2bef-41e0-89c6-b55d0929964c\",\n"
    "      \"ac\": 5,\n"
    "      \"dc\": 4294967295\n"
    "    }\n"
    "  }\n"
    "]";

std::vector<Saved> every_variant() {
  return {
      saved::Reg{false, "Control Panel\\Mouse", "say \"hi\"\t\x01\x1f\b\f\n\r\x7f\xc3\xa9",
                 RegValue{1, {}}},
      saved::Reg{true, "wifi_power_marker", "applied", std::nullopt},
      saved::Ini{"/Script/FortniteGame.FortGameUserSettings", "bMotionBlur", "True"},
      saved::Ini{"S", "K", std::nullopt},
      saved::Power{"381b4222-f694-41f0-9685-ff5bb260df2e", std::nullopt},
      saved::Dns{{{12, "1.1.1.1"}, {7, ""}}},
      saved::Dns{},
      saved::PowerSetting{"381b4222-f694-41f0-9685-ff5bb260df2e",
                          "54533251-82be-4824-96c1-47b60b740d00",
                          "893dee8e-2bef-41e0-89c6-b55d0929964c", 5, 4294967295u},
  };
}

TEST(BackupFormat, WritesEveryVariantInTheLayoutAndReadsItBack) {
  EXPECT_EQ(backup_text(every_variant()), every_variant_file);
  EXPECT_EQ(parse_backup(every_variant_file), every_variant());
  EXPECT_EQ(backup_text({}), "[]");
  EXPECT_EQ(parse_backup("[]"), std::vector<Saved>{});
}

TEST(BackupFormat, ReadsAnyWhitespaceMemberOrderAndDefaults) {
  const auto records = parse_backup(
      " \r\n[ {\"Power\" :{\"previous\":\"a\"}},{\"Reg\":{\"name\":\"n\",\"extra\":[1,{}],"
      "\"path\":\"p\",\"hklm\":false}} ,{\"Ini\":{\"key\":\"k\",\"section\":\"s\"}}]\t\n");
  ASSERT_TRUE(records);
  EXPECT_EQ(*records, (std::vector<Saved>{saved::Power{"a", std::nullopt},
                                          saved::Reg{false, "p", "n", std::nullopt},
                                          saved::Ini{"s", "k", std::nullopt}}));
}

TEST(BackupFormat, RefusesAnythingButTheFormat) {
  const std::string_view unreadable[] = {
      "",
      "{}",
      "[",
      "[] x",
      "[][]",
      "\xEF\xBB\xBF[]",                                                     // byte-order mark
      "[{\"Reg\":{\"hklm\":true,\"path\":\"p\",\"name\":\"\xff\"}}]",       // not UTF-8
      "[{\"Reg\":{\"hklm\":true,\"hklm\":true,\"path\":\"p\",\"name\":\"n\"}}]",  // member twice
      "[{\"Registry\":{}}]",                                                // unknown variant
      "[{\"Reg\":{\"hklm\":true,\"path\":\"p\",\"name\":\"n\"},\"Ini\":{}}]",  // two variants
      "[{}]",
      "[{\"Reg\":{\"hklm\":1,\"path\":\"p\",\"name\":\"n\"}}]",             // wrong kind
      "[{\"Reg\":{\"hklm\":true,\"path\":\"p\"}}]",                         // missing member
      "[{\"Reg\":{\"hklm\":true,\"path\":\"p\",\"name\":\"n\",\"old\":[4,[256]]}}]",
      "[{\"Reg\":{\"hklm\":true,\"path\":\"p\",\"name\":\"n\",\"old\":[4,[-1]]}}]",
      "[{\"Reg\":{\"hklm\":true,\"path\":\"p\",\"name\":\"n\",\"old\":[4294967296,[]]}}]",
      "[{\"Reg\":{\"hklm\":true,\"path\":\"p\",\"name\":\"n\",\"old\":[4,[1.0]]}}]",
      "[{\"Reg\":{\"hklm\":true,\"path\":\"p\",\"name\":\"n\",\"old\":[4]}}]",
      "[{\"Dns\":{\"adapters\":[[1,\"a\",2]]}}]",
      "[{\"PowerSetting\":{\"scheme\":\"s\",\"sub\":\"u\",\"setting\":\"t\",\"ac\":1}}]",
      "[{\"Power\":{\"previous\":null}}]",
      "[{\"Power\":{\"previous\":\"a\",\"created\":5}}]",
  };
  for (const auto text : unreadable) EXPECT_EQ(parse_backup(text), std::nullopt) << text;
}

class BackupStore : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.local = temp.path() / "Local";
    machine.program_data_folder = temp.path() / "ProgramData";
    std::filesystem::create_directory(*machine.local);
    std::filesystem::create_directory(*machine.program_data_folder);
  }
  // The user's folder, which keeps game_mode's backup.
  std::filesystem::path folder() const { return temp.path() / "Local" / "KiteZozovovaz" / "backups"; }
  // The protected folder, which keeps hags's.
  std::filesystem::path protected_folder() const {
    return temp.path() / "ProgramData" / "KiteZozovovaz" / "backups";
  }
  TempFolder temp;
  FakeMachine machine;
};

TEST_F(BackupStore, SavesLoadsAndDeletesOneFilePerTweak) {
  EXPECT_EQ(load_backup(machine, "game_mode"), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_directory(folder()));  // made on the first look
  ASSERT_TRUE(save_backup(machine, "game_mode", every_variant()));
  EXPECT_EQ(read_file(folder() / "game_mode.json"), std::string(every_variant_file));
  EXPECT_EQ(load_backup(machine, "game_mode"), every_variant());
  delete_backup(machine, "game_mode");
  EXPECT_FALSE(std::filesystem::exists(folder() / "game_mode.json"));
  delete_backup(machine, "game_mode");  // nothing there: nothing to report
}

TEST_F(BackupStore, ReplacingABackupLeavesNoSiblingBehind) {
  ASSERT_TRUE(save_backup(machine, "hags", every_variant()));
  ASSERT_TRUE(save_backup(machine, "hags", {}));
  EXPECT_EQ(load_backup(machine, "hags"), std::vector<Saved>{});
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(protected_folder())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"hags.json"});
}

TEST_F(BackupStore, IdentifiersOutsideTheAlphabetTouchNoFile) {
  std::filesystem::create_directories(folder());
  const auto outside = temp.path() / "Local" / "KiteZozovovaz" / "x.json";
  ASSERT_TRUE(write_file_atomic(outside, "[]"));
  for (const std::string_view id : {"", "Game_Mode", "a.b", "../x", "..\\x", " game_mode", "x/y"}) {
    EXPECT_EQ(load_backup(machine, id), std::nullopt) << id;
    EXPECT_EQ(save_backup(machine, id, {}), std::unexpected("Unknown tweak: " + std::string(id)));
    delete_backup(machine, id);
  }
  EXPECT_TRUE(std::filesystem::exists(outside));
  EXPECT_TRUE(std::filesystem::is_empty(folder()));
}

TEST_F(BackupStore, AnUnreadableFileCountsAsNoBackup) {
  std::filesystem::create_directories(folder());
  ASSERT_TRUE(write_file_atomic(folder() / "game_mode.json", "[{\"Reg\":"));
  EXPECT_EQ(load_backup(machine, "game_mode"), std::nullopt);
  ASSERT_TRUE(save_backup(machine, "game_mode", {}));
  EXPECT_EQ(load_backup(machine, "game_mode"), std::vector<Saved>{});
}

TEST_F(BackupStore, WhatAKilledSaveLeftGoesWithTheNextSaveInThatFolder) {
  std::filesystem::create_directories(folder());
  const auto leftover = folder() / ".game_mode.json.4242.0.tmp";
  ASSERT_TRUE(write_file_atomic(leftover, "[{\"Reg\":"));
  std::filesystem::last_write_time(leftover, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  EXPECT_EQ(load_backup(machine, "game_mode"), std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(leftover));  // a read leaves the folder as it is
  ASSERT_TRUE(save_backup(machine, "hags", {}));  // another folder
  EXPECT_TRUE(std::filesystem::exists(leftover));
  ASSERT_TRUE(save_backup(machine, "game_mode", {}));
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_EQ(load_backup(machine, "game_mode"), std::vector<Saved>{});
}

TEST(BackupStoreFolders, NoAppDataFolderAndAFolderThatCannotBeMade) {
  FakeMachine machine;
  EXPECT_EQ(save_backup(machine, "game_mode", {}),
            std::unexpected(std::string("Couldn't find your AppData folder")));
  TempFolder temp;
  ASSERT_TRUE(write_file_atomic(temp.path() / "Local", "a file where a folder belongs"));
  machine.local = temp.path() / "Local";
  const auto saved = save_backup(machine, "game_mode", {});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("Couldn't create backup folder: ")) << saved.error();
  EXPECT_EQ(load_backup(machine, "game_mode"), std::nullopt);
}

}  // namespace
}  // namespace kite
