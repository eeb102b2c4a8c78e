#include "tweaks/power_settings.h"

#include <algorithm>

#include "tweaks/backup_trust.h"
#include "tweaks/powercfg.h"
#include "tweaks/table_lookup.h"

namespace kite {
namespace {

constexpr std::string_view sub_processor = "54533251-82be-4824-96c1-47b60b740d00";
constexpr std::string_view sub_usb = "2a737441-1930-4402-8d77-b2bebba308a3";
constexpr std::string_view sub_disk = "0012ee47-9041-4b5d-9b77-535fba8b1442";
constexpr std::string_view sub_pci_express = "501a4d13-42af-4429-9fd1-a8218c268e20";

constexpr PowerSettingTweak power_setting_table[] = {
    {"cpu_min_100", sub_processor, "893dee8e-2bef-41e0-89c6-b55d0929964c", 100},  // minimum processor state
    {"core_parking_off", sub_processor, "0cc5b647-c1df-4637-891a-dec35c318583", 100},  // core parking minimum cores
    {"cpu_boost_aggressive", sub_processor, "be337238-0d82-4146-a960-4f3749d470c7", 2},  // performance boost mode
    {"usb_suspend_off", sub_usb, "48e6b7a6-50f5-4782-a5d4-53bb8f07e226", 0},  // USB selective suspend
    {"disk_sleep_off", sub_disk, "6738e2c4-e8a5-4a42-b16a-e040e769756e", 0},  // turn off hard disk after
    {"pcie_aspm_off", sub_pci_express, "ee12f906-d277-404b-b6da-e5fa1a576df5", 0},  // link state power management
};

constexpr auto power_setting_id_list = ids_of(power_setting_table);

struct SettingName {
  std::string_view id;
  std::string_view name;
};

// The names Windows' power options show for each setting.
constexpr SettingName setting_names[] = {
    {"cpu_min_100", "Minimum processor state"},
    {"core_parking_off", "Core parking minimum cores"},
    {"cpu_boost_aggressive", "Processor performance boost mode"},
    {"usb_suspend_off", "USB selective suspend setting"},
    {"disk_sleep_off", "Turn off hard disk after"},
    {"pcie_aspm_off", "Link State Power Management"},
};
static_assert(std::size(setting_names) == std::size(power_setting_table));

constexpr std::string_view no_such_setting_text = "This PC's power plan doesn't have that setting.";
constexpr std::string_view unreadable_setting_text = "Couldn't read the power setting.";

// The record of this plan's values, when the backup holds one.
const saved::PowerSetting* record_of_scheme(std::span<const Saved> records, std::string_view scheme) {
  for (const Saved& record : records) {
    const auto* setting = std::get_if<saved::PowerSetting>(&record);
    if (setting && same_guid(setting->scheme, scheme)) return setting;
  }
  return nullptr;
}

std::expected<void, std::string> put_back_power_setting(Machine& machine,
                                                        const saved::PowerSetting& record) {
  auto set = set_power_value(machine, record.scheme, record.sub, record.setting, record.ac, record.dc);
  if (!set) {
    // A plan deleted since (a duplicate that a plan tweak removed on its way back) took its
    // settings with it: nothing is left to put back.
    if (scheme_exists(machine, record.scheme) == false) return {};
    return set;
  }
  (void)run_powercfg(machine, {"/setactive", "SCHEME_CURRENT"});
  return {};
}

}  // namespace

std::span<const PowerSettingTweak> power_setting_tweaks() { return power_setting_table; }
std::span<const std::string_view> power_setting_ids() { return power_setting_id_list; }

const PowerSettingTweak* find_power_setting_tweak(std::string_view id) {
  return find_row(power_setting_table, id);
}

TweakResult apply_power_setting(Machine& machine, std::string_view id, std::string_view sub,
                                std::string_view setting, std::uint32_t value) {
  // A backup that fails the check is set aside and recorded afresh, so a plan named in a
  // planted file never reaches powercfg.
  auto backup = take_backup_for_apply(machine, id);
  if (!backup) return std::unexpected(backup.error());
  const auto fail = [&](std::string text) { return std::unexpected(backup->with_notice(std::move(text))); };

  // A power setting is in effect only on the active plan, so that is the one changed, also when
  // the tweak is on already and another plan has been made active since. Its value before is
  // added to the backup first; the plans recorded earlier stay recorded.
  auto active = active_scheme(machine);
  if (!active) return fail(active.error());
  const bool fresh = !backup->existed;
  if (!record_of_scheme(backup->records, *active)) {
    auto query = run_powercfg(machine, {"/query", *active, std::string(sub), std::string(setting)});
    if (!query) return fail(std::string(no_such_setting_text));
    // The minimum, maximum and increment come first; the current AC and DC indexes last.
    const auto values = hex_values(*query);
    if (values.size() < 2) return fail(std::string(unreadable_setting_text));
    backup->records.push_back(saved::PowerSetting{*active, std::string(sub), std::string(setting),
                                                  values[values.size() - 2], values.back()});
    if (auto saved = save_backup(machine, id, backup->records); !saved) return fail(saved.error());
  }

  if (auto set = set_power_index(machine, PowerLine::ac, *active, sub, setting, value); !set) {
    // Nothing changed: a backup this call made would show the tweak as on.
    if (fresh) delete_backup(machine, id);
    return fail(set.error());
  }
  if (auto set = set_power_index(machine, PowerLine::dc, *active, sub, setting, value); !set) {
    return fail(set.error());
  }
  // Takes effect at once on the active plan.
  (void)run_powercfg(machine, {"/setactive", "SCHEME_CURRENT"});
  return backup->with_notice("Power setting changed");
}

TweakResult apply_power_setting_tweak(Machine& machine, std::string_view id) {
  const PowerSettingTweak* tweak = find_power_setting_tweak(id);
  if (!tweak) return std::unexpected("Unknown tweak: " + std::string(id));
  return apply_power_setting(machine, id, tweak->sub, tweak->setting, tweak->value);
}

std::expected<void, std::string> put_back_power_settings(Machine& machine, std::string_view,
                                                         std::span<const Saved> records) {
  for (const Saved& record : records) {
    // The trust check has let only this tweak's PowerSetting records through.
    if (auto done = put_back_power_setting(machine, std::get<saved::PowerSetting>(record)); !done) {
      return done;
    }
  }
  return {};
}

std::vector<SettingView> inspect_power_setting(Readings& now, std::string_view id,
                                               const std::vector<Saved>* trusted) {
  const PowerSettingTweak* tweak = find_power_setting_tweak(id);
  const SettingName* named = find_row(setting_names, id);
  if (!tweak || !named) return {};
  // Only the active plan's setting is in effect; its value before is the one recorded for it.
  const std::optional<std::string> scheme = active_scheme(now);
  const saved::PowerSetting* record = trusted && scheme ? record_of_scheme(*trusted, *scheme) : nullptr;
  const std::string plan = scheme ? plan_name(now, *scheme) : std::string("Active power plan");

  // The current AC and DC indexes come last, as for the apply; none when the plan or the
  // setting cannot be read.
  std::vector<std::uint32_t> values;
  if (scheme) {
    const auto& query = now.tool("powercfg", {"/query", *scheme, std::string(tweak->sub), std::string(tweak->setting)});
    if (query) values = hex_values(*query);
  }
  const bool readable = values.size() >= 2;

  const auto row = [&](std::string_view line, std::size_t from_end, std::uint32_t recorded) {
    SettingView view{plan + std::string(setting_separator) + std::string(named->name) + ", " + std::string(line), std::nullopt,
                     std::to_string(tweak->value), std::nullopt, false};
    if (record) view.before = std::to_string(recorded);
    if (readable) {
      const std::uint32_t index = values[values.size() - from_end];
      view.now = std::to_string(index);
      view.holds = index == tweak->value;
    }
    return view;
  };
  return {row("plugged in", 2, record ? record->ac : 0), row("on battery", 1, record ? record->dc : 0)};
}

bool is_own_power_setting_record(std::string_view id, const Saved& record) {
  const PowerSettingTweak* tweak = find_power_setting_tweak(id);
  const auto* setting = std::get_if<saved::PowerSetting>(&record);
  return tweak && setting && is_guid(setting->scheme) && setting->sub == tweak->sub &&
         setting->setting == tweak->setting;
}

constexpr Mechanism power_setting_mechanism{
    .name = "power setting",
    .ids = &power_setting_ids,
    .apply = &apply_power_setting_tweak,
    .put_back = &without_notice<&put_back_power_settings>,
    .trusts = &is_own_power_setting_record,
    .inspect = &inspect_power_setting,
};
static_assert(has_every_part(power_setting_mechanism));

}  // namespace kite
