#include "tweaks/wifi.h"

#include <algorithm>
#include <array>
#include <map>

#include "platform/process.h"
#include "tweaks/backup_trust.h"
#include "tweaks/marker_record.h"
#include "tweaks/script_text.h"
#include "tweaks/table_lookup.h"

namespace kite {
namespace {

// Wired adapters (802.3) are included, so the way back selects the adapters the same way.
constexpr std::string_view power_script = R"ps(
$ErrorActionPreference = 'Stop'
$adapters = Get-NetAdapter -Physical | Where-Object { $_.MediaType -eq '802.3' -or $_.InterfaceDescription -match 'Wi-Fi|Wireless|WLAN' }
$changed = 0
foreach ($a in $adapters) {
  $pm = Get-NetAdapterPowerManagement -Name $a.Name -ErrorAction SilentlyContinue
  if ($pm) {
    Set-NetAdapterPowerManagement -Name $a.Name -WakeOnPattern Disabled -WakeOnMagicPacket Disabled -ErrorAction SilentlyContinue
    Disable-NetAdapterPowerManagement -Name $a.Name -ErrorAction SilentlyContinue
    $changed++
  }
}
if ($changed -eq 0) { throw 'No wireless adapters found' }
"$changed"
)ps";

// The features as they are, before the change, of the adapters it selects.
constexpr std::string_view power_query = R"ps(
$ErrorActionPreference = 'Stop'
$adapters = Get-NetAdapter -Physical | Where-Object { $_.MediaType -eq '802.3' -or $_.InterfaceDescription -match 'Wi-Fi|Wireless|WLAN' }
foreach ($a in $adapters) {
  $pm = Get-NetAdapterPowerManagement -Name $a.Name -ErrorAction SilentlyContinue
  if ($pm) {
    $line = "$($a.ifIndex)"
    foreach ($f in 'AllowComputerToTurnOffDevice', 'ArpOffload', 'D0PacketCoalescing', 'DeviceSleepOnDisconnect', 'NSOffload', 'RsnRekeyOffload', 'SelectiveSuspend', 'WakeOnMagicPacket', 'WakeOnPattern') {
      if ($pm.$f -ne $null) { $line += "|$f=$($pm.$f)" }
    }
    $line
  }
}
)ps";

// Enabling or disabling with no feature named turns the device's power management on or off as
// a whole; the single features are then set one by one.
constexpr std::string_view whole_feature = "AllowComputerToTurnOffDevice";
constexpr std::array<std::string_view, 8> single_features{
    "ArpOffload",       "D0PacketCoalescing", "DeviceSleepOnDisconnect", "NSOffload",
    "RsnRekeyOffload",  "SelectiveSuspend",   "WakeOnMagicPacket",       "WakeOnPattern"};

// Used when the marker holds no listing.
constexpr std::string_view power_revert_script = R"ps(
$adapters = Get-NetAdapter -Physical | Where-Object { $_.MediaType -eq '802.3' -or $_.InterfaceDescription -match 'Wi-Fi|Wireless|WLAN' }
foreach ($a in $adapters) { Enable-NetAdapterPowerManagement -Name $a.Name -ErrorAction SilentlyContinue }
)ps";

// A machine without a connected Wi-Fi adapter is no failure. The property is found and set by
// its registry keyword and value, which every driver shares, not by its display text, which
// drivers word and translate as they like; each adapter's value before is listed first.
constexpr std::string_view roaming_script = R"ps(
$ErrorActionPreference = 'Stop'
$adapters = Get-NetAdapter | Where-Object { $_.InterfaceDescription -match 'Wi-Fi|Wireless|WLAN' -and $_.Status -eq 'Up' }
foreach ($a in $adapters) {
  $p = Get-NetAdapterAdvancedProperty -Name $a.Name -RegistryKeyword 'RoamAggressiveness' -ErrorAction SilentlyContinue
  if ($p) {
    $valid = @($p.ValidRegistryValues | Where-Object { $_ -match '^\d+$' } | Sort-Object { [int]$_ })
    $lowest = if ($valid.Count) { $valid[0] } else { '0' }
    "$($a.ifIndex)|$(@($p.RegistryValue) -join ',')|$($p.DisplayValue)"
    Set-NetAdapterAdvancedProperty -Name $a.Name -RegistryKeyword 'RoamAggressiveness' -RegistryValue $lowest
  }
}
'ok')ps";

// For a marker from before the values were listed.
constexpr std::string_view roaming_revert_script = R"ps(
$adapters = Get-NetAdapter | Where-Object { $_.InterfaceDescription -match 'Wi-Fi|Wireless|WLAN' -and $_.Status -eq 'Up' }
foreach ($a in $adapters) {
  Set-NetAdapterAdvancedProperty -Name $a.Name -DisplayName 'Roaming Aggressiveness' -DisplayValue 'Medium' -ErrorAction SilentlyContinue
}
)ps";

