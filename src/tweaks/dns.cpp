#include "tweaks/dns.h"

#include <algorithm>
#include <array>

#include <map>
#include <set>

#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tweaks/backup_trust.h"
#include "tweaks/registry_values.h"
#include "tweaks/script_text.h"
#include "tweaks/table_lookup.h"

namespace kite {
namespace {

struct DnsTweak {
  std::string_view id;
  std::string_view servers;
  std::string_view done;
};

constexpr std::array<DnsTweak, 2> dns_tweaks{{
    {"cloudflare_dns", "1.1.1.1,1.0.0.1", "DNS set to 1.1.1.1"},
    {"google_dns", "8.8.8.8,8.8.4.4", "DNS set to 8.8.8.8"},
}};

constexpr auto ids = ids_of(dns_tweaks);

constexpr std::string_view set_dns_template = R"ps(
$ErrorActionPreference = 'Stop'
Get-NetAdapter -Physical | Where-Object Status -eq 'Up' | ForEach-Object {
  $k = "HKLM:\SYSTEM\CurrentControlSet\Services\Tcpip\Parameters\Interfaces\$($_.InterfaceGuid)"
  $ns = (Get-ItemProperty -Path $k -Name NameServer -ErrorAction SilentlyContinue).NameServer
  Set-DnsClientServerAddress -InterfaceIndex $_.ifIndex -ServerAddresses ({servers})
  "$($_.ifIndex)|$ns"
})ps";

constexpr std::string_view needs_admin_text = "Changing DNS needs Kite Zozovovaz to run as administrator.";
constexpr std::string_view other_first_text = "Turn off the other DNS tweak first.";

// Each adapter's TCP/IP key, where Windows keeps its static servers as NameServer.
constexpr std::string_view interfaces_path = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";
constexpr std::string_view name_server = "NameServer";
constexpr std::string_view no_adapter_text = "No connected network adapter found.";

const DnsTweak* find_dns_tweak(std::string_view id) { return find_row(dns_tweaks, id); }

bool is_address_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' || c == ':';
}

// '1.1.1.1','1.0.0.1': the addresses of a server text as a PowerShell list, or empty.
std::string quoted_list(std::string_view servers) {
  std::string list;
  for (const std::string& address : dns_addresses(servers)) list += (list.empty() ? "'" : ",'") + address + "'";
  return list;
}

// The other DNS tweak's record when it is applied. Both change the same adapters' servers, so
// its record holds what they were before the first of the two was switched on.
struct OtherDns {
  const DnsTweak* tweak = nullptr;
  saved::Dns record;
  const std::string* servers_of(std::uint32_t index) const {
    for (const auto& [i, servers] : record.adapters) {
      if (i == index) return &servers;
    }
    return nullptr;
  }
};

OtherDns other_applied(Machine& machine, std::string_view id) {
  for (const DnsTweak& tweak : dns_tweaks) {
    if (tweak.id == id) continue;
    const auto records = load_trusted_backup(machine, tweak.id);
    if (!records) continue;
    OtherDns other{&tweak, {}};
    for (const Saved& record : *records) {
      // Beside its Dns record it keeps the interfaces' former NameServer values.
      const auto* dns = std::get_if<saved::Dns>(&record);
      if (!dns) continue;
      other.record.adapters.insert(other.record.adapters.end(), dns->adapters.begin(), dns->adapters.end());
    }
    return other;
  }
  return {};
}

