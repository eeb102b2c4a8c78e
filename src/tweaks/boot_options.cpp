#include "tweaks/boot_options.h"

#include <algorithm>
#include <array>

#include "platform/process.h"
#include "platform/registry_tree.h"
#include "tweaks/backup_trust.h"
#include "tweaks/marker_record.h"
#include "tweaks/script_text.h"

namespace kite {
namespace {

constexpr std::array<std::string_view, 2> yes_no{"yes", "no"};
constexpr std::array<std::string_view, 3> tsc_policies{"default", "legacy", "enhanced"};

struct BootOption {
  std::string_view id;
  std::string_view element;
  std::string_view value;
  std::span<const std::string_view> values;  // what a restore may set (bcdedit shows them capitalised)
  MarkerRule marker;
  std::string_view done;
};

constexpr std::array<BootOption, 2> boot_options{{
    {"full_tick_off", "disabledynamictick", "yes", yes_no,
     {"bcdedit_full_tick_off", "backup", MarkerOld::text}, "Dynamic tick disabled"},
    {"bcdedit_tso_off", "tscsyncpolicy", "enhanced", tsc_policies,
     {"bcdedit_bcdedit_tso_off", "backup", MarkerOld::text}, "TSC sync set to enhanced"},
}};

constexpr std::array<std::string_view, boot_options.size()> ids{boot_options[0].id, boot_options[1].id};

const BootOption* find_boot_option(std::string_view id) {
  for (const BootOption& option : boot_options) {
    if (option.id == id) return &option;
  }
  return nullptr;
}

std::vector<std::string> restore_args(const BootOption& option, std::string_view listing) {
  if (const auto former = listed_value(listing, option.element)) {
    for (std::string_view value : option.values) {
      if (names_equal(value, *former)) return {"/set", std::string(option.element), std::string(value)};
    }
  }
  return {"/deletevalue", std::string(option.element)};
}

}  // namespace

std::span<const std::string_view> boot_option_ids() { return ids; }

std::optional<std::string> listed_value(std::string_view listing, std::string_view element) {
  for (std::string_view line : output_lines(listing)) {
    const auto gap = line.find_first_of(" \t");
    if (gap == std::string_view::npos || !names_equal(line.substr(0, gap), element)) continue;
    return std::string(trim_white(line.substr(gap)));
  }
  return std::nullopt;
}

std::vector<std::string> boot_option_restore_args(std::string_view id, std::string_view listing) {
  const BootOption* option = find_boot_option(id);
  return option ? restore_args(*option, listing) : std::vector<std::string>{};
}

bool is_boot_option_marker(std::string_view id, const Saved& record) {
  const BootOption* option = find_boot_option(id);
  return option && is_marker(option->marker, record);
}

TweakResult set_boot_option(Machine& machine, std::string_view id) {
  const BootOption* option = find_boot_option(id);
  if (!option) return std::unexpected("Unknown tweak: " + std::string(id));

  // Without rights the listing fails too; the marker then holds no bytes.
  const std::string listing = machine.run_tool("bcdedit", {"/enum", "{current}"}).value_or(std::string());
  auto backup = take_backup_for_apply(machine, id);
  if (!backup) return std::unexpected(backup.error());
  if (!backup->existed) {
    const std::vector<Saved> records{
        marker_record(option->marker.path, option->marker.name, marker_text(listing))};
    if (auto saved = save_backup(machine, id, records); !saved) {
      return std::unexpected(backup->with_notice(saved.error()));
    }
  }
  auto set = machine.run_tool("bcdedit", {"/set", std::string(option->element), std::string(option->value)});
  if (!set) {
    // Nothing changed, so a marker saved a moment ago would only show the tweak as on.
    if (!backup->existed) delete_backup(machine, id);
    return std::unexpected(backup->with_notice(set.error()));
  }
  return backup->with_notice(std::string(option->done));
}

std::expected<void, std::string> put_back_boot_option(Machine& machine, std::string_view id,
                                                      std::span<const Saved> records) {
  const BootOption* option = find_boot_option(id);
  if (!option) return {};
  const auto args = restore_args(*option, first_marker_text(records));
  auto restored = machine.run_tool("bcdedit", args);
  if (restored) return {};
  // Deleting an option that is gone already fails: the entry as it is now decides whether
  // anything is left to do.
  if (const auto now = machine.run_tool("bcdedit", {"/enum", "{current}"})) {
    const auto value = listed_value(*now, option->element);
    const bool done = args.front() == "/deletevalue" ? !value : value && names_equal(*value, args.back());
    if (done) return {};
  }
  return std::unexpected(restored.error());
}

std::vector<SettingView> inspect_boot_option(Readings& now, std::string_view id, const std::vector<Saved>* trusted) {
  const BootOption* option = find_boot_option(id);
  if (!option) return {};
  SettingView row{"Boot entry {current}" + std::string(setting_separator) + std::string(option->element), std::nullopt,
                  std::string(option->value), std::nullopt, false};
  if (trusted) row.before = listed_value(first_marker_text(*trusted), option->element).value_or(std::string(not_set_text));
  if (const auto& listing = now.tool("bcdedit", {"/enum", "{current}"})) {
    const auto value = listed_value(*listing, option->element);
    row.now = value.value_or(std::string(not_set_text));
    row.holds = value && names_equal(*value, option->value);
  }
  return {row};
}

constexpr Mechanism boot_option_mechanism{
    .name = "boot option",
    .ids = &boot_option_ids,
    .apply = &set_boot_option,
    .put_back = &without_notice<&put_back_boot_option>,
    .trusts = &is_boot_option_marker,
    .inspect = &inspect_boot_option,
};
static_assert(has_every_part(boot_option_mechanism));

}  // namespace kite