struct WifiTweak {
  std::string_view id;
  std::string_view query;   // what the change will replace, listed before it; empty: the change lists it
  std::string_view script;
  MarkerRule marker;        // `old`: the query's listing, when there is one
  std::string_view done;
  std::string_view revert_script;                    // the fixed way back
  std::string (*restore_script)(std::string_view);  // the way back to a listing; nullptr: none
};

constexpr std::array<WifiTweak, 2> wifi_tweaks{{
    {"wifi_power_off", power_query, power_script, {"wifi_power_marker", "applied", MarkerOld::text_or_none},
     "Wi-Fi power saving disabled", power_revert_script, &power_management_restore_script},
    {"wifi_roaming_off", {}, roaming_script, {"wifi_roaming_marker", "applied", MarkerOld::text_or_none},
     "Wi-Fi roaming aggressiveness set to lowest", roaming_revert_script, &roaming_restore_script},
}};

constexpr auto ids = ids_of(wifi_tweaks);

const WifiTweak* find_wifi_tweak(std::string_view id) { return find_row(wifi_tweaks, id); }

}  // namespace

std::span<const std::string_view> wifi_tweak_ids() { return ids; }

std::string roaming_restore_script(std::string_view listing) {
  const auto is_value_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  std::string script;
  for (std::string_view line : output_lines(listing)) {
    // {index}|{registry value}, then its display text, which the way back does not need
    const auto pieces = split_at(trim_white(line), '|');
    if (pieces.size() < 2) continue;
    const auto index = parse_decimal<std::uint32_t>(pieces[0]);
    const std::string_view value = trim_white(pieces[1]);
    if (!index || value.empty() || !std::all_of(value.begin(), value.end(), is_value_char)) continue;
    script += "Get-NetAdapter -InterfaceIndex " + std::to_string(*index) +
              " -ErrorAction SilentlyContinue | ForEach-Object {\n"
              "  Set-NetAdapterAdvancedProperty -Name $_.Name -RegistryKeyword 'RoamAggressiveness' -RegistryValue '" +
              std::string(value) + "'\n}\n";
  }
  return script.empty() ? script : "\n$ErrorActionPreference = 'Stop'\n" + script;
}

std::string_view power_management_query() { return power_query; }

std::string power_management_restore_script(std::string_view listing) {
  std::string script;
  for (std::string_view line : output_lines(listing)) {
    const auto pieces = split_at(trim_white(line), '|');
    const auto index = parse_decimal<std::uint32_t>(pieces.front());
    if (!index) continue;
    std::string whole;
    std::string singles;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      const auto equals = pieces[i].find('=');
      if (equals == std::string_view::npos) continue;
      const std::string_view feature = pieces[i].substr(0, equals);
      const std::string_view setting = pieces[i].substr(equals + 1);
      if (setting != "Enabled" && setting != "Disabled") continue;
      if (feature == whole_feature) {
        whole = setting == "Enabled" ? "Enable" : "Disable";
      } else if (std::find(single_features.begin(), single_features.end(), feature) != single_features.end()) {
        singles += " -" + std::string(feature) + " " + std::string(setting);
      }
    }
    if (whole.empty() && singles.empty()) continue;
    script += "Get-NetAdapter -InterfaceIndex " + std::to_string(*index) +
              " -ErrorAction SilentlyContinue | ForEach-Object {\n";
    if (!whole.empty()) script += "  " + whole + "-NetAdapterPowerManagement -Name $_.Name -ErrorAction SilentlyContinue\n";
    if (!singles.empty()) {
      script += "  Set-NetAdapterPowerManagement -Name $_.Name" + singles + " -ErrorAction SilentlyContinue\n";
    }
    script += "}\n";
  }
  return script.empty() ? script : "\n" + script;
}

std::string_view wifi_script(std::string_view id) {
  const WifiTweak* tweak = find_wifi_tweak(id);
  return tweak ? tweak->script : std::string_view{};
}

std::string_view wifi_revert_script(std::string_view id) {
  const WifiTweak* tweak = find_wifi_tweak(id);
  return tweak ? tweak->revert_script : std::string_view{};
}

bool is_wifi_marker(std::string_view id, const Saved& record) {
  const WifiTweak* tweak = find_wifi_tweak(id);
  return tweak && is_marker(tweak->marker, record);
}

TweakResult apply_wifi_tweak(Machine& machine, std::string_view id) {
  const WifiTweak* tweak = find_wifi_tweak(id);
  if (!tweak) return std::unexpected("Unknown tweak: " + std::string(id));

  // A listing that fails leaves the marker without one; the revert then takes the fixed way.
  std::optional<RegValue> listed;
  if (!tweak->query.empty()) {
    if (auto listing = run_powershell(machine, tweak->query); listing && !trim_white(*listing).empty()) {
      listed = marker_text(trim_white(*listing));
    }
  }
  auto run = run_powershell(machine, tweak->script);
  if (!run) return std::unexpected(run.error());
  if (tweak->query.empty()) {
    // The change listed what it replaced, one line per adapter, before its closing 'ok'.
    std::string listing;
    for (std::string_view line : output_lines(*run)) {
      line = trim_white(line);
      if (line.find('|') != std::string_view::npos) listing += std::string(listing.empty() ? "" : "\n") + std::string(line);
    }
    if (!listing.empty()) listed = marker_text(listing);
  }
  auto backup = take_backup_for_apply(machine, id);
  if (!backup) return std::unexpected(backup.error());
  if (!backup->existed) {
    const std::vector<Saved> records{marker_record(tweak->marker.path, tweak->marker.name, listed)};
    if (auto saved = save_backup(machine, id, records); !saved) {
      return std::unexpected(backup->with_notice(saved.error()));
    }
  }
  return backup->with_notice(std::string(tweak->done));
}