// {8-4-4-4-12 hexadecimal digits}, as Windows names an interface's key.
bool is_interface_guid(std::string_view text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::string folded_guid(std::string_view guid) {
  std::string out(guid);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// The NameServer value of every interface key, by its folded GUID: what the cmdlet will
// rewrite, kept with its exact type and bytes (or its absence), which the servers alone cannot
// tell.
using NameServers = std::map<std::string, std::pair<std::string, std::optional<RegValue>>>;

NameServers read_name_servers(Machine& machine) {
  NameServers found;
  const std::string parent(interfaces_path.substr(0, interfaces_path.size() - 1));
  auto key = machine.open_key(Hive::local_machine, parent, key_read);
  if (!key) return found;
  for (std::uint32_t i = 0;; ++i) {
    auto name = machine.enum_subkey(*key, i);
    if (!name) break;
    if (!is_interface_guid(*name)) continue;
    auto value = read_value_to_record(machine, Hive::local_machine, std::string(interfaces_path) + *name, name_server);
    if (value) found.emplace(folded_guid(*name), std::make_pair(*name, std::move(*value)));
  }
  return found;
}

// The revert script's report: the interfaces still there, and recorded adapters that are not.
struct RevertReport {
  std::set<std::string> present;  // folded GUIDs
  std::vector<std::uint32_t> missing;
};

RevertReport parse_revert_report(std::string_view output) {
  RevertReport report;
  for (std::string_view line : output_lines(output)) {
    line = trim_white(line);
    if (line.starts_with("present|")) report.present.insert(folded_guid(trim_white(line.substr(8))));
    if (line.starts_with("missing|")) {
      if (auto index = parse_decimal<std::uint32_t>(trim_white(line.substr(8)))) report.missing.push_back(*index);
    }
  }
  return report;
}

std::string missing_notice(const std::vector<std::uint32_t>& missing) {
  if (missing.empty()) return {};
  std::string list;
  for (std::size_t i = 0; i < missing.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + std::to_string(missing[i]);
  }
  return (missing.size() == 1 ? "Adapter " + list + " is" : "Adapters " + list + " are") +
         " no longer on this PC, so " + (missing.size() == 1 ? "its" : "their") + " DNS servers were not put back.";
}

}  // namespace

std::span<const std::string_view> dns_tweak_ids() { return ids; }

std::string_view dns_lock(std::string_view) { return ids[0]; }

std::string set_dns_script(std::string_view servers) {
  return filled(set_dns_template, "{servers}", servers);
}

std::vector<std::pair<std::uint32_t, std::string>> parse_dns_output(std::string_view output) {
  std::vector<std::pair<std::uint32_t, std::string>> adapters;
  for (std::string_view line : output_lines(output)) {
    line = trim_white(line);
    const auto bar = line.find('|');
    if (bar == std::string_view::npos) continue;
    const auto index = parse_decimal<std::uint32_t>(trim_white(line.substr(0, bar)));
    if (!index) continue;
    adapters.emplace_back(*index, std::string(trim_white(line.substr(bar + 1))));
  }
  return adapters;
}

std::vector<std::string> dns_addresses(std::string_view servers) {
  std::vector<std::string> addresses;
  for (std::string_view by_comma : split_at(servers, ',')) {
    for (std::string_view piece : split_at(by_comma, ' ')) {
      piece = trim_white(piece);
      if (piece.empty() || !std::all_of(piece.begin(), piece.end(), is_address_char)) continue;
      addresses.emplace_back(piece);
    }
  }
  return addresses;
}

std::string dns_revert_script(const saved::Dns& record) {
  // An adapter that was removed since is left out and named; the others are set back.
  std::string script =
      "$ErrorActionPreference = 'Stop'\n"
      "$present = @(Get-NetAdapter)\n"
      "foreach ($a in $present) { \"present|$($a.InterfaceGuid)\" }\n";
  for (const auto& [index, servers] : record.adapters) {
    const std::string list = quoted_list(servers);
    const std::string at = std::to_string(index);
    script += "if ($present.ifIndex -contains " + at + ") { Set-DnsClientServerAddress -InterfaceIndex " + at;
    script += list.empty() ? " -ResetServerAddresses" : " -ServerAddresses (" + list + ")";
    script += " } else { 'missing|" + at + "' }\n";
  }
  return script;
}

bool is_dns_record(std::string_view id, const Saved& record) {
  if (!find_dns_tweak(id)) return false;
  if (std::holds_alternative<saved::Dns>(record)) return true;
  // An interface's NameServer value as it was, exactly.
  const auto* reg = std::get_if<saved::Reg>(&record);
  return reg && reg->hklm && reg->name == name_server && reg->path.starts_with(interfaces_path) &&
         is_interface_guid(std::string_view(reg->path).substr(interfaces_path.size())) &&
         (!reg->old || reg->old->type == reg_type::sz || reg->old->type == reg_type::expand_sz);
}

TweakResult set_dns(Machine& machine, std::string_view id) {
  const DnsTweak* tweak = find_dns_tweak(id);
  if (!tweak) return std::unexpected("Unknown tweak: " + std::string(id));
  // Both set the same servers: only one can be what the adapters use.
  if (other_applied(machine, id).tweak) return std::unexpected(std::string(other_first_text));

  const NameServers before = read_name_servers(machine);
  auto run = run_powershell(machine, set_dns_script(quoted_list(tweak->servers)));
  if (!run) {
    const std::string& error = run.error();
    if (error.find("Access") != std::string::npos || error.find("denied") != std::string::npos) {
      return std::unexpected(std::string(needs_admin_text));
    }
    return std::unexpected(error);
  }
  auto adapters = parse_dns_output(*run);
  if (adapters.empty()) return std::unexpected(std::string(no_adapter_text));

  // The first backup wins. With the other DNS tweak on, the servers now are its own: what it
  // recorded is what they were before.
  auto backup = take_backup_for_apply(machine, id);
  if (!backup) return std::unexpected(backup.error());
  if (!backup->existed) {
    std::vector<Saved> records{saved::Dns{std::move(adapters)}};
    // The interface keys whose NameServer the change rewrote, as they were.
    const NameServers after = read_name_servers(machine);
    for (const auto& [guid, was] : before) {
      const auto now = after.find(guid);
      if (now != after.end() && now->second.second == was.second) continue;
      records.push_back(saved::Reg{true, std::string(interfaces_path) + was.first, std::string(name_server), was.second});
    }
    if (auto saved = save_backup(machine, id, records); !saved) {
      return std::unexpected(backup->with_notice(saved.error()));
    }
  }
  (void)machine.run_tool("ipconfig", {"/flushdns"});
  return backup->with_notice(std::string(tweak->done));
}

TweakResult put_back_dns(Machine& machine, std::string_view id, std::span<const Saved> records) {
  // An adapter the other DNS tweak still holds (both could be on before they excluded each
  // other) gets that tweak's servers, not the original.
  const OtherDns other = other_applied(machine, id);
  std::vector<std::uint32_t> missing;
  std::set<std::string> present;
  for (const Saved& record : records) {
    const auto* dns = std::get_if<saved::Dns>(&record);
    if (!dns) continue;
    saved::Dns target = *dns;
    for (auto& [index, servers] : target.adapters) {
      if (other.servers_of(index)) servers = other.tweak->servers;
    }
    auto run = run_powershell(machine, dns_revert_script(target));
    if (!run) return std::unexpected(run.error());
    RevertReport report = parse_revert_report(*run);
    missing.insert(missing.end(), report.missing.begin(), report.missing.end());
    present.insert(report.present.begin(), report.present.end());
    (void)machine.run_tool("ipconfig", {"/flushdns"});
  }
  // The cmdlet keeps no servers as an empty NameServer; the value as it was (absent, or text of
  // its own type) goes back on the interfaces still there.
  if (!other.tweak) {
    for (const Saved& record : records) {
      const auto* reg = std::get_if<saved::Reg>(&record);
      if (!reg || !present.contains(folded_guid(std::string_view(reg->path).substr(interfaces_path.size())))) continue;
      if (!machine.open_key(Hive::local_machine, reg->path, key_read)) continue;
      if (auto done = write_or_delete_value(machine, Hive::local_machine, reg->path, reg->name, reg->old); !done) {
        return std::unexpected(registry_error_text(machine, done.error()));
      }
    }
  }
  return missing_notice(missing);
}

std::vector<SettingView> inspect_dns(Readings& now, std::string_view id, const std::vector<Saved>* trusted) {
  const DnsTweak* tweak = find_dns_tweak(id);
  if (!tweak) return {};
  const auto listed = [](std::string_view servers) {
    std::string text;
    for (const std::string& address : dns_addresses(servers)) text += (text.empty() ? "" : ", ") + address;
    return text.empty() ? std::string("automatic (DHCP)") : text;
  };
  const std::string sets = listed(tweak->servers);
  const std::string servers = std::string(setting_separator) + "DNS servers";
  // The servers each adapter uses now, by interface index.
  std::map<std::uint32_t, std::string> in_use;
  std::vector<std::uint32_t> connected;
  const auto dns_lines = now.shell_lines("dns");
  if (dns_lines) {
    for (const auto& fields : *dns_lines) {
      if (auto index = parse_decimal<std::uint32_t>(fields[0])) in_use[*index] = fields.size() > 1 ? std::string(fields[1]) : "";
    }
    for (const auto& fields : now.shell_lines("adapter").value_or(std::vector<std::vector<std::string_view>>{})) {
      const auto index = parse_decimal<std::uint32_t>(fields[0]);
      if (index && fields.size() > 2 && fields[1] == "Up" && fields[2] == "True") connected.push_back(*index);
    }
  }
  const auto row_for = [&](std::uint32_t index, std::optional<std::string> before) {
    SettingView row{"Adapter " + std::to_string(index) + servers, std::move(before), sets, std::nullopt, false};
    if (const auto it = in_use.find(index); it != in_use.end()) {
      row.now = listed(it->second);
      row.holds = dns_addresses(it->second) == dns_addresses(tweak->servers);
    }
    return row;
  };
  std::vector<SettingView> rows;
  if (!trusted) {
    for (const std::uint32_t index : connected) rows.push_back(row_for(index, std::nullopt));
    if (rows.empty()) rows.push_back({"Each connected adapter" + servers, std::nullopt, sets, std::nullopt, false});
    return rows;
  }
  for (const Saved& record : *trusted) {
    const auto* dns = std::get_if<saved::Dns>(&record);
    if (!dns) continue;
    for (const auto& [index, former] : dns->adapters) rows.push_back(row_for(index, listed(former)));
  }
  return rows;
}

constexpr Mechanism dns_mechanism{
    .name = "DNS servers",
    .ids = &dns_tweak_ids,
    .apply = &set_dns,
    .put_back = &put_back_dns,
    .trusts = &is_dns_record,
    .lock_key = &dns_lock,
    .inspect = &inspect_dns,
};
static_assert(has_every_part(dns_mechanism));

}  // namespace kite
