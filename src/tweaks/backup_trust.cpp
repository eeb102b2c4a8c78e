#include "tweaks/backup_trust.h"

#include <algorithm>

#include "platform/text.h"

namespace kite {

bool is_plan_record(std::span<const RegWrite> plan, const Saved& record) {
  const auto* reg = std::get_if<saved::Reg>(&record);
  return reg && std::any_of(plan.begin(), plan.end(), [&](const RegWrite& w) {
           return (w.hive == Hive::local_machine) == reg->hklm && equal_ignoring_ascii_case(w.path, reg->path) &&
                  equal_ignoring_ascii_case(w.name, reg->name);
         });
}

bool is_own_plan_record(std::string_view id, const Saved& record) {
  return is_plan_record(registry_plan(id), record);
}

bool is_user_registry_plan(std::string_view id) {
  const auto plan = registry_plan(id);
  return !plan.empty() && services_to_stop(id).empty() &&
         std::all_of(plan.begin(), plan.end(), [](const RegWrite& w) { return w.hive == Hive::current_user; });
}

bool touches_user_registry(std::string_view id) {
  const auto plan = registry_plan(id);
  return std::any_of(plan.begin(), plan.end(), [](const RegWrite& w) { return w.hive == Hive::current_user; });
}

std::optional<std::vector<Saved>> load_trusted_backup(Machine& machine, std::string_view id,
                                                      RecordCheck check) {
  auto records = load_backup(machine, id);
  if (!records) return std::nullopt;
  for (const Saved& record : *records) {
    if (!check(id, record)) return std::nullopt;
  }
  return records;
}

std::expected<BackupForApply, std::string> take_backup_for_apply(Machine& machine,
                                                                 std::string_view id,
                                                                 RecordCheck check) {
  if (auto records = load_trusted_backup(machine, id, check)) return BackupForApply{std::move(*records), true, {}};
  if (!backup_exists(machine, id)) return BackupForApply{};
  if (auto moved = set_aside_backup(machine, id); !moved) return std::unexpected(moved.error());
  return BackupForApply{{}, false, std::string(set_aside_notice)};
}

}  // namespace kite
