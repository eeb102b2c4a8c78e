#pragma once
// The DNS servers of the connected adapters. cloudflare_dns and google_dns set them through
// PowerShell, which prints each adapter's interface index and the static servers it had; those
// become the tweak's one Dns record, written after the change. The revert sets the recorded
// servers back, or hands an adapter that had none back to DHCP. While the other DNS tweak is on,
// the other is refused ("Turn off the other DNS tweak first."), as the power plans refuse each
// other. The cmdlet keeps no trace of an absent NameServer, so the NameServer values it rewrote
// are recorded too, exactly, and put back after it.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "tweaks/apply.h"
#include "tweaks/backup_store.h"
#include "tweaks/inspect.h"
#include "tweaks/mechanisms.h"

namespace kite {

std::span<const std::string_view> dns_tweak_ids();

TweakResult set_dns(Machine& machine, std::string_view id);
// Success: a notice naming the recorded adapters that are gone (their servers are skipped), or
// empty.
TweakResult put_back_dns(Machine& machine, std::string_view id, std::span<const Saved> records);
// Only the two DNS tweaks' records: a Dns record, and interfaces' former NameServer values.
bool is_dns_record(std::string_view id, const Saved& record);
// The two change the same servers and read each other's backups: one lock for both.
std::string_view dns_lock(std::string_view id);

// The script that sets the servers (a quoted PowerShell list) on every physical adapter that is
// up and prints "{index}|{former servers}" for each.
std::string set_dns_script(std::string_view servers);
// One adapter per line that reads as an index, a bar and a server text; other lines are skipped.
std::vector<std::pair<std::uint32_t, std::string>> parse_dns_output(std::string_view output);

// The pieces of a recorded server text that can be addresses: split at commas and spaces,
// keeping only pieces made of hexadecimal digits, dots and colons. Nothing else ever reaches a
// script, whatever the backup file holds.
std::vector<std::string> dns_addresses(std::string_view servers);
// Every recorded adapter that is still there back to its servers, or to DHCP when none of them
// is an address. It prints "present|{InterfaceGuid}" per adapter and "missing|{index}" per
// recorded adapter that is gone.
std::string dns_revert_script(const saved::Dns& record);

// One row per recorded adapter (per connected one without a backup) with the servers it had and
// the servers it uses now, from the shared read-back; an adapter that is gone cannot be checked.
std::vector<SettingView> inspect_dns(Readings& now, std::string_view id, const std::vector<Saved>* trusted);

// The row of the mechanism table that serves the two DNS tweaks.
extern const Mechanism dns_mechanism;

}  // namespace kite
