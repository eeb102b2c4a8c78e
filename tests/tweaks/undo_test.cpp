// Switching a tweak off returns to the state before the first change, or fails and keeps the
// backup: with failing reads and writes, with tweaks that share a setting in every order, with
// rows that became applicable later, and with backups whose paths differ only in case.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/files.h"
#include "platform/registry.h"
#include "support/fake_machine.h"
#include "tweaks/applied_list.h"
#include "tweaks/apply.h"
#include "tweaks/backup_store.h"
#include "tweaks/registry_plan_tweak.h"
#include "tweaks/registry_plans.h"
#include "tweaks/revert.h"
#include "tweak_rig.h"

namespace kite {
namespace {

using test::Rig;
using test::RegOp;
constexpr Hive HKLM = Hive::local_machine;
constexpr Hive HKCU = Hive::current_user;
constexpr SysError corrupt = 1015;
const std::string gd = "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers";
const std::string sysmain = "SYSTEM\\CurrentControlSet\\Services\\SysMain";
const std::string denied(access_denied_text);

TEST(Undo, OnlyAMissingKeyCountsAsPutBack) {
  struct Case {
    const char* what;
    SysError open_error;
    bool reverted;
  };
  const Case cases[] = {
      {"no such key", win_error::file_not_found, true},
      {"no rights", win_error::access_denied, false},
      {"damaged registry", corrupt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.m.put(HKLM, "SOFTWARE\\Policies\\Microsoft\\Windows\\AppPrivacy", "Other", dword_value(1));
    ASSERT_EQ(apply_tweak(rig.m, "disable_bg_apps"), "Applied");  // LetAppsRunInBackground did not exist
    rig.m.fail(RegOp::open, HKLM, "SOFTWARE\\Policies\\Microsoft\\Windows\\AppPrivacy", std::nullopt,
               c.open_error);
    const auto answer = revert_tweak(rig.m, "disable_bg_apps");
    EXPECT_EQ(answer.has_value(), c.reverted);
    EXPECT_EQ(std::filesystem::exists(rig.backup_file("disable_bg_apps")), !c.reverted);
    if (!c.reverted) {
      EXPECT_EQ(answer.error(), c.open_error == win_error::access_denied
                                    ? denied
                                    : registry_error_text(rig.m, c.open_error));
    }
  }
}

TEST(Undo, ADeleteRowThatCannotOpenItsKeyFailsTheApply) {
  Rig rig;
  const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  rig.m.put(HKCU, run, "OneDrive", sz_value("C:\\OneDrive.exe"));
  rig.m.fail(RegOp::open, HKCU, run, std::nullopt, win_error::access_denied);
  const auto answer = apply_tweak(rig.m, "onedrive_startup_off");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), denied);
  EXPECT_EQ(*rig.m.get(HKCU, run, "OneDrive"), sz_value("C:\\OneDrive.exe"));
}

TEST(Undo, AFailedReadStopsTheApplyBeforeAnythingIsSavedOrWritten) {
  struct Case {
    const char* what;
    RegOp op;
    SysError code;
    RegValue stored;
  };
  const Case cases[] = {
      {"query refused", RegOp::query, corrupt, dword_value(1)},
      {"open refused", RegOp::open, win_error::access_denied, dword_value(1)},
      {"type the reader refuses", RegOp::query, 0, RegValue{0x20, {1, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.m.put(HKLM, gd, "HwSchMode", c.stored);
    if (c.code != 0) rig.m.fail(c.op, HKLM, gd, std::nullopt, c.code);
    const auto answer = apply_tweak(rig.m, "hags");
    ASSERT_FALSE(answer);
    EXPECT_FALSE(std::filesystem::exists(rig.backup_file("hags")));
    EXPECT_EQ(*rig.m.get(HKLM, gd, "HwSchMode"), c.stored);
  }
}

TEST(Undo, RowsThatBecameApplicableAreRecordedBeforeTheyAreWritten) {
  Rig rig;
  const std::string fax = "SYSTEM\\CurrentControlSet\\Services\\Fax";
  const std::string retail = "SYSTEM\\CurrentControlSet\\Services\\RetailDemo";
  rig.m.put(HKLM, retail, "Start", dword_value(3));
  ASSERT_EQ(apply_tweak(rig.m, "disable_fax_retail"), "Applied");
  rig.m.put(HKLM, fax, "Start", dword_value(2));  // the fax service was installed since
  ASSERT_EQ(apply_tweak(rig.m, "disable_fax_retail"), "Applied");
  EXPECT_EQ(*rig.m.get(HKLM, fax, "Start"), dword_value(4));
  const auto records = load_backup(rig.m, "disable_fax_retail");
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ(std::get<saved::Reg>((*records)[0]).old, dword_value(3));  // the first record kept
  ASSERT_EQ(revert_tweak(rig.m, "disable_fax_retail"), "Reverted");
  EXPECT_EQ(*rig.m.get(HKLM, fax, "Start"), dword_value(2));
  EXPECT_EQ(*rig.m.get(HKLM, retail, "Start"), dword_value(3));
}

TEST(Undo, RecordedPathsCompareWithoutCase) {
  Rig rig;
  rig.m.put(HKLM, gd, "HwSchMode", dword_value(2));
  const auto lower_case = std::vector<Saved>{
      saved::Reg{true, "system\\currentcontrolset\\control\\graphicsdrivers", "hwschmode", dword_value(1)}};
  ASSERT_TRUE(save_backup(rig.m, "hags", lower_case));
  ASSERT_EQ(revert_tweak(rig.m, "hags"), "Reverted");
  EXPECT_EQ(*rig.m.get(HKLM, gd, "HwSchMode"), dword_value(1));
}

// Plans that share a setting, grouped by the lock they share.
std::vector<std::vector<std::string_view>> overlapping_plans() {
  std::map<std::string_view, std::vector<std::string_view>> groups;
  for (std::string_view id : registry_plan_ids()) groups[registry_plan_lock(id)].push_back(id);
  std::vector<std::vector<std::string_view>> out;
  for (auto& [lock, ids] : groups) {
    if (ids.size() > 1) out.push_back(ids);
  }
  return out;
}

// A machine where every value the group's plans write exists with a value none of them sets,
// and every service they stop may start on its own.
void seed_for(test::FakeMachine& m, std::span<const std::string_view> ids) {
  for (std::string_view id : ids) {
    for (const RegWrite& w : registry_plan(id)) m.put(w.hive, w.path, w.name, dword_value(2));
  }
}

TEST(Undo, TweaksThatShareASettingEndAtTheOriginalInEveryOrder) {
  const auto groups = overlapping_plans();
  // The pairs the catalogue is known to have, at the least.
  const auto has_group_of = [&](std::string_view a, std::string_view b) {
    return std::any_of(groups.begin(), groups.end(), [&](const auto& g) {
      return std::find(g.begin(), g.end(), a) != g.end() && std::find(g.begin(), g.end(), b) != g.end();
    });
  };
  EXPECT_TRUE(has_group_of("disable_sysmain", "superfetch_off"));
  EXPECT_TRUE(has_group_of("mouse_high_precision", "raw_input_force"));
  EXPECT_TRUE(has_group_of("disable_telemetry", "disable_diagnostic_data"));

  for (const auto& group : groups) {
    // Two and three at once: the catalogue's group, and the group with an unrelated tweak.
    std::vector<std::vector<std::string_view>> sets = {group};
    auto with_other = group;
    with_other.push_back("game_mode");
    sets.push_back(with_other);
    for (auto ids : sets) {
      std::sort(ids.begin(), ids.end());
      auto on = ids;
      do {
        auto off = ids;
        do {
          Rig rig;
          seed_for(rig.m, ids);
          const RegistryTree before = rig.m.snapshot();
          for (std::string_view id : on) ASSERT_EQ(apply_tweak(rig.m, id), "Applied") << id;
          for (std::size_t i = 0; i < off.size(); ++i) {
            ASSERT_EQ(revert_tweak(rig.m, off[i]), "Reverted") << off[i];
            // A setting that a still-applied tweak changes holds the value of one of them.
            for (const RegWrite& w : registry_plan(off[i])) {
              std::vector<std::optional<RegValue>> allowed;
              for (std::size_t j = i + 1; j < off.size(); ++j) {
                for (const RegWrite& o : registry_plan(off[j])) {
                  if (o.hive == w.hive && o.path == w.path && o.name == w.name) {
                    allowed.push_back(std::holds_alternative<Dword>(o.value)
                                          ? std::optional(dword_value(std::get<Dword>(o.value).value))
                                          : std::nullopt);
                  }
                }
              }
              if (allowed.empty()) continue;
              const auto now = rig.m.get(w.hive, w.path, w.name);
              EXPECT_NE(std::find(allowed.begin(), allowed.end(), now), allowed.end()) << off[i] << " " << w.name;
            }
          }
          EXPECT_EQ(test::reg_difference(write_reg_file(rig.m.snapshot()), write_reg_file(before)), "")
              << on[0] << " then " << off[0];
          EXPECT_TRUE(list_applied(rig.m).empty());
        } while (std::next_permutation(off.begin(), off.end()));
      } while (std::next_permutation(on.begin(), on.end()));
    }
  }
}

// Two tweaks that write into one key neither found: whichever is switched off last removes the
// key and every key above it that the first one made, in either order, and one switched off
// while the other is on leaves it. Every such pair of the catalogue, on an empty registry.
TEST(Undo, AKeyTwoTweaksNeededGoesWithTheLastOfThemInEitherOrder) {
  std::vector<std::pair<std::string_view, std::string_view>> pairs;
  const auto ids = registry_plan_ids();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    for (std::size_t j = i + 1; j < ids.size(); ++j) {
      const auto a = registry_plan(ids[i]);
      const auto b = registry_plan(ids[j]);
      const bool shared = std::any_of(a.begin(), a.end(), [&](const RegWrite& w) {
        return !w.path.starts_with(services_prefix) && std::any_of(b.begin(), b.end(), [&](const RegWrite& o) {
                 return o.hive == w.hive && equal_ignoring_ascii_case(o.path, w.path);
               });
      });
      if (shared) pairs.emplace_back(ids[i], ids[j]);
    }
  }
  ASSERT_GE(pairs.size(), 5u);
  const std::string empty = write_reg_file(test::FakeMachine().snapshot());
  for (const auto& [a, b] : pairs) {
    for (const bool a_first : {true, false}) {
      SCOPED_TRACE(std::string(a) + " and " + std::string(b) + (a_first ? ", first off first" : ", second off first"));
      Rig rig;
      ASSERT_EQ(apply_tweak(rig.m, a), "Applied");
      ASSERT_EQ(apply_tweak(rig.m, b), "Applied");
      const std::string_view off_first = a_first ? a : b;
      const std::string_view off_last = a_first ? b : a;
      ASSERT_EQ(revert_tweak(rig.m, off_first), "Reverted");
      for (const RegWrite& w : registry_plan(off_last)) {
        const bool sets = std::holds_alternative<Dword>(w.value) || std::holds_alternative<Sz>(w.value);
        if (sets && !w.path.starts_with(services_prefix)) {
          EXPECT_TRUE(rig.m.has_key(w.hive, w.path)) << w.path;
        }
      }
      ASSERT_EQ(revert_tweak(rig.m, off_last), "Reverted");
      EXPECT_EQ(write_reg_file(rig.m.snapshot()), empty);
    }
  }
}

TEST(Undo, AServiceStartsAgainOnlyWhenItsOriginalStartComesBack) {
  Rig rig;
  rig.m.put(HKLM, sysmain, "Start", dword_value(2));
  ASSERT_EQ(apply_tweak(rig.m, "disable_sysmain"), "Applied");
  ASSERT_EQ(apply_tweak(rig.m, "superfetch_off"), "Applied");
  const auto starts = [&] {
    const auto calls = rig.m.tool_calls();
    return std::count(calls.begin(), calls.end(), test::ToolCall{"sc", {"start", "SysMain"}});
  };
  ASSERT_EQ(revert_tweak(rig.m, "disable_sysmain"), "Reverted");
  EXPECT_EQ(*rig.m.get(HKLM, sysmain, "Start"), dword_value(4));
  EXPECT_EQ(starts(), 0);
  ASSERT_EQ(revert_tweak(rig.m, "superfetch_off"), "Reverted");
  EXPECT_EQ(*rig.m.get(HKLM, sysmain, "Start"), dword_value(2));
  EXPECT_EQ(starts(), 1);
}

}  // namespace
}  // namespace kite