std::expected<void, std::string> put_back_wifi_tweak(Machine& machine, std::string_view id,
                                                     std::span<const Saved> records) {
  const WifiTweak* tweak = find_wifi_tweak(id);
  if (!tweak) return {};
  std::string script;
  if (tweak->restore_script) script = tweak->restore_script(first_marker_text(records));
  if (script.empty()) {
    // A marker without a listing: the fixed way back, whose cmdlets go on past errors of their
    // own, so its outcome says nothing useful.
    if (tweak->query.empty() && std::any_of(records.begin(), records.end(), [](const Saved& r) {
          return std::get<saved::Reg>(r).old.has_value();
        })) {
      return {};  // a listing with nothing usable in it: nothing to put back
    }
    (void)run_powershell(machine, tweak->revert_script);
    return {};
  }
  if (tweak->query.empty()) {
    if (auto run = run_powershell(machine, script); !run) return std::unexpected(run.error());
    return {};
  }
  (void)run_powershell(machine, script);
  return {};
}

namespace {

using Lines = std::vector<std::vector<std::string_view>>;

// "{index}|..." lines of a listing, by interface index.
std::map<std::uint32_t, std::vector<std::string_view>> by_index(const Lines& lines) {
  std::map<std::uint32_t, std::vector<std::string_view>> out;
  for (const auto& fields : lines) {
    if (auto index = parse_decimal<std::uint32_t>(fields[0])) out[*index] = {fields.begin() + 1, fields.end()};
  }
  return out;
}

Lines listing_lines(std::string_view listing) {
  Lines out;
  for (std::string_view line : output_lines(listing)) {
    if (!trim_white(line).empty()) out.push_back(split_at(trim_white(line), '|'));
  }
  return out;
}

// Power management as a person reads it: off when every feature the adapter has is disabled.
std::string power_text(const std::vector<std::string_view>& features, bool* all_off) {
  bool off = true;
  for (std::string_view feature : features) {
    const auto equals = feature.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view setting = feature.substr(equals + 1);
    if (setting == "Enabled") off = false;
  }
  if (all_off) *all_off = off;
  return off ? "off" : "on";
}

}  // namespace

std::vector<SettingView> inspect_wifi(Readings& now, std::string_view id, const std::vector<Saved>* trusted) {
  const WifiTweak* tweak = find_wifi_tweak(id);
  if (!tweak) return {};
  const bool power = tweak->query == power_query;
  const std::string what = std::string(setting_separator) + (power ? "Power management" : "Roaming Aggressiveness");
  const std::string sets = power ? "off" : "Lowest";
  const auto read = now.shell_lines(power ? "power" : "roaming");
  const auto current = by_index(read.value_or(Lines{}));
  const auto row_for = [&](std::uint32_t index, std::optional<std::string> before) {
    SettingView row{"Adapter " + std::to_string(index) + what, std::move(before), sets, std::nullopt, false};
    const auto it = current.find(index);
    if (it == current.end()) return row;
    if (power) {
      bool off = false;
      row.now = power_text(it->second, &off);
      row.holds = off;
    } else if (it->second.size() >= 2) {
      // {value}|{lowest}|{display}
      row.now = it->second.size() >= 3 ? std::string(it->second[2]) : std::string(it->second[0]);
      row.holds = it->second[0] == it->second[1];
    }
    return row;
  };
  std::vector<SettingView> rows;
  const std::string listing = trusted ? first_marker_text(*trusted) : std::string();
  if (trusted && !listing.empty()) {
    for (const auto& [index, fields] : by_index(listing_lines(listing))) {
      // Roaming: the display text the driver gave, where the listing has it, else the value.
      std::string before = power ? power_text(fields, nullptr)
                           : fields.empty()    ? std::string()
                                               : std::string(fields.size() >= 2 ? fields[1] : fields[0]);
      rows.push_back(row_for(index, std::move(before)));
    }
  } else if (read) {
    for (const auto& [index, fields] : current) rows.push_back(row_for(index, std::nullopt));
  }
  if (rows.empty()) rows.push_back({"Wi-Fi adapters" + what, std::nullopt, sets, std::nullopt, false});
  return rows;
}

constexpr Mechanism wifi_mechanism{
    .name = "Wi-Fi adapter property",
    .ids = &wifi_tweak_ids,
    .apply = &apply_wifi_tweak,
    .put_back = &without_notice<&put_back_wifi_tweak>,
    .trusts = &is_wifi_marker,
    .inspect = &inspect_wifi,
};
static_assert(has_every_part(wifi_mechanism));

}  // namespace kite
