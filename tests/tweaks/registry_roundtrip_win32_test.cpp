// Every registry tweak applied and reverted against Wine's registry through the Win32 adapter.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/registry.h"
#include "platform/win32_machine.h"
#include "tweaks/apply.h"
#include "tweaks/backup_store.h"
#include "tweaks/registry_plans.h"
#include "tweaks/revert.h"

namespace kite {
namespace {

constexpr std::string_view nothing_to_change =
    "This setting doesn't exist on your version of Windows, so there's nothing to change.";

std::optional<RegValue> written(const RegWrite& w) {
  if (const auto* d = std::get_if<Dword>(&w.value)) return dword_value(d->value);
  if (const auto* s = std::get_if<Sz>(&w.value)) return sz_value(s->text);
  return std::nullopt;
}

TEST(RegistryRoundTripWin32, EveryPlanAppliesAndRevertsOnTheRealRegistry) {
  Win32Machine machine;
  int applied = 0;
  for (std::string_view id : registry_plan_ids()) {
    SCOPED_TRACE(std::string(id));
    delete_backup(machine, id);
    const auto plan = registry_plan(id);
    std::vector<Saved> want;
    for (const RegWrite& w : plan) {
      const bool service_row = w.hive == Hive::local_machine && w.path.starts_with("SYSTEM\\CurrentControlSet\\Services\\");
      if (service_row && !machine.open_key(Hive::local_machine, w.path, key_read)) continue;
      want.push_back(saved::Reg{w.hive == Hive::local_machine, std::string(w.path), std::string(w.name),
                                read_value(machine, w.hive, w.path, w.name)});
    }
    // The keys on the way to the plan's values that are not there yet: the revert removes them.
    std::vector<std::pair<Hive, std::string>> missing;
    for (const RegWrite& w : plan) {
      for (std::string level(w.path); !level.empty() && !machine.open_key(w.hive, level, key_read);
           level.resize(level.rfind('\\') == std::string::npos ? 0 : level.rfind('\\'))) {
        missing.emplace_back(w.hive, level);
      }
    }

    const auto answer = apply_tweak(machine, id);
    if (want.empty()) {
      EXPECT_EQ(answer, std::unexpected(std::string(nothing_to_change)));
      EXPECT_FALSE(load_backup(machine, id));
      continue;
    }
    ASSERT_EQ(answer, "Applied");
    ++applied;
    // Beside the values, the backup keeps which keys were made and whether services ran.
    auto values = load_backup(machine, id).value_or(std::vector<Saved>{});
    std::erase_if(values, [](const Saved& record) {
      const auto& path = std::get<saved::Reg>(record).path;
      return path == "created_key" || path == "service_was_running";
    });
    EXPECT_EQ(values, want);
    for (const Saved& record : want) {
      const auto& r = std::get<saved::Reg>(record);
      const auto row = std::find_if(plan.begin(), plan.end(), [&](const RegWrite& w) {
        return w.hive == hive_of(r.hklm) && w.path == r.path && w.name == r.name;
      });
      EXPECT_EQ(read_value(machine, row->hive, row->path, row->name), written(*row)) << r.name;
    }

    ASSERT_EQ(revert_tweak(machine, id), "Reverted");
    EXPECT_FALSE(load_backup(machine, id));
    for (const Saved& record : want) {
      const auto& r = std::get<saved::Reg>(record);
      EXPECT_EQ(read_value(machine, r.hklm ? Hive::local_machine : Hive::current_user, r.path, r.name), r.old)
          << r.path << " " << r.name;
    }
    for (const auto& [hive, key] : missing) {
      const auto left = machine.open_key(hive, key, key_read);
      EXPECT_TRUE(!left && left.error() == win_error::file_not_found) << key << " is left behind";
    }
  }
  // Wine lacks many service keys, but every plan outside the services must have run.
  EXPECT_GE(applied, 80);
}

}  // namespace
}  // namespace kite
