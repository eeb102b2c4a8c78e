#pragma once
// TCP values in the registry key of each connected adapter's interface: nagle_off and
// tcp_ack_freq set them through PowerShell, which prints each interface's GUID and the values it
// replaced; those become one Reg record per interface and value, written after the change. The
// revert writes the records back like any registry record, except a value the other tweak still
// sets, which keeps that tweak's number.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "tweaks/apply.h"
#include "tweaks/backup_store.h"
#include "tweaks/inspect.h"
#include "tweaks/mechanisms.h"

namespace kite {

inline constexpr std::string_view interfaces_key =
    "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";

struct InterfaceValue {
  std::string_view name;
  std::uint32_t value;
};

std::span<const std::string_view> interface_tweak_ids();
// The values a tweak sets, in its order; empty for any other id.
std::span<const InterfaceValue> interface_values(std::string_view id);

TweakResult set_interface_values(Machine& machine, std::string_view id);
std::expected<void, std::string> put_back_interface_values(Machine& machine, std::string_view id,
                                                           std::span<const Saved> records);
// A Reg record of one interface key (one GUID in braces below interfaces_key) naming one of the
// tweak's own values, with no `old` or one of a registry type: a REG_DWORD of 4 bytes, or
// whatever type the value was held as.
bool is_interface_record(std::string_view id, const Saved& record);
// Both tweaks set TcpAckFrequency and read each other's backups: one lock for both.
std::string_view interface_values_lock(std::string_view id);

// {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}, hexadecimal digits of either case.
bool is_braced_guid(std::string_view text);

// The script that sets the values on every physical adapter that is up and prints, per adapter,
// its interface GUID followed by |{name}={former value} (-1: there was none).
std::string interface_values_script(std::span<const InterfaceValue> values);
// The records of the script's output: one per interface line and value piece.
std::vector<Saved> parse_interface_output(std::string_view output);

// One row per recorded interface value, read back from its key. Before the first apply the
// adapters it reaches are not known, so its rows cannot be checked.
std::vector<SettingView> inspect_interface_values(Readings& now, std::string_view id,
                                                  const std::vector<Saved>* trusted);

// The row of the mechanism table that serves the interface TCP value tweaks.
extern const Mechanism interface_values_mechanism;

}  // namespace kite
