#include "tweaks/interface_values.h"

#include <algorithm>
#include <array>
#include <map>

#include "platform/process.h"
#include "platform/registry.h"
#include "tweaks/backup_trust.h"
#include "platform/text.h"
#include "tweaks/registry_values.h"
#include "tweaks/revert.h"
#include "tweaks/script_text.h"
#include "tweaks/table_lookup.h"

namespace kite {
namespace {

constexpr std::array<InterfaceValue, 2> nagle_values{{{"TcpNoDelay", 1}, {"TcpAckFrequency", 1}}};
constexpr std::array<InterfaceValue, 1> ack_values{{{"TcpAckFrequency", 1}}};

struct InterfaceTweak {
  std::string_view id;
  std::span<const InterfaceValue> values;
  std::string_view done;
};

constexpr std::array<InterfaceTweak, 2> interface_tweaks{{
    {"nagle_off", nagle_values, "Nagle's algorithm disabled"},
    {"tcp_ack_freq", ack_values, "TCP ACK frequency set to 1"},
}};

constexpr auto ids = ids_of(interface_tweaks);

constexpr std::string_view script_template = R"ps($ErrorActionPreference = 'Stop'
$saved = @()
Get-NetAdapter -Physical | Where-Object Status -eq 'Up' | ForEach-Object {
  $guid = $_.InterfaceGuid
  $k = "HKLM:\SYSTEM\CurrentControlSet\Services\Tcpip\Parameters\Interfaces\$guid"
  $entry = "$guid"
  {blocks}
  $saved += $entry
}
if ($saved.Count -eq 0) { throw 'No connected adapters found' }
$saved -join "`n")ps";

constexpr std::string_view block_template = R"ps(  $old = (Get-ItemProperty -Path $k -Name '{name}' -ErrorAction SilentlyContinue).'{name}'
  if ($old -eq $null) { $old = -1 }
  Set-ItemProperty -Path $k -Name '{name}' -Value {value} -Type DWord
  $entry += "|{name}=$old")ps";

const InterfaceTweak* find_interface_tweak(std::string_view id) { return find_row(interface_tweaks, id); }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equal_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

const saved::Reg* find_record(std::span<const Saved> records, const saved::Reg& like) {
  for (const Saved& record : records) {
    const auto* reg = std::get_if<saved::Reg>(&record);
    if (reg && equal_ignoring_ascii_case(reg->path, like.path) && equal_ignoring_ascii_case(reg->name, like.name)) return reg;
  }
  return nullptr;
}

// The other interface tweaks that are on, with their records. Both set TcpAckFrequency, so a
// record of the other holds that value from before the first of them was switched on.
struct OtherInterfaceBackup {
  const InterfaceTweak* tweak;
  std::vector<Saved> records;
  std::optional<std::uint32_t> sets(std::string_view name) const {
    for (const InterfaceValue& v : tweak->values) {
      if (equal_ignoring_ascii_case(v.name, name)) return v.value;
    }
    return std::nullopt;
  }
};

std::vector<OtherInterfaceBackup> others_applied(Machine& machine, std::string_view id) {
  std::vector<OtherInterfaceBackup> found;
  for (const InterfaceTweak& tweak : interface_tweaks) {
    if (tweak.id == id) continue;
    if (auto records = load_trusted_backup(machine, tweak.id)) {
      found.push_back({&tweak, std::move(*records)});
    }
  }
  return found;
}

// The tweak's values in every interface key, exactly as they are (type, bytes, or absent): the
// script prints them as numbers, which cannot tell a value held as text from a number.
using ExactValues = std::map<std::pair<std::string, std::string>, std::optional<RegValue>>;

std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

ExactValues read_exact_values(Machine& machine, std::span<const InterfaceValue> values) {
  ExactValues found;
  auto parent = machine.open_key(Hive::local_machine, interfaces_key.substr(0, interfaces_key.size() - 1), key_read);
  if (!parent) return found;
  for (std::uint32_t i = 0;; ++i) {
    auto guid = machine.enum_subkey(*parent, i);
    if (!guid) break;
    if (!is_braced_guid(*guid)) continue;
    for (const InterfaceValue& v : values) {
      auto value = read_value_to_record(machine, Hive::local_machine, std::string(interfaces_key) + *guid, v.name);
      if (value) found[{folded(*guid), folded(v.name)}] = std::move(*value);
    }
  }
  return found;
}

}  // namespace

std::span<const std::string_view> interface_tweak_ids() { return ids; }

std::string_view interface_values_lock(std::string_view) { return ids[0]; }

std::span<const InterfaceValue> interface_values(std::string_view id) {
  const InterfaceTweak* tweak = find_interface_tweak(id);
  return tweak ? tweak->values : std::span<const InterfaceValue>{};
}

bool is_braced_guid(std::string_view text) {
  constexpr std::string_view shape = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'x' ? !is_hex(text[i]) : text[i] != shape[i]) return false;
  }
  return true;
}

std::string interface_values_script(std::span<const InterfaceValue> values) {
  std::string blocks;
  for (const InterfaceValue& v : values) {
    if (!blocks.empty()) blocks += '\n';
    blocks += filled(filled(block_template, "{name}", v.name), "{value}", std::to_string(v.value));
  }
  return filled(script_template, "{blocks}", blocks);
}

