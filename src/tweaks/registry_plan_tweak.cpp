#include "tweaks/registry_plan_tweak.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "platform/registry.h"
#include "platform/text.h"
#include "tweaks/applied_list.h"
#include "tweaks/backup_trust.h"
#include "tweaks/mechanisms.h"
#include "tweaks/registry_plans.h"
#include "tweaks/marker_record.h"
#include "tweaks/registry_values.h"
#include "tweaks/revert.h"
#include "tweaks/script_text.h"

namespace kite {
namespace {

constexpr std::string_view nothing_to_change_text =
    "This setting doesn't exist on your version of Windows, so there's nothing to change.";

// Services and drivers that are not installed here have no key; their rows are left out.
bool is_applicable(Machine& machine, const RegWrite& write) {
  if (write.hive != Hive::local_machine || !write.path.starts_with(services_prefix)) return true;
  return machine.open_key(Hive::local_machine, write.path, key_read).has_value();
}

bool same_setting(const saved::Reg& record, Hive hive, std::string_view path, std::string_view name) {
  return hive_of(record.hklm) == hive && equal_ignoring_ascii_case(record.path, path) &&
         equal_ignoring_ascii_case(record.name, name);
}

bool same_setting(const RegWrite& a, const RegWrite& b) {
  return a.hive == b.hive && equal_ignoring_ascii_case(a.path, b.path) && equal_ignoring_ascii_case(a.name, b.name);
}

const saved::Reg* find_record(std::span<const Saved> records, Hive hive, std::string_view path,
                              std::string_view name) {
  for (const Saved& record : records) {
    const auto* reg = std::get_if<saved::Reg>(&record);
    if (reg && same_setting(*reg, hive, path, name)) return reg;
  }
  return nullptr;
}

// The trusted backups of the other applied tweaks whose plans share a setting with this one.
// Their records hold the state from before the first of them was switched on.
struct OtherBackup {
  std::string_view id;
  std::vector<Saved> records;
};

std::vector<OtherBackup> overlapping_backups(Machine& machine, std::string_view id) {
  std::vector<OtherBackup> found;
  const auto plan = registry_plan(id);
  const std::string_view group = registry_plan_lock(id);
  for (std::string_view other : registry_plan_ids()) {
    // Only plans of the same lock group can share a setting with this one.
    if (other == id || registry_plan_lock(other) != group) continue;
    const auto other_plan = registry_plan(other);
    const bool overlaps = std::any_of(plan.begin(), plan.end(), [&](const RegWrite& w) {
      return std::any_of(other_plan.begin(), other_plan.end(),
                         [&](const RegWrite& o) { return same_setting(w, o); });
    });
    if (!overlaps) continue;
    if (auto records = load_trusted_backup(machine, other)) {
      found.push_back({other, std::move(*records)});
    }
  }
  return found;
}

// The state before the first change: another applied tweak's record of the same setting when
// there is one (the value now is that tweak's), else the value as it stands.
std::expected<Saved, std::string> record_of(Machine& machine, const RegWrite& w,
                                            std::span<const OtherBackup> others) {
  for (const OtherBackup& other : others) {
    if (const auto* reg = find_record(other.records, w.hive, w.path, w.name)) {
      return saved::Reg{w.hive == Hive::local_machine, std::string(w.path), std::string(w.name), reg->old};
    }
  }
  auto value = read_value_to_record(machine, w.hive, w.path, w.name);
  if (!value) return std::unexpected(registry_error_text(machine, value.error()));
  return saved::Reg{w.hive == Hive::local_machine, std::string(w.path), std::string(w.name),
                    std::move(*value)};
}

std::optional<RegValue> value_of(const RegData& data) {
  if (const auto* d = std::get_if<Dword>(&data)) return dword_value(d->value);
  if (const auto* s = std::get_if<Sz>(&data)) return sz_value(s->text);
  return std::nullopt;
}

// What a setting goes back to: the value another still-applied tweak sets there, or else the
// recorded original. Second: whether it is the original.
std::pair<std::optional<RegValue>, bool> value_to_put_back(const saved::Reg& record,
                                                           std::span<const OtherBackup> others) {
  const Hive hive = hive_of(record.hklm);
  for (const OtherBackup& other : others) {
    if (!find_record(other.records, hive, record.path, record.name)) continue;
    for (const RegWrite& w : registry_plan(other.id)) {
      if (w.hive == hive && equal_ignoring_ascii_case(w.path, record.path) &&
          equal_ignoring_ascii_case(w.name, record.name)) {
        return {value_of(w.value), false};
      }
    }
  }
  std::optional<RegValue> original;
  if (record.old) original = RegValue{restored_type(record.old->type), record.old->data};
  return {original, true};
}

// sc query's state line, "STATE : 4  RUNNING"; nothing when it does not answer.
std::optional<bool> service_running(Machine& machine, std::string_view service) {
  const auto answer = machine.run_tool("sc", {"query", std::string(service)});
  if (!answer) return std::nullopt;
  for (std::string_view line : output_lines(*answer)) {
    line = trim_white(line);
    if (!line.starts_with("STATE")) continue;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view state = trim_white(line.substr(colon + 1));
    return !state.starts_with("1 ");  // anything but stopped runs, or is on its way
  }
  return std::nullopt;
}

// The start type the apply replaced, when it let the service start on its own or on demand.
bool was_startable(const saved::Reg& record) {
  const auto& old = record.old;
  return old && old->type == reg_type::dword && !old->data.empty() &&
         (old->data[0] == 2 || old->data[0] == 3);
}

bool is_start_of(const saved::Reg& record, std::string_view service) {
  return record.path == std::string(services_prefix) + std::string(service) && record.name == "Start";
}

std::optional<std::int32_t> recorded_number(std::span<const Saved> records, std::string_view name) {
  for (const Saved& record : records) {
    const auto* reg = std::get_if<saved::Reg>(&record);
    if (!reg || reg->name != name || !reg->old || reg->old->type != reg_type::sz) continue;
    std::string text = utf8_replacing_lone_surrogates(reg->old->data.data(), reg->old->data.size());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    if (auto number = parse_decimal_trimmed<std::int32_t>(text)) return number;
  }
  return std::nullopt;
}

// Plans that share a setting, directly or through others, form one group with one lock, so
// that one of them never records what another is halfway through changing.
std::map<std::string_view, std::string_view> plan_lock_groups() {
  const auto ids = registry_plan_ids();
  std::vector<std::size_t> parent(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) parent[i] = i;
  const auto root = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (std::size_t i = 0; i < ids.size(); ++i) {
    for (std::size_t j = i + 1; j < ids.size(); ++j) {
      const auto a = registry_plan(ids[i]);
      const auto b = registry_plan(ids[j]);
      const bool shared = std::any_of(a.begin(), a.end(), [&](const RegWrite& w) {
        return std::any_of(b.begin(), b.end(), [&](const RegWrite& o) { return same_setting(w, o); });
      });
      if (shared) parent[root(j)] = root(i);
    }
  }
  std::map<std::string_view, std::string_view> groups;
  for (std::size_t i = 0; i < ids.size(); ++i) groups.emplace(ids[i], ids[root(i)]);
  return groups;
}

std::uint32_t written_type(const RegData& data) {
  if (std::holds_alternative<Dword>(data)) return reg_type::dword;
  if (std::holds_alternative<Sz>(data)) return reg_type::sz;
  return reg_type::none;
}

// A string's bytes without the NUL code units at its end, which some writers leave off.
std::span<const std::uint8_t> without_trailing_nuls(const RegValue& value) {
  std::span<const std::uint8_t> bytes(value.data);
  const bool text = value.type == reg_type::sz || value.type == reg_type::expand_sz;
  while (text && bytes.size() >= 2 && bytes[bytes.size() - 1] == 0 && bytes[bytes.size() - 2] == 0) {
    bytes = bytes.first(bytes.size() - 2);
  }
  return bytes;
}

bool has_created_key(std::span<const Saved> records, Hive hive, std::string_view path) {
  return std::any_of(records.begin(), records.end(), [&](const Saved& record) {
    const auto* reg = std::get_if<saved::Reg>(&record);
    if (!reg || reg->path != created_key_marker_path) return false;
    const auto key = created_key_of(*reg);
    return key && key->first == hive && equal_ignoring_ascii_case(key->second, path);
  });
}

bool is_at_or_below(std::string_view path, std::string_view key) {
  return path.size() >= key.size() && equal_ignoring_ascii_case(path.substr(0, key.size()), key) &&
         (path.size() == key.size() || path[key.size()] == '\\');
}

// Whether another applied registry tweak created a key that exists now, asked for each key on
// the way to this tweak's values: the applied list is read once per apply, and only the backups
// of tweaks that write to the key or below it, each once.
class KeysOthersCreated {
 public:
  KeysOthersCreated(Machine& machine, std::string_view id) : machine_(machine), id_(id) {}

