#include "tweaks/apply.h"

#include <array>
#include <vector>

#include "platform/registry.h"
#include "tweaks/backup_store.h"
#include "tweaks/backup_trust.h"
#include "tweaks/tweak_locks.h"

namespace kite {
namespace {

using Mechanism = TweakResult (*)(Machine& machine, std::string_view id);

struct ApplyRoute {
  std::string_view id;
  Mechanism run;
};

// Tweaks carried out by something other than a registry plan. Each mechanism adds its rows;
// an id found neither here nor among the plans is unknown.
constexpr std::array<ApplyRoute, 0> apply_routes{};

constexpr std::string_view nothing_to_change_text =
    "This setting doesn't exist on your version of Windows, so there's nothing to change.";


// Services and drivers that are not installed here have no key; their rows are left out.
bool is_applicable(Machine& machine, const RegWrite& write) {
  if (!write.hklm || !write.path.starts_with(services_prefix)) return true;
  return machine.open_key(Hive::local_machine, write.path, key_read).has_value();
}

std::vector<Saved> record_current(Machine& machine, const std::vector<RegWrite>& writes) {
  std::vector<Saved> records;
  records.reserve(writes.size());
  for (const RegWrite& w : writes) {
    records.push_back(saved::Reg{w.hklm, std::string(w.path), std::string(w.name),
                                 read_value(machine, hive_of(w.hklm), w.path, w.name)});
  }
  return records;
}

RegValue value_of(const RegData& data) {
  if (const auto* d = std::get_if<Dword>(&data)) return dword_value(d->value);
  return sz_value(std::get<Sz>(data).text);
}

std::expected<void, SysError> write_one(Machine& machine, const RegWrite& w) {
  const Hive hive = hive_of(w.hklm);
  if (std::holds_alternative<Delete>(w.value)) {
    auto key = machine.open_key(hive, w.path, key_set_value);
    if (!key) return {};
    auto deleted = machine.delete_value(*key, w.name);
    if (!deleted && deleted.error() != win_error::file_not_found) return deleted;
    return {};
  }
  auto key = machine.create_key(hive, w.path);
  if (!key) return std::unexpected(key.error());
  return machine.set_value(*key, w.name, value_of(w.value));
}

}  // namespace

std::string registry_error_text(Machine& machine, SysError code) {
  if (code == win_error::access_denied) return std::string(access_denied_text);
  return machine.error_description(code) + " (os error " + std::to_string(code) + ")";
}

TweakResult apply_registry_plan(Machine& machine, std::string_view id,
                                std::span<const RegWrite> plan) {
  std::vector<RegWrite> kept;
  for (const RegWrite& w : plan) {
    if (is_applicable(machine, w)) kept.push_back(w);
  }
  if (kept.empty()) return std::unexpected(std::string(nothing_to_change_text));

  // The first backup wins, so a later revert restores the state from before the first apply.
  if (!load_trusted_backup(machine, id, &is_own_plan_record)) {
    if (auto saved = save_backup(machine, id, record_current(machine, kept)); !saved) {
      return std::unexpected(saved.error());
    }
  }

  for (const RegWrite& w : kept) {
    if (auto written = write_one(machine, w); !written) {
      return std::unexpected(registry_error_text(machine, written.error()));
    }
  }

  for (std::string_view service : services_to_stop(id)) {
    (void)machine.run_tool("sc", {"stop", std::string(service)});
  }
  if (id == "mouse_accel_off") (void)machine.set_mouse({0, 0, 0});
  return "Applied";
}

TweakResult apply_tweak(Machine& machine, std::string_view id) {
  if (const auto plan = registry_plan(id); !plan.empty()) {
    TweakLock lock(id);
    return apply_registry_plan(machine, id, plan);
  }
  for (const ApplyRoute& route : apply_routes) {
    if (route.id == id) {
      TweakLock lock(id);
      return route.run(machine, id);
    }
  }
  return std::unexpected("Unknown tweak: " + std::string(id));
}

}  // namespace kite