std::vector<Saved> parse_interface_output(std::string_view output) {
  std::vector<Saved> records;
  for (std::string_view line : output_lines(output)) {
    const auto pieces = split_at(trim_white(line), '|');
    const std::string_view guid = pieces.front();
    // Windows prints every interface GUID in braces; a record of anything else would never be
    // trusted again, so it is not written.
    if (!is_braced_guid(guid)) continue;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      const auto equals = pieces[i].find('=');
      if (equals == std::string_view::npos) continue;
      const std::int32_t former = parse_decimal_trimmed<std::int32_t>(pieces[i].substr(equals + 1)).value_or(-1);
      std::optional<RegValue> old;
      if (former >= 0) old = dword_value(static_cast<std::uint32_t>(former));
      records.push_back(saved::Reg{true, std::string(interfaces_key) + std::string(guid),
                                   std::string(pieces[i].substr(0, equals)), std::move(old)});
    }
  }
  return records;
}

bool is_interface_record(std::string_view id, const Saved& record) {
  const auto* reg = std::get_if<saved::Reg>(&record);
  if (!reg || !reg->hklm || !starts_with_ignoring_case(reg->path, interfaces_key)) return false;
  if (!is_braced_guid(std::string_view(reg->path).substr(interfaces_key.size()))) return false;
  // Usually a REG_DWORD; a value held as another type is recorded as it was.
  if (reg->old && (reg->old->type > reg_type::highest_known ||
                   (reg->old->type == reg_type::dword && reg->old->data.size() != 4))) {
    return false;
  }
  const auto own = interface_values(id);
  return std::any_of(own.begin(), own.end(), [&](const InterfaceValue& v) { return v.name == reg->name; });
}

TweakResult set_interface_values(Machine& machine, std::string_view id) {
  const InterfaceTweak* tweak = find_interface_tweak(id);
  if (!tweak) return std::unexpected("Unknown tweak: " + std::string(id));

  const ExactValues before = read_exact_values(machine, tweak->values);
  auto run = run_powershell(machine, interface_values_script(tweak->values));
  if (!run) return std::unexpected(run.error());

  // The first backup wins, so a second run's former values (the 1s of the first) are not kept;
  // nor are a value's that another interface tweak set: its record holds the one from before.
  auto backup = take_backup_for_apply(machine, id);
  if (!backup) return std::unexpected(backup.error());
  if (!backup->existed) {
    auto records = parse_interface_output(*run);
    const auto others = others_applied(machine, id);
    for (Saved& record : records) {
      auto& reg = std::get<saved::Reg>(record);
      const auto exact = before.find({folded(std::string_view(reg.path).substr(interfaces_key.size())), folded(reg.name)});
      if (exact != before.end()) reg.old = exact->second;
      for (const OtherInterfaceBackup& other : others) {
        if (const saved::Reg* before = find_record(other.records, reg)) {
          reg.old = before->old;
          break;
        }
      }
    }
    if (auto saved = save_backup(machine, id, records); !saved) {
      return std::unexpected(backup->with_notice(saved.error()));
    }
  }
  return backup->with_notice(std::string(tweak->done));
}

std::expected<void, std::string> put_back_interface_values(Machine& machine, std::string_view id,
                                                           std::span<const Saved> records) {
  const auto others = others_applied(machine, id);
  for (const Saved& record : records) {
    // The trust check has let only Reg records through.
    saved::Reg target = std::get<saved::Reg>(record);
    // A value another interface tweak still sets on this interface keeps that tweak's number.
    for (const OtherInterfaceBackup& other : others) {
      const auto value = other.sets(target.name);
      if (value && find_record(other.records, target)) {
        target.old = dword_value(*value);
        break;
      }
    }
    if (auto done = put_back_reg(machine, target); !done) return done;
  }
  return {};
}

std::vector<SettingView> inspect_interface_values(Readings& now, std::string_view id,
                                                  const std::vector<Saved>* trusted) {
  std::vector<SettingView> rows;
  const auto values = interface_values(id);
  if (!trusted) {
    for (const InterfaceValue& v : values) {
      rows.push_back({"Each connected adapter's interface" + std::string(setting_separator) + std::string(v.name),
                      std::nullopt, std::to_string(v.value), std::nullopt, false});
    }
    return rows;
  }
  for (const Saved& record : *trusted) {
    // The trust check has let only Reg records of the tweak's own values through.
    const auto& reg = std::get<saved::Reg>(record);
    const auto own = std::find_if(values.begin(), values.end(), [&](const InterfaceValue& v) { return v.name == reg.name; });
    if (own == values.end()) continue;
    const RegValue sets = dword_value(own->value);
    SettingView row{registry_setting_name(Hive::local_machine, reg.path, reg.name),
                    registry_value_text(reg.old, reg_type::dword), std::to_string(own->value), std::nullopt, false};
    if (const auto& value = now.value(Hive::local_machine, reg.path, reg.name)) {
      row.now = registry_value_text(*value, reg_type::dword);
      row.holds = *value == std::optional<RegValue>(sets);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

constexpr Mechanism interface_values_mechanism{
    .name = "interface TCP values",
    .ids = &interface_tweak_ids,
    .apply = &set_interface_values,
    .put_back = &without_notice<&put_back_interface_values>,
    .trusts = &is_interface_record,
    .lock_key = &interface_values_lock,
    .inspect = &inspect_interface_values,
};
static_assert(has_every_part(interface_values_mechanism));

}  // namespace kite
