// The game's settings file: the document model on its own, then the ten tweaks against real
// files (on Wine's file system in the Windows build), the game's own file and its variants.
#include "tweaks/fortnite_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "platform/files.h"
#include "platform/text.h"
#include "tweaks/backup_store.h"
#include "tweaks/revert.h"
#include "tweaks/settings_round_trip.h"
#include "tweaks/tweak_rig.h"

namespace kite {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using test::Rig;

constexpr std::string_view game = "/Script/FortniteGame.FortGameUserSettings";
constexpr std::string_view updated = "Fortnite settings updated";
constexpr std::string_view not_found =
    "Fortnite's settings file wasn't found. Launch Fortnite once, close it, then try again.";

IniDoc lf(Lines lines) { return IniDoc{std::move(lines), false, false}; }

// UTF-16LE code units of ASCII text, after the byte-order mark.
std::string utf16(std::string_view ascii) {
  std::string bytes = "\xFF\xFE";
  for (const char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

// ---- the document model ----

TEST(IniDecode, EncodingsLineEndsAndBrokenBytes) {
  struct Case {
    std::string bytes;
    Lines lines;
    bool utf16;
    bool crlf;
  };
  const Case cases[] = {
      {"", {}, false, false},
      {"a=1", {"a=1"}, false, false},
      {"a=1\n", {"a=1"}, false, false},
      {"a=1\n\n", {"a=1", ""}, false, false},
      {"\n", {""}, false, false},
      {"[S]\r\na=1\r\n", {"[S]", "a=1"}, false, true},
      {"a\rb\nc\r\r\n", {"a\rb", "c\r"}, false, true},
      {"a\rb\n", {"a\rb"}, false, false},
      {"\xEF\xBB\xBF[S]\nk=v\n", {"[S]", "k=v"}, false, false},
      {"\xEF\xBB\xBF", {}, false, false},
      {"k=\xFF\xC3(\n", {"k=\xEF\xBF\xBD\xEF\xBF\xBD("}, false, false},
      {"\xFF", {"\xEF\xBF\xBD"}, false, false},
      {utf16("[S]\r\nk=v\r\n"), {"[S]", "k=v"}, true, true},
      {utf16("k=v") + "x", {"k=v"}, true, false},                      // an odd last byte
      {"\xFF\xFE" + std::string("\x00\xD8k\x00", 4), {"\xEF\xBF\xBDk"}, true, false},  // lone surrogate
      {"\xFF\xFE", {}, true, false},
      {"\xFF\xFE" + std::string("\xE5\x65\x0A\x00", 4), {"\xE6\x97\xA5"}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const IniDoc doc = decode_ini(c.bytes);
    EXPECT_EQ(doc.lines, c.lines);
    EXPECT_EQ(doc.utf16, c.utf16);
    EXPECT_EQ(doc.crlf, c.crlf);
  }
}

TEST(IniEncode, OneSeparatorAfterEveryLineInTheFilesEncoding) {
  EXPECT_EQ(encode_ini(lf({"[S]", "k=v", ""})), "[S]\nk=v\n\n");
  EXPECT_EQ(encode_ini(IniDoc{{"[S]", "k=v"}, false, true}), "[S]\r\nk=v\r\n");
  EXPECT_EQ(encode_ini(IniDoc{{"[S]", "k=v"}, true, true}), utf16("[S]\r\nk=v\r\n"));
  EXPECT_EQ(encode_ini(IniDoc{{"\xE6\x97\xA5"}, true, false}), "\xFF\xFE" + std::string("\xE5\x65\x0A\x00", 4));
  EXPECT_EQ(encode_ini(lf({})), "\n");
}

TEST(IniEncode, FilesInTheGamesLayoutComeBackByteForByte) {
  for (const std::string& bytes : {std::string("[A]\na=1\n\n[B]\nb=2\n"), std::string("[A]\r\na=1\r\n\r\n"),
                                  utf16("[A]\r\na= 1\r\n\r\n[B]\r\n"), std::string("a\rb\r\n")}) {
    EXPECT_EQ(encode_ini(decode_ini(bytes)), bytes) << testing::PrintToString(bytes);
  }
  // A mark found on reading is not written back, unless the text itself begins with U+FEFF,
  // which would otherwise be taken for a mark on the next reading and lost.
  EXPECT_EQ(encode_ini(decode_ini("\xEF\xBB\xBF[A]\na=1\n")), "[A]\na=1\n");
  const std::string twice = "\xEF\xBB\xBF\xEF\xBB\xBF[A]\n";
  EXPECT_EQ(decode_ini(encode_ini(decode_ini(twice))), decode_ini(twice));
}

TEST(IniSections, HeadersMatchTrimmedWithAsciiLettersInEitherCase) {
  struct Case {
    Lines lines;
    std::string_view section;
    std::optional<IniSection> found;
  };
  const Case cases[] = {
      {{"[scalabilitygroups]", "a=1"}, "ScalabilityGroups", IniSection{0, 2}},
      {{"x=1", "  [SCALABILITYGROUPS] \t", "a=1", "", "[Next]"}, "ScalabilityGroups", IniSection{1, 4}},
      {{"[A]", "a=1", "   [B]", "b=1"}, "A", IniSection{0, 2}},
      {{"[A]", "a=[1]", "b=1"}, "A", IniSection{0, 3}},
      {{"[A]", "[A]", "a=1"}, "A", IniSection{0, 1}},
      {{"\xC2\xA0[A]\xE3\x80\x80", "a=1"}, "A", IniSection{0, 2}},  // Unicode white space trimmed
      {{"[A] x", "[ A]", "[A"}, "A", std::nullopt},
      {{"[\xC3\x84]"}, "\xC3\xA4", std::nullopt},  // only ASCII letters fold
      {{"[/script/fortnitegame.fortgameusersettings]"}, game, IniSection{0, 1}},
      {{}, "A", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.lines));
    EXPECT_EQ(find_section(c.lines, c.section), c.found);
  }
}

TEST(IniValues, KeyLinesMatchTrimmedAndCaseSensitive) {
  const IniDoc doc = lf({"top=0", "[/Script/FortniteGame.FortGameUserSettings]", "  bShowFPS = False",
                         "bMotionBlur", "FrameRateLimit=60=x", "FrameRateLimit=30", "[ScalabilityGroups]",
                         "sg.textureQuality=2", "top=1", "empty="});
  struct Case {
    std::string_view section;
    std::string_view key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {game, "bShowFPS", " False"},
      {game, "bMotionBlur", std::nullopt},       // a line without = is no key line
      {game, "FrameRateLimit", "60=x"},          // the first line counts, split at its first =
      {"ScalabilityGroups", "sg.TextureQuality", std::nullopt},
      {"ScalabilityGroups", "sg.textureQuality", "2"},
      {"ScalabilityGroups", "top", "1"},         // lines above the first header belong to no section
      {"ScalabilityGroups", "empty", ""},
      {"scalabilitygroups", "empty", ""},
      {"D3DRHIPreference", "PreferredRHI", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini_value(doc, c.section, c.key), c.value) << c.section << " " << c.key;
  }
}

TEST(IniEdits, SettingAndRemovingKeys) {
  struct Case {
    std::string_view name;
    Lines before;
    std::string_view section;
    std::string_view key;
    std::optional<std::string_view> value;
    Lines after;
  };
  const Case cases[] = {
      {"replaces the whole line", {"[S]", "  bShowFPS = False", "x=1"}, "S", "bShowFPS", "True",
       {"[S]", "bShowFPS=True", "x=1"}},
      {"inserts before the blank lines that part sections", {"[S]", "a=1", "", "", "[T]"}, "S", "b", "2",
       {"[S]", "a=1", "b=2", "", "", "[T]"}},
      {"inserts at the end of the last section", {"[S]", "a=1"}, "S", "b", "2", {"[S]", "a=1", "b=2"}},
      {"inserts right after the header of a blank section", {"[S]", " ", "", "[T]"}, "S", "b", "2",
       {"[S]", "b=2", " ", "", "[T]"}},
      {"does not take a key in another case", {"[s]", "sg.textureQuality=2"}, "S", "sg.TextureQuality", "0",
       {"[s]", "sg.textureQuality=2", "sg.TextureQuality=0"}},
      {"appends a missing section after an empty line", {"[S]", "a=1"}, "D3DRHIPreference", "PreferredRHI",
       "dx11", {"[S]", "a=1", "", "[D3DRHIPreference]", "PreferredRHI=dx11"}},
      {"appends without a second blank line", {"[S]", "a=1", "\t"}, "T", "b", "2",
       {"[S]", "a=1", "\t", "[T]", "b=2"}},
      {"starts an empty document with the section", {}, "T", "b", "2", {"[T]", "b=2"}},
      {"removes the key's first line", {"[S]", "a=1", "a=2", "[T]", "a=3"}, "S", "a", std::nullopt,
       {"[S]", "a=2", "[T]", "a=3"}},
      {"removes nothing that is not there", {"[S]", "a=1", "[T]"}, "T", "a", std::nullopt,
       {"[S]", "a=1", "[T]"}},
      {"removes nothing from a missing section", {"[S]", "a=1"}, "T", "a", std::nullopt, {"[S]", "a=1"}},
  };
  for (const auto& c : cases) {
    IniDoc doc = lf(c.before);
    set_ini_value(doc, c.section, c.key, c.value);
    EXPECT_EQ(doc.lines, c.after) << c.name;
  }
}

TEST(IniTrust, OnlyTheTweaksOwnKeysWithValuesALineCanHold) {
  const auto ini = [](std::string section, std::string key, std::optional<std::string> old) -> Saved {
    return saved::Ini{std::move(section), std::move(key), std::move(old)};
  };
  EXPECT_TRUE(is_own_fortnite_record("fn_show_fps", ini(std::string(game), "bShowFPS", " False")));
  EXPECT_TRUE(is_own_fortnite_record("fn_show_fps", ini(std::string(game), "bShowFPS", std::nullopt)));
  EXPECT_TRUE(is_own_fortnite_record("fn_show_fps", ini(std::string(game), "bShowFPS", "a\rb")));
  EXPECT_FALSE(is_own_fortnite_record("fn_show_fps", ini(std::string(game), "bShowFPS", "1\n[X]\nk=v")));
  EXPECT_FALSE(is_own_fortnite_record("fn_show_fps", ini(std::string(game), "bUseVSync", "True")));
  EXPECT_FALSE(is_own_fortnite_record("fn_vsync_off", ini(std::string(game), "bShowFPS", "True")));
  EXPECT_FALSE(is_own_fortnite_record("fn_low_textures", ini("scalabilitygroups", "sg.TextureQuality", "0")));
  EXPECT_FALSE(is_own_fortnite_record("game_mode", ini(std::string(game), "bShowFPS", "True")));
  EXPECT_FALSE(is_own_fortnite_record("fn_show_fps", saved::Reg{false, std::string(game), "bShowFPS", {}}));
}

// Random documents and edits, checked against what must hold whatever the content.
TEST(IniProperties, RandomDocumentsDecodeSafelyAndEditsComeBack) {
  std::mt19937 random(7);
  const auto pick = [&](std::span<const std::string_view> from) { return std::string(from[random() % from.size()]); };
  constexpr std::string_view sections[] = {"A", "ScalabilityGroups", "/Script/FortniteGame.FortGameUserSettings"};
  constexpr std::string_view headers[] = {"[A]", "[scalabilitygroups]", "[/Script/FortniteGame.FortGameUserSettings]", "[B]"};
  constexpr std::string_view keys[] = {"k", "sg.TextureQuality", "bShowFPS", "x"};
  constexpr std::string_view values[] = {"", "0", "True", " spaced ", "a=b", "\xC3\xA4"};
  constexpr std::string_view bytes_pool[] = {"\n", "\r", "\r\n", "[", "]", "=", " ", "A", "k", "\xFF", "\xC3",
                                             "\xA4", "\xEF\xBB\xBF", "\xFF\xFE", "\x00", "\xD8", "\xE2\x80\x83"};
  for (int round = 0; round < 3000; ++round) {
    // Any bytes: whole UTF-8 lines without line feeds, and what is written reads back the same.
    std::string bytes;
    for (int i = random() % 40; i > 0; --i) bytes += pick(bytes_pool);
    const IniDoc decoded = decode_ini(bytes);
    for (const auto& line : decoded.lines) {
      ASSERT_TRUE(is_valid_utf8(line)) << testing::PrintToString(bytes);
      ASSERT_EQ(line.find('\n'), std::string::npos);
    }
    // (Not so for three corners: an empty document is written as one line end; a CR that
    // ended the last line of a file without CR LF becomes part of a CR LF; and a UTF-8 text
    // that itself begins with U+FEFF reads as marked the next time.)
    const bool corner = decoded.lines.empty() || (!decoded.utf16 && decoded.lines[0].starts_with("\xEF\xBB\xBF")) ||
                        (!decoded.crlf && std::ranges::any_of(decoded.lines, [](const std::string& l) { return l.ends_with('\r'); }));
    if (!corner) {
      EXPECT_EQ(decode_ini(encode_ini(decoded)), decoded) << testing::PrintToString(bytes);
    }

    // A document of headers, key lines and blanks: every edit takes effect, and putting the
    // former values back (none meaning absent) gives the document as it was.
    IniDoc doc{{}, random() % 2 == 0, random() % 2 == 0};
    for (int i = random() % 14; i > 0; --i) {
      switch (random() % 4) {
        case 0: doc.lines.push_back(pick(headers)); break;
        case 1: doc.lines.emplace_back(random() % 2 ? "" : " "); break;
        default: doc.lines.push_back(pick(keys) + "=" + pick(values));
      }
    }
    const IniDoc original = doc;
    std::vector<saved::Ini> records;
    for (int i = 1 + random() % 4; i > 0; --i) {
      const std::string section = pick(sections);
      if (!find_section(doc.lines, section)) continue;  // appended headers would stay
      const std::string key = pick(keys), value = pick(values);
      records.push_back({section, key, ini_value(original, section, key)});
      set_ini_value(doc, section, key, value);
      EXPECT_EQ(ini_value(doc, section, key), value);
    }
    // Only the first record of a key holds the value from before.
    std::vector<saved::Ini> first;
    for (const auto& r : records) {
      if (std::ranges::none_of(first, [&](const saved::Ini& f) { return f.section == r.section && f.key == r.key; })) {
        first.push_back(r);
      }
    }
    for (const auto& r : first) set_ini_value(doc, r.section, r.key, r.old);
    EXPECT_EQ(doc, original) << testing::PrintToString(original.lines);
  }
}

// ---- the tweaks against real files ----

fs::path settings_file(const Rig& rig) {
  return rig.dir.path() / "FortniteGame" / "Saved" / "Config" / "WindowsClient" / "GameUserSettings.ini";
}

void put_settings(const Rig& rig, std::string_view bytes) {
  const auto file = settings_file(rig);
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string settings(const Rig& rig) {
  auto bytes = read_file(settings_file(rig));
  return bytes ? *bytes : std::string("<missing>");
}

bool read_only(const fs::path& file) {
  return (fs::status(file).permissions() & fs::perms::owner_write) == fs::perms::none;
}

void make_read_only(const fs::path& file, bool on) {
  constexpr auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  fs::permissions(file, on ? write : fs::perms::owner_write, on ? fs::perm_options::remove : fs::perm_options::add);
}

std::vector<Saved> backup_of(Machine& m, std::string_view id) {
  return load_backup(m, id).value_or(std::vector<Saved>{});
}

saved::Ini ini(std::string_view section, std::string_view key, std::optional<std::string> old) {
  return saved::Ini{std::string(section), std::string(key), std::move(old)};
}

TEST(FortniteTweaks, AMissingFolderOrFileIsSaidAndNothingIsRecorded) {
  Rig rig;
  rig.m.local.reset();
  EXPECT_EQ(apply_tweak(rig.m, "fn_show_fps"), std::unexpected(std::string("Couldn't find your AppData folder")));
  rig.m.local = rig.dir.path();
  EXPECT_EQ(apply_tweak(rig.m, "fn_show_fps"), std::unexpected(std::string(not_found)));
  EXPECT_FALSE(fs::exists(rig.backup_file("fn_show_fps")));
  EXPECT_FALSE(fs::exists(settings_file(rig)));
}

TEST(FortniteTweaks, ALowerCaseHeaderMatchesButALowerCaseKeyDoesNot) {
  Rig rig;
  const std::string before = "[scalabilitygroups]\r\nsg.textureQuality=2\r\nsg.ShadowQuality=1\r\n\r\n[Next]\r\nx=1\r\n";
  put_settings(rig, before);
  ASSERT_EQ(apply_tweak(rig.m, "fn_low_textures"), std::string(updated));
  EXPECT_EQ(settings(rig),
            "[scalabilitygroups]\r\nsg.textureQuality=2\r\nsg.ShadowQuality=1\r\nsg.TextureQuality=0\r\n\r\n[Next]\r\nx=1\r\n");
  EXPECT_EQ(backup_of(rig.m, "fn_low_textures"),
            std::vector<Saved>{ini("ScalabilityGroups", "sg.TextureQuality", std::nullopt)});
  ASSERT_EQ(revert_tweak(rig.m, "fn_low_textures"), std::string("Reverted"));
  EXPECT_EQ(settings(rig), before);
  EXPECT_FALSE(fs::exists(rig.backup_file("fn_low_textures")));
}

TEST(FortniteTweaks, AKeyLineWithBlanksIsRecordedUntrimmedAndReplacedWhole) {
  Rig rig;
  put_settings(rig, "[/Script/FortniteGame.FortGameUserSettings]\n  bShowFPS = False\nbUseVSync=True\n");
  ASSERT_EQ(apply_tweak(rig.m, "fn_show_fps"), std::string(updated));
  EXPECT_EQ(settings(rig), "[/Script/FortniteGame.FortGameUserSettings]\nbShowFPS=True\nbUseVSync=True\n");
  EXPECT_EQ(backup_of(rig.m, "fn_show_fps"), std::vector<Saved>{ini(game, "bShowFPS", " False")});
  ASSERT_EQ(revert_tweak(rig.m, "fn_show_fps"), std::string("Reverted"));
  EXPECT_EQ(settings(rig), "[/Script/FortniteGame.FortGameUserSettings]\nbShowFPS= False\nbUseVSync=True\n");
}

TEST(FortniteTweaks, AMissingSectionIsAppendedAfterAnEmptyLine) {
  Rig rig;
  put_settings(rig, "[ScalabilityGroups]\nsg.TextureQuality=3\n");
  ASSERT_EQ(apply_tweak(rig.m, "fn_performance_mode"), std::string(updated));
  EXPECT_EQ(settings(rig),
            "[ScalabilityGroups]\nsg.TextureQuality=3\n\n[D3DRHIPreference]\nPreferredRHI=dx11\nPreferredFeatureLevel=es31\n");
  EXPECT_EQ(backup_of(rig.m, "fn_performance_mode"),
            (std::vector<Saved>{ini("D3DRHIPreference", "PreferredRHI", std::nullopt),
                                ini("D3DRHIPreference", "PreferredFeatureLevel", std::nullopt)}));
  // The way back removes the keys; the header it had to add stays.
  ASSERT_EQ(revert_tweak(rig.m, "fn_performance_mode"), std::string("Reverted"));
  EXPECT_EQ(settings(rig), "[ScalabilityGroups]\nsg.TextureQuality=3\n\n[D3DRHIPreference]\n");
}

TEST(FortniteTweaks, Utf16WithCrLfIsWrittenBackTheSame) {
  Rig rig;
  put_settings(rig, utf16("[/Script/FortniteGame.FortGameUserSettings]\r\nbUseVSync=True\r\n\r\n[Z]\r\n"));
  ASSERT_EQ(apply_tweak(rig.m, "fn_vsync_off"), std::string(updated));
  EXPECT_EQ(settings(rig), utf16("[/Script/FortniteGame.FortGameUserSettings]\r\nbUseVSync=False\r\n\r\n[Z]\r\n"));
}

TEST(FortniteTweaks, Utf8WithAMarkIsWrittenBackWithout) {
  Rig rig;
  put_settings(rig, "\xEF\xBB\xBF[/Script/FortniteGame.FortGameUserSettings]\nbUseVSync=True\n");
  ASSERT_EQ(apply_tweak(rig.m, "fn_vsync_off"), std::string(updated));
  EXPECT_EQ(settings(rig), "[/Script/FortniteGame.FortGameUserSettings]\nbUseVSync=False\n");
}

TEST(FortniteTweaks, AReadOnlyFileIsWrittenAndStaysReadOnly) {
  Rig rig;
  put_settings(rig, "[/Script/FortniteGame.FortGameUserSettings]\r\nFrameRateLimit=60.000000\r\n");
  make_read_only(settings_file(rig), true);
  ASSERT_TRUE(read_only(settings_file(rig)));
  ASSERT_EQ(apply_tweak(rig.m, "fn_uncap_fps"), std::string(updated));
  EXPECT_EQ(settings(rig), "[/Script/FortniteGame.FortGameUserSettings]\r\nFrameRateLimit=0.000000\r\n");
  EXPECT_TRUE(read_only(settings_file(rig)));
  ASSERT_EQ(revert_tweak(rig.m, "fn_uncap_fps"), std::string("Reverted"));
  EXPECT_EQ(settings(rig), "[/Script/FortniteGame.FortGameUserSettings]\r\nFrameRateLimit=60.000000\r\n");
  EXPECT_TRUE(read_only(settings_file(rig)));
  // No sibling is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(settings_file(rig).parent_path()), fs::directory_iterator()), 1);
  make_read_only(settings_file(rig), false);
}

TEST(FortniteTweaks, ApplyingTwiceKeepsTheFirstBackup) {
  Rig rig;
  const std::string before = "[/Script/FortniteGame.FortGameUserSettings]\nFrameRateLimit=144.000000\n";
  put_settings(rig, before);
  ASSERT_EQ(apply_tweak(rig.m, "fn_uncap_fps"), std::string(updated));
  const auto first = read_file(rig.backup_file("fn_uncap_fps"));
  ASSERT_TRUE(first);
  ASSERT_EQ(apply_tweak(rig.m, "fn_uncap_fps"), std::string(updated));
  EXPECT_EQ(read_file(rig.backup_file("fn_uncap_fps")), first);
  EXPECT_EQ(backup_of(rig.m, "fn_uncap_fps"), std::vector<Saved>{ini(game, "FrameRateLimit", "144.000000")});
  ASSERT_EQ(revert_tweak(rig.m, "fn_uncap_fps"), std::string("Reverted"));
  EXPECT_EQ(settings(rig), before);
}

TEST(FortniteTweaks, ABackupOfOtherKeysIsNeverPutBackAndIsSetAsideForAFreshOne) {
  Rig rig;
  const std::string before = "[/Script/FortniteGame.FortGameUserSettings]\nbShowFPS=False\nbUseVSync=False\n";
  put_settings(rig, before);
  ASSERT_TRUE(save_backup(rig.m, "fn_show_fps", {ini(game, "bUseVSync", "True")}));
  const auto planted = read_file(rig.backup_file("fn_show_fps"));
  EXPECT_EQ(revert_tweak(rig.m, "fn_show_fps"), std::string("Already at your original settings"));
  EXPECT_EQ(settings(rig), before);
  ASSERT_EQ(apply_tweak(rig.m, "fn_show_fps"), std::string(updated) + ". " + std::string(set_aside_notice));
  EXPECT_EQ(backup_of(rig.m, "fn_show_fps"), std::vector<Saved>{ini(game, "bShowFPS", "False")});
  auto aside = rig.backup_file("fn_show_fps");
  aside += ".unusable";
  EXPECT_EQ(read_file(aside), planted);
}

TEST(FortniteTweaks, AFailedBackupLeavesTheFileAlone) {
  Rig rig;
  const std::string before = "[/Script/FortniteGame.FortGameUserSettings]\nbShowFPS=False\n";
  put_settings(rig, before);
  std::filesystem::create_directories(rig.dir.path() / "KiteZozovovaz");
  std::ofstream(rig.dir.path() / "KiteZozovovaz" / "backups") << "a file where the folder belongs";
  const auto answer = apply_tweak(rig.m, "fn_show_fps");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Couldn't create backup folder: ")) << answer.error();
  EXPECT_EQ(settings(rig), before);
}

TEST(FortniteTweaks, FileFailuresAreWordedAsRegistryFailures) {
  Rig rig;
  // A folder where the file belongs can be found but not read.
  fs::create_directories(settings_file(rig));
  EXPECT_EQ(apply_tweak(rig.m, "fn_show_fps"), std::unexpected(std::string(access_denied_text)));
  ASSERT_TRUE(save_backup(rig.m, "fn_show_fps", {ini(game, "bShowFPS", "False")}));
  EXPECT_EQ(revert_tweak(rig.m, "fn_show_fps"), std::unexpected(std::string(access_denied_text)));
  EXPECT_TRUE(fs::exists(rig.backup_file("fn_show_fps")));

  const auto gone = rig.dir.path() / "gone.ini";
  EXPECT_EQ(write_ini(rig.m, gone, lf({"[S]"})),
            std::unexpected(std::string("The system cannot find the file specified. (os error 2)")));
  EXPECT_FALSE(fs::exists(gone));
}

TEST(FortniteTweaks, RevertWithoutTheFileKeepsTheBackup) {
  Rig rig;
  ASSERT_TRUE(save_backup(rig.m, "fn_fullscreen", {ini(game, "FullscreenMode", "1")}));
  EXPECT_EQ(revert_tweak(rig.m, "fn_fullscreen"), std::unexpected(std::string(not_found)));
  EXPECT_TRUE(fs::exists(rig.backup_file("fn_fullscreen")));
  // A backup with nothing to put back needs no file.
  ASSERT_TRUE(save_backup(rig.m, "fn_fullscreen", {}));
  EXPECT_EQ(revert_tweak(rig.m, "fn_fullscreen"), std::string("Reverted"));
}

TEST(FortniteTweaks, RevertPutsKeysBackInRecordOrderAndWritesOnce) {
  Rig rig;
  put_settings(rig, "[/Script/FortniteGame.FortGameUserSettings]\nFullscreenMode=0\nPreferredFullscreenMode=0\n");
  // Records of one key twice: the later one is what stays.
  ASSERT_TRUE(save_backup(rig.m, "fn_fullscreen",
                          {ini(game, "FullscreenMode", "1"), ini(game, "PreferredFullscreenMode", std::nullopt),
                           ini(game, "LastConfirmedFullscreenMode", "2"), ini(game, "FullscreenMode", "3")}));
  ASSERT_EQ(revert_tweak(rig.m, "fn_fullscreen"), std::string("Reverted"));
  EXPECT_EQ(settings(rig), "[/Script/FortniteGame.FortGameUserSettings]\nFullscreenMode=3\nLastConfirmedFullscreenMode=2\n");
}

// ---- the game's own file, and the variants of it that players have ----

struct Variant {
  std::string name;
  std::string bytes;
  bool read_only = false;
  std::string reverted;  // a mark is not written back
};

std::string with_crlf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::vector<Variant> variants_of(const std::string& stored) {
  const std::string crlf = with_crlf(stored);
  const auto units = utf16le_bytes(crlf);
  const std::string wide = "\xFF\xFE" + std::string(units.begin(), units.end());
  return {
      {"as stored, LF", stored, false, stored},
      {"CR LF", crlf, false, crlf},
      {"UTF-16LE with the mark, CR LF", wide, false, wide},
      {"UTF-8 with the mark, CR LF", "\xEF\xBB\xBF" + crlf, false, crlf},
      {"read-only, CR LF", crlf, true, crlf},
  };
}

TEST(FortniteTweaksOnTheGamesFile, EveryVariantComesBackByteForByte) {
  const auto fixture = test::fixture_path("real-world/GameUserSettings.ini");
  if (!fixture) GTEST_SKIP() << "this checkout has no shared/fixtures beside it";
  const auto stored = read_file(*fixture);
  ASSERT_TRUE(stored);
  for (const Variant& variant : variants_of(*stored)) {
    SCOPED_TRACE(variant.name);
    Rig rig;
    const auto file = settings_file(rig);
    test::SettingsRoundTrip io{
        .reset =
            [&] {
              if (fs::exists(file)) make_read_only(file, false);
              put_settings(rig, variant.bytes);
              if (variant.read_only) make_read_only(file, true);
            },
        .read = [&] { return settings(rig); },
        .apply = [&](std::string_view id) { return apply_tweak(rig.m, id); },
        .revert = [&](std::string_view id) { return revert_tweak(rig.m, id); },
        .expected = [&](const std::vector<std::string_view>&) { return variant.reverted; },
    };
    test::expect_round_trips(io);
    EXPECT_EQ(read_only(file), variant.read_only);
    make_read_only(file, false);
  }
}

}  // namespace
}  // namespace kite