  bool created(Hive hive, std::string_view key) {
    if (!applied_) applied_ = list_applied(machine_);
    for (const std::string& other : *applied_) {
      if (other == id_) continue;
      const auto plan = registry_plan(other);
      const bool under = std::any_of(plan.begin(), plan.end(), [&](const RegWrite& w) {
        return w.hive == hive && is_at_or_below(w.path, key);
      });
      if (!under) continue;
      auto at = backups_.find(other);
      if (at == backups_.end()) at = backups_.emplace(other, load_trusted_backup(machine_, other)).first;
      if (at->second && has_created_key(*at->second, hive, key)) return true;
    }
    return false;
  }

 private:
  Machine& machine_;
  std::string_view id_;
  std::optional<std::vector<std::string>> applied_;
  std::map<std::string, std::optional<std::vector<Saved>>> backups_;
};

// The keys on the way to this row's key that the change will create, deepest first, and those
// another applied tweak created, so that whichever of them is switched off last removes them.
// Reading a key that cannot be read records nothing: such a key is left as it is.
std::vector<std::string_view> keys_to_create(Machine& machine, KeysOthersCreated& others, Hive hive,
                                             std::string_view path) {
  std::vector<std::string_view> created;
  std::string_view level = path;
  while (!level.empty()) {
    const auto key = machine.open_key(hive, level, key_read);
    const bool made = key ? others.created(hive, level) : key.error() == win_error::file_not_found;
    if (!made) break;
    created.push_back(level);
    const auto cut = level.rfind('\\');
    level = cut == std::string_view::npos ? std::string_view() : level.substr(0, cut);
  }
  return created;
}

// Removes the keys the apply created, deepest first, where they are empty again.
std::expected<void, std::string> remove_created_keys(Machine& machine, std::span<const Saved> records) {
  std::vector<std::pair<Hive, std::string_view>> keys;
  for (const Saved& record : records) {
    const auto& reg = std::get<saved::Reg>(record);
    if (reg.path != created_key_marker_path) continue;
    if (auto key = created_key_of(reg)) keys.push_back(*key);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
  for (const auto& [hive, path] : keys) {
    const auto removed = machine.delete_empty_key(hive, path);
    if (!removed && removed.error() != win_error::file_not_found) {
      return std::unexpected(registry_error_text(machine, removed.error()));
    }
  }
  return {};
}

}  // namespace

bool holds_value(const std::optional<RegValue>& now, const std::optional<RegValue>& sets) {
  if (!now || !sets) return !now && !sets;
  if (now->type != sets->type) return false;
  return std::ranges::equal(without_trailing_nuls(*now), without_trailing_nuls(*sets));
}

std::vector<SettingView> inspect_registry_plan(Readings& now, std::string_view id,
                                               const std::vector<Saved>* trusted) {
  std::vector<SettingView> rows;
  // Read only when a row does not hold: the other applied tweaks that write the same settings.
  std::optional<std::vector<OtherBackup>> others;
  for (const RegWrite& w : registry_plan(id)) {
    const saved::Reg* record = trusted ? find_record(*trusted, w.hive, w.path, w.name) : nullptr;
    if (!record && !is_applicable(now.machine(), w)) continue;
    const std::uint32_t type = written_type(w.value);
    const std::optional<RegValue> sets = value_of(w.value);
    SettingView row{registry_setting_name(w.hive, w.path, w.name), std::nullopt,
                    registry_value_text(sets, type), std::nullopt, false};
    if (record) row.before = registry_value_text(record->old, type);
    if (const auto& value = now.value(w.hive, w.path, w.name); value) {
      row.now = registry_value_text(*value, type);
      row.holds = holds_value(*value, sets);
      if (!row.holds && trusted) {
        if (!others) others = overlapping_backups(now.machine(), id);
        const saved::Reg here{w.hive == Hive::local_machine, std::string(w.path), std::string(w.name), std::nullopt};
        const auto [theirs, original] = value_to_put_back(here, *others);
        row.overridden = !original && holds_value(*value, theirs);
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::array<std::int32_t, 3> recorded_mouse_settings(std::span<const Saved> records) {
  return {recorded_number(records, "MouseThreshold1").value_or(6),
          recorded_number(records, "MouseThreshold2").value_or(10),
          recorded_number(records, "MouseSpeed").value_or(1)};
}

std::string_view registry_plan_lock(std::string_view id) {
  static const auto groups = plan_lock_groups();
  const auto it = groups.find(id);
  return it == groups.end() ? id : it->second;
}

TweakResult apply_registry_plan(Machine& machine, std::string_view id) {
  std::vector<RegWrite> kept;
  for (const RegWrite& w : registry_plan(id)) {
    if (is_applicable(machine, w)) kept.push_back(w);
  }
  if (kept.empty()) return std::unexpected(std::string(nothing_to_change_text));

  // The first backup wins, so a later revert restores the state from before the first apply;
  // rows that became applicable since are added to it before they are written.
  auto backup = take_backup_for_apply(machine, id);
  if (!backup) return std::unexpected(backup.error());
  const bool fresh = !backup->existed;
  const auto others = overlapping_backups(machine, id);
  KeysOthersCreated others_created(machine, id);
  bool added = false;
  for (const RegWrite& w : kept) {
    if (find_record(backup->records, w.hive, w.path, w.name)) continue;
    auto record = record_of(machine, w, others);
    if (!record) return std::unexpected(record.error());
    backup->records.push_back(std::move(*record));
    added = true;
    if (!value_of(w.value)) continue;  // a deletion creates no key
    for (const std::string_view key : keys_to_create(machine, others_created, w.hive, w.path)) {
      if (has_created_key(backup->records, w.hive, key)) continue;
      backup->records.push_back(marker_record(created_key_marker_path, created_key_name(w.hive, key), std::nullopt));
    }
  }
  if (fresh) {
    for (std::string_view service : services_to_stop(id)) {
      if (const auto running = service_running(machine, service)) {
        backup->records.push_back(marker_record(service_marker_path, service, marker_flag(*running)));
        added = true;
      }
    }
  }
  if (added) {
    if (auto saved = save_backup(machine, id, backup->records); !saved) {
      return std::unexpected(saved.error());
    }
  }

  for (std::size_t i = 0; i < kept.size(); ++i) {
    const RegWrite& w = kept[i];
    if (auto written = write_or_delete_value(machine, w.hive, w.path, w.name, value_of(w.value));
        !written) {
      // Nothing changed yet: a backup this call made would show the tweak as on.
      if (i == 0 && fresh) delete_backup(machine, id);
      return std::unexpected(backup->with_notice(registry_error_text(machine, written.error())));
    }
  }

  for (std::string_view service : services_to_stop(id)) {
    (void)machine.run_tool("sc", {"stop", std::string(service)});
  }
  if (plan_follow_up(id) == PlanFollowUp::refresh_mouse) (void)machine.set_mouse({0, 0, 0});
  return backup->with_notice("Applied");
}

std::expected<void, std::string> put_back_registry_plan(Machine& machine, std::string_view id,
                                                        std::span<const Saved> records) {
  const auto others = overlapping_backups(machine, id);
  std::vector<const saved::Reg*> originals;
  std::vector<const saved::Reg*> ran;  // the service markers
  for (const Saved& record : records) {
    // The trust check has let only Reg records through.
    const auto& reg = std::get<saved::Reg>(record);
    if (is_service_marker(id, record)) {
      ran.push_back(&reg);
      continue;
    }
    if (reg.path == created_key_marker_path) continue;
    const auto [value, original] = value_to_put_back(reg, others);
    if (auto done = write_or_delete_value(machine, hive_of(reg.hklm), reg.path, reg.name, value);
        !done) {
      return std::unexpected(registry_error_text(machine, done.error()));
    }
    if (original) originals.push_back(&reg);
  }
  // Before any tool runs, so that the registry is written once.
  if (auto removed = remove_created_keys(machine, records); !removed) return removed;
  // A service starts again only when its own start type came back, and, where the backup says
  // whether it ran, only when it did.
  for (std::string_view service : services_to_stop(id)) {
    const auto start = std::find_if(originals.begin(), originals.end(),
                                    [&](const saved::Reg* r) { return is_start_of(*r, service); });
    const auto marker = std::find_if(ran.begin(), ran.end(), [&](const saved::Reg* r) { return r->name == service; });
    const bool was_running = ran.empty() || (marker != ran.end() && (*marker)->old && as_u32(*(*marker)->old) == 1u);
    if (start != originals.end() && was_startable(**start) && was_running) {
      (void)machine.run_tool("sc", {"start", std::string(service)});
    }
  }
  if (plan_follow_up(id) == PlanFollowUp::refresh_mouse) {
    (void)machine.set_mouse(recorded_mouse_settings(records));
  }
  return {};
}

constexpr Mechanism registry_plan_mechanism{
    .name = "registry plan",
    .ids = &registry_plan_ids,
    .apply = &apply_registry_plan,
    .put_back = &without_notice<&put_back_registry_plan>,
    .trusts = &is_own_plan_record,
    .lock_key = &registry_plan_lock,
    .inspect = &inspect_registry_plan,
    .user_records_only = &is_user_registry_plan,
    .user_settings = &touches_user_registry,
};
static_assert(has_every_part(registry_plan_mechanism));

}  // namespace kite
