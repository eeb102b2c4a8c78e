#include "tweaks/backup_trust.h"

#include <algorithm>

#include "platform/text.h"
#include "tweaks/marker_record.h"

namespace kite {

bool is_plan_record(std::span<const RegWrite> plan, const Saved& record) {
  const auto* reg = std::get_if<saved::Reg>(&record);
  return reg && std::any_of(plan.begin(), plan.end(), [&](const RegWrite& w) {
           return (w.hive == Hive::local_machine) == reg->hklm && equal_ignoring_ascii_case(w.path, reg->path) &&
                  equal_ignoring_ascii_case(w.name, reg->name);
         });
}

bool is_service_marker(std::string_view id, const Saved& record) {
  const auto* reg = std::get_if<saved::Reg>(&record);
  if (!reg || reg->path != service_marker_path) return false;
  const auto services = services_to_stop(id);
  return std::find(services.begin(), services.end(), reg->name) != services.end() &&
         is_marker({service_marker_path, reg->name, MarkerOld::dword_flag}, record);
}

std::string created_key_name(Hive hive, std::string_view path) {
  return std::string(hive == Hive::local_machine ? "HKLM\\" : "HKCU\\") + std::string(path);
}

std::optional<std::pair<Hive, std::string_view>> created_key_of(const saved::Reg& marker) {
  const std::string_view name = marker.name;
  if (name.size() <= 5 || name[4] != '\\') return std::nullopt;
  const std::string_view hive = name.substr(0, 4);
  if (hive != "HKLM" && hive != "HKCU") return std::nullopt;
  return std::make_pair(hive == "HKLM" ? Hive::local_machine : Hive::current_user, name.substr(5));
}

bool is_created_key_marker(std::string_view id, const Saved& record) {
  const auto* reg = std::get_if<saved::Reg>(&record);
  if (!reg || reg->path != created_key_marker_path) return false;
  if (!is_marker({created_key_marker_path, reg->name, MarkerOld::none}, record)) return false;
  const auto key = created_key_of(*reg);
  if (!key || key->second.empty() || key->second.back() == '\\') return false;
  // The key a row writes to, or one above it.
  const auto plan = registry_plan(id);
  return std::any_of(plan.begin(), plan.end(), [&](const RegWrite& w) {
    if (w.hive != key->first || w.path.size() < key->second.size()) return false;
    if (!equal_ignoring_ascii_case(w.path.substr(0, key->second.size()), key->second)) return false;
    return w.path.size() == key->second.size() || w.path[key->second.size()] == '\\';
  });
}

bool is_own_plan_record(std::string_view id, const Saved& record) {
  return is_plan_record(registry_plan(id), record) || is_service_marker(id, record) ||
         is_created_key_marker(id, record);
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
