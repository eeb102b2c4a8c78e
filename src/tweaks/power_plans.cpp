#include "tweaks/power_plans.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "tweaks/backup_trust.h"
#include "tweaks/powercfg.h"
#include "tweaks/table_lookup.h"

namespace kite {
namespace {

constexpr std::string_view high_performance = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";

constexpr PowerPlanTweak power_plan_table[] = {
    {"high_perf_plan", high_performance, "ultimate_plan"},
    {"ultimate_plan", ultimate_template, "high_perf_plan"},
};

constexpr auto power_plan_id_list = ids_of(power_plan_table);

// The plans Windows brings. A duplicate always gets a fresh GUID, so a backup that names one of
// these as created is not one this tweak wrote, and its revert would delete the user's plan.
constexpr std::string_view windows_schemes[] = {
    balanced_scheme, high_performance, "a1841308-3541-4fab-bc81-f71556f20b4a", ultimate_template};

constexpr std::string_view other_first_text = "Turn off the other power plan tweak first.";
constexpr std::string_view refused_text =
    "Windows won't add this power plan on this PC (common on Modern Standby laptops). "
    "Try \"Turn off power throttling\" in Extreme instead.";
constexpr std::string_view not_created_text = "Windows didn't create the power plan";

bool is_windows_scheme(std::string_view guid) {
  return std::any_of(std::begin(windows_schemes), std::end(windows_schemes),
                     [&](std::string_view s) { return same_guid(s, guid); });
}

std::optional<std::string> recorded_previous(std::span<const Saved> records) {
  if (records.empty()) return std::nullopt;
  const auto* first = std::get_if<saved::Power>(&records.front());
  if (!first) return std::nullopt;
  return first->previous;
}

std::optional<std::string> recorded_created(std::span<const Saved> records) {
  for (const Saved& record : records) {
    const auto* power = std::get_if<saved::Power>(&record);
    if (power && power->created) return power->created;
  }
  return std::nullopt;
}

bool set_active(Machine& machine, std::string_view plan) {
  return run_powercfg(machine, {"/setactive", std::string(plan)}).has_value();
}

// Activates the target, else the plan created at an earlier application, else a fresh
// duplicate of the target. Answers the plan created (or reused), none for the target itself.
std::expected<std::optional<std::string>, std::string> activate(Machine& machine,
                                                                std::string_view target,
                                                                std::span<const Saved> existing) {
  // The template cannot be active itself; the built-in plan can, where the machine has it.
  if (target != ultimate_template && set_active(machine, target)) return std::nullopt;
  if (auto earlier = recorded_created(existing); earlier && set_active(machine, *earlier)) {
    return earlier;
  }
  auto duplicated = run_powercfg(machine, {"-duplicatescheme", std::string(target)});
  if (!duplicated) return std::unexpected(std::string(refused_text));
  auto plan = first_guid(*duplicated);
  if (!plan) return std::unexpected(std::string(not_created_text));
  if (auto on = run_powercfg(machine, {"/setactive", *plan}); !on) {
    // Nothing records the new plan, so it goes now; else every retry would leave one more.
    (void)run_powercfg(machine, {"-delete", *plan});
    return std::unexpected(on.error());
  }
  return plan;
}

std::expected<void, std::string> put_back_power_plan(Machine& machine, const saved::Power& record) {
  if (!set_active(machine, record.previous)) {
    auto balanced = run_powercfg(machine, {"/setactive", std::string(balanced_scheme)});
    if (!balanced) return std::unexpected(balanced.error());
  }
  if (record.created) (void)run_powercfg(machine, {"-delete", *record.created});
  return {};
}

}  // namespace

std::span<const std::string_view> power_plan_ids() { return power_plan_id_list; }

const PowerPlanTweak* find_power_plan_tweak(std::string_view id) {
  return find_row(power_plan_table, id);
}

std::string_view power_plan_lock(std::string_view) { return power_plan_table[0].id; }

TweakResult switch_power_plan(Machine& machine, std::string_view id, std::string_view target,
                              std::string_view other) {
  if (load_trusted_backup(machine, other)) {
    return std::unexpected(std::string(other_first_text));
  }
  auto existing = take_backup_for_apply(machine, id);
  if (!existing) return std::unexpected(existing.error());
  const auto fail = [&](std::string text) { return std::unexpected(existing->with_notice(std::move(text))); };

  // The plan active now: the way back, unless a backup names the one from before the first
  // application, and in any case the plan to go back to when this record cannot be kept.
  auto active = active_scheme(machine);
  const auto recorded = recorded_previous(existing->records);
  if (!active && !recorded) return fail(active.error());
  const std::string previous = recorded ? *recorded : *active;

  auto created = activate(machine, target, existing->records);
  if (!created) return fail(created.error());

  // Written every time: the created plan may be a new one.
  if (auto saved = save_backup(machine, id, {saved::Power{previous, *created}}); !saved) {
    // Unrecorded, the switch could never be undone: the plan that was active comes back, and a
    // copy made now goes (one an earlier backup names stays with that backup).
    (void)set_active(machine, active ? *active : previous);
    if (*created && *created != recorded_created(existing->records)) (void)run_powercfg(machine, {"-delete", **created});
    return fail(saved.error());
  }
  return existing->with_notice("Power plan switched");
}

TweakResult switch_power_plan_tweak(Machine& machine, std::string_view id) {
  const PowerPlanTweak* tweak = find_power_plan_tweak(id);
  if (!tweak) return std::unexpected("Unknown tweak: " + std::string(id));
  return switch_power_plan(machine, id, tweak->target, tweak->other);
}

std::expected<void, std::string> put_back_power_plans(Machine& machine, std::string_view,
                                                      std::span<const Saved> records) {
  for (const Saved& record : records) {
    // The trust check has let only Power records through.
    if (auto done = put_back_power_plan(machine, std::get<saved::Power>(record)); !done) return done;
  }
  return {};
}

std::vector<SettingView> inspect_power_plan(Readings& now, std::string_view id,
                                            const std::vector<Saved>* trusted) {
  const PowerPlanTweak* tweak = find_power_plan_tweak(id);
  if (!tweak) return {};
  const saved::Power* record =
      trusted && !trusted->empty() ? std::get_if<saved::Power>(&trusted->front()) : nullptr;
  const std::optional<std::string> created = trusted ? recorded_created(*trusted) : std::nullopt;
  // The template itself is never active; the tweak activates a copy of it.
  const std::string target = tweak->target == ultimate_template
                                 ? plan_name(now, tweak->target) + " (a copy)"
                                 : plan_name(now, tweak->target);
  SettingView row{"Active power plan", std::nullopt, target, std::nullopt, false};
  if (record) row.before = plan_name(now, record->previous);
  if (const auto active = active_scheme(now)) {
    const bool own = created && same_guid(*active, *created);
    row.holds = own || same_guid(*active, tweak->target);
    row.now = own ? target : plan_name(now, *active);
  }
  return {row};
}

bool is_own_power_plan_record(std::string_view id, const Saved& record) {
  const auto* power = std::get_if<saved::Power>(&record);
  if (!find_power_plan_tweak(id) || !power || !is_guid(power->previous)) return false;
  return !power->created || (is_guid(*power->created) && !is_windows_scheme(*power->created));
}

constexpr Mechanism power_plan_mechanism{
    .name = "power plan",
    .ids = &power_plan_ids,
    .apply = &switch_power_plan_tweak,
    .put_back = &without_notice<&put_back_power_plans>,
    .trusts = &is_own_power_plan_record,
    .lock_key = &power_plan_lock,
    .inspect = &inspect_power_plan,
};
static_assert(has_every_part(power_plan_mechanism));

}  // namespace kite
