// The sandbox's powershell.exe: real PowerShell running the program's own scripts (and a few
// cmdlet calls of the test's own) after the prelude, against a fresh default machine, through the
// same run_powershell as the engine. Each case checks what the script printed and what it left in
// registry.reg and machine.json.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/process.h"
#include "platform/registry.h"
#include "platform/sandbox_machine.h"
#include "powershell_tests.h"
#include "support/fake_machine.h"
#include "tweaks/dns.h"
#include "tweaks/interface_values.h"
#include "tweaks/memory_compression.h"
#include "tweaks/pagefile.h"
#include "tweaks/wifi.h"

namespace kite {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view interfaces = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";
constexpr std::string_view ethernet = "{6f4c2a1e-8b3d-4e57-9a10-2c7d5e9f0b31}";
constexpr std::string_view wifi = "{b2e9d4a7-3c61-4f08-8e5b-71a0c4d2f936}";
constexpr std::string_view unplugged = "{e7a31c58-94d2-4b6f-a0c3-5d18f26b7e40}";

class SandboxPowerShell : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sandbox::ensure_seeded(folder_.path())); }

  std::expected<std::string, std::string> run(std::string_view script, bool elevated = true) {
    SandboxMachine machine(folder_.path(), elevated);
    return run_powershell(machine, script);
  }
  std::string ok(std::string_view script) {
    auto out = run(script);
    EXPECT_TRUE(out) << out.error();
    return out.value_or("");
  }
  std::optional<std::string> text(std::string_view key, std::string_view name) {
    SandboxMachine machine(folder_.path(), true);
    auto value = read_value(machine, Hive::local_machine, key, name);
    return value ? as_text(*value) : std::nullopt;
  }
  std::optional<std::uint32_t> number(std::string_view key, std::string_view name) {
    SandboxMachine machine(folder_.path(), true);
    auto value = read_value(machine, Hive::local_machine, key, name);
    return value ? as_u32(*value) : std::nullopt;
  }
  json state() { return sandbox::read_state(folder_.path()).value_or(json::object()); }
  void change(const std::function<void(json&)>& f) { ASSERT_TRUE(sandbox::change_state(folder_.path(), f)); }
  static std::string key(std::string_view guid) { return std::string(interfaces) + std::string(guid); }

  test::TempFolder folder_;
};

TEST_F(SandboxPowerShell, RegistryProviderReadsAndWritesTheSandboxRegistry) {
  const auto out = ok(R"ps(
$ErrorActionPreference = 'Stop'
$k = 'HKLM:\SYSTEM\CurrentControlSet\Services\Tcpip\Parameters\Interfaces\{B2E9D4A7-3C61-4F08-8E5B-71A0C4D2F936}'
$p = Get-ItemProperty -Path $k
"$($p.EnableDHCP.GetType().Name) $($p.EnableDHCP) $($p.NameServer) $($p.DhcpDefaultGateway.GetType().Name) $($p.PSChildName)"
"[$((Get-ItemProperty -Path $k -Name Missing -ErrorAction SilentlyContinue).Missing)]"
Set-ItemProperty -Path $k -Name TcpAckFrequency -Value 1 -Type DWord
Set-ItemProperty -Path $k -Name NameServer -Value '1.1.1.1'
New-ItemProperty -Path 'Registry::HKEY_CURRENT_USER\Software' -Name Kite -Value 'it''s' | Out-Null
try { New-ItemProperty -Path $k -Name NameServer -Value x } catch { $_.Exception.Message }
New-ItemProperty -Path $k -Name NameServer -Value 7 -PropertyType DWord -Force | Out-Null
try { Get-ItemProperty -Path 'HKLM:\SOFTWARE\Nowhere' } catch { $_.Exception.Message }
(Get-ItemProperty -Path $env:WINDIR).PSChildName
)ps");
  EXPECT_EQ(out,
            "Int32 1 9.9.9.9,149.112.112.112 String[] {B2E9D4A7-3C61-4F08-8E5B-71A0C4D2F936}\r\n"
            "[]\r\n"
            "The property already exists.\r\n"
            "Cannot find path 'HKLM:\\SOFTWARE\\Nowhere' because it does not exist.\r\n"
            "Windows\r\n");
  EXPECT_EQ(number(key(wifi), "TcpAckFrequency"), 1u);
  EXPECT_EQ(number(key(wifi), "NameServer"), 7u);
  SandboxMachine machine(folder_.path(), true);
  EXPECT_EQ(read_value(machine, Hive::current_user, "Software", "Kite"), sz_value("it's"));
}

TEST_F(SandboxPowerShell, WithoutRightsTheRegistryRefusesAsWindowsPowerShellDoes) {
  const auto out = run(R"ps(
$ErrorActionPreference = 'Stop'
Set-ItemProperty -Path 'HKCU:\Software' -Name Mine -Value 1
Set-ItemProperty -Path 'HKLM:\SOFTWARE\Microsoft\Windows NT\CurrentVersion\SystemRestore' -Name RPSessionInterval -Value 0
'not reached')ps",
                       false);
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().starts_with("Set-ItemProperty : Requested registry access is not allowed.\r\n"
                                      "At line:4 char:1\r\n"
                                      "+ Set-ItemProperty -Path 'HKLM:\\SOFTWARE\\Microsoft\\"))
      << out.error();
  EXPECT_NE(out.error().find("PermissionDenied"), std::string::npos);
  EXPECT_NE(out.error().find("SecurityException"), std::string::npos);
  SandboxMachine machine(folder_.path(), false);
  EXPECT_EQ(read_value(machine, Hive::current_user, "Software", "Mine"), dword_value(1));
  EXPECT_EQ(number("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore", "RPSessionInterval"), 1u);
}

// The script cloudflare_dns sends.
const std::string set_dns = set_dns_script("'1.1.1.1','1.0.0.1'");

TEST_F(SandboxPowerShell, DnsServersOfTheConnectedAdaptersAndBack) {
  EXPECT_EQ(ok(set_dns), "12|\r\n18|9.9.9.9,149.112.112.112\r\n");
  EXPECT_EQ(text(key(ethernet), "NameServer"), "1.1.1.1,1.0.0.1");
  EXPECT_EQ(text(key(wifi), "NameServer"), "1.1.1.1,1.0.0.1");
  EXPECT_EQ(text(key(unplugged), "NameServer"), "");
  // Read through the DNS client, then back with the revert's script for what the first printed,
  // and an adapter recorded then that is gone now.
  EXPECT_EQ(ok("(Get-DnsClientServerAddress -InterfaceIndex 18 -AddressFamily IPv4).ServerAddresses -join ' '"),
            "1.1.1.1 1.0.0.1\r\n");
  EXPECT_EQ(ok(dns_revert_script(saved::Dns{{{12, ""}, {18, "9.9.9.9,149.112.112.112"}, {99, "8.8.8.8"}}})),
            "present|{6F4C2A1E-8B3D-4E57-9A10-2C7D5E9F0B31}\r\n"
            "present|{B2E9D4A7-3C61-4F08-8E5B-71A0C4D2F936}\r\n"
            "present|{E7A31C58-94D2-4B6F-A0C3-5D18F26B7E40}\r\n"
            "missing|99\r\n");
  EXPECT_EQ(ok("(Get-DnsClientServerAddress -InterfaceAlias Ethernet -AddressFamily IPv4).ServerAddresses"),
            "192.168.1.1\r\n");
  EXPECT_EQ(text(key(ethernet), "NameServer"), "");
  EXPECT_EQ(text(key(wifi), "NameServer"), "9.9.9.9,149.112.112.112");

  const auto unknown = run("$ErrorActionPreference = 'Stop'\nSet-DnsClientServerAddress -InterfaceIndex 99 -ResetServerAddresses");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().starts_with("Set-DnsClientServerAddress : No MSFT_DNSClientServerAddress objects found "
                                          "with property 'InterfaceIndex' equal to '99'."))
      << unknown.error();
}

TEST_F(SandboxPowerShell, DnsWithoutRightsIsRefusedAndChangesNothing) {
  const auto out = run(set_dns, false);
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().starts_with("Set-DnsClientServerAddress : Access denied\r\n")) << out.error();
  EXPECT_EQ(text(key(wifi), "NameServer"), "9.9.9.9,149.112.112.112");
}

TEST_F(SandboxPowerShell, InterfaceValuesOnTheConnectedAdapters) {
  // The script the interface tweaks send.
  const auto out = ok(interface_values_script(interface_values("tcp_ack_freq")));
  EXPECT_EQ(out, "{6F4C2A1E-8B3D-4E57-9A10-2C7D5E9F0B31}|TcpAckFrequency=-1\r\n"
                 "{B2E9D4A7-3C61-4F08-8E5B-71A0C4D2F936}|TcpAckFrequency=-1\r\n");
  EXPECT_EQ(number(key(ethernet), "TcpAckFrequency"), 1u);
  EXPECT_EQ(number(key(wifi), "TcpAckFrequency"), 1u);
  EXPECT_EQ(number(key(unplugged), "TcpAckFrequency"), std::nullopt);

  change([](json& s) { for (auto& a : s["adapters"]) a["status"] = "Disconnected"; });
  const auto none = run("$ErrorActionPreference = 'Stop'\n"
                        "if (@(Get-NetAdapter -Physical | Where-Object Status -eq 'Up').Count -eq 0) { throw 'No connected adapters found' }");
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().starts_with("No connected adapters found\r\nAt line:2 char:")) << none.error();
}

TEST_F(SandboxPowerShell, WifiPowerManagementAndRoaming) {
  // The listing the change keeps, the change, and the way back to the listing.
  const json adapters_before = state()["adapters"];
  const std::string listing = ok(power_management_query());
  EXPECT_EQ(ok(wifi_script("wifi_power_off")), "3\r\n");
  for (const auto& a : state()["adapters"]) {
    EXPECT_EQ(a["power_management"]["allow_computer_to_turn_off_device"], "Disabled") << a["name"];
    EXPECT_EQ(a["power_management"]["wake_on_magic_packet"], "Disabled") << a["name"];
  }
  ok(power_management_restore_script(listing));
  EXPECT_EQ(state()["adapters"], adapters_before);
  // The fixed way back, for a marker without a listing: power management on again.
  ok(wifi_script("wifi_power_off"));
  ok(wifi_revert_script("wifi_power_off"));
  for (const auto& a : state()["adapters"]) {
    EXPECT_EQ(a["power_management"]["allow_computer_to_turn_off_device"], "Enabled") << a["name"];
  }

  // Roaming: each connected Wi-Fi adapter's value listed as it is set to the lowest, then put back.
  const std::string roaming = ok(wifi_script("wifi_roaming_off"));
  EXPECT_EQ(roaming, "18|2|Medium\r\nok\r\n");
  EXPECT_EQ(state()["adapters"][1]["advanced_properties"][0]["display_value"], "Lowest");
  ok(roaming_restore_script(roaming));
  EXPECT_EQ(state()["adapters"][1]["advanced_properties"][0]["display_value"], "Medium");
  ok(wifi_script("wifi_roaming_off"));
  ok(wifi_revert_script("wifi_roaming_off"));
  EXPECT_EQ(state()["adapters"][1]["advanced_properties"][0]["display_value"], "Medium");
  // The fixed way back names the value by its display text, which the cmdlet checks.
  const auto wrong = run("$ErrorActionPreference = 'Stop'\n"
                         "Set-NetAdapterAdvancedProperty -Name Wi-Fi -DisplayName 'Roaming Aggressiveness' -DisplayValue 'Lowermost'");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().find("No matching display value found. The following are valid display values: "
                               "Lowest, Medium-Low, Medium, Medium-High, Highest"),
            std::string::npos)
      << wrong.error();
  const auto refused = run(wifi_script("wifi_roaming_off"), false);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("Set-NetAdapterAdvancedProperty : Access denied"), std::string::npos) << refused.error();
  EXPECT_EQ(state()["adapters"][1]["advanced_properties"][0]["display_value"], "Medium");
}

TEST_F(SandboxPowerShell, MemoryCompression) {
  const auto refused = run(memory_compression_off, false);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Disable-MMAgent : Access denied")) << refused.error();
  EXPECT_EQ(ok(memory_compression_query), "True\r\n");
  ok(memory_compression_off);
  EXPECT_EQ(ok(memory_compression_query), "False\r\n");
  EXPECT_EQ(state()["memory_agent"]["memory_compression"], false);
  ok(memory_compression_on);
  EXPECT_EQ(state()["memory_agent"]["memory_compression"], true);
}

const std::string_view pagefile = pagefile_script();

TEST_F(SandboxPowerShell, PagefileSizedForTheMemoryAndBackToAutomatic) {
  constexpr std::string_view memory_management = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management";
  const auto paging_files = [&] {
    SandboxMachine machine(folder_.path(), true);
    auto value = read_value(machine, Hive::local_machine, memory_management, "PagingFiles");
    return value ? as_text(*value) : std::nullopt;
  };
  // System-managed paging lists its file with no sizes of its own.
  EXPECT_EQ(ok(pagefile), "auto|8192|16384|0|0\r\nfile|C:\\pagefile.sys|0|0\r\n");
  EXPECT_EQ(state()["pagefile"],
            json::parse(R"({"automatic":false,"files":[{"name":"C:\\pagefile.sys","initial_size":8192,"maximum_size":16384}]})"));
  EXPECT_EQ(paging_files(), "C:\\pagefile.sys 8192 16384");
  // The second run finds the manual pagefile of the first.
  EXPECT_EQ(ok(pagefile), "manual|8192|16384|8192|16384\r\nfile|C:\\pagefile.sys|8192|16384\r\n");

  ok(pagefile_revert_script(paging::Automatic{}));
  EXPECT_EQ(ok("@(Get-CimInstance Win32_PageFileSetting).Count"), "0\r\n");
  EXPECT_EQ(state()["pagefile"]["automatic"], true);
  EXPECT_EQ(paging_files(), "?:\\pagefile.sys");

  // A machine with 4 GB and no pagefile setting: a new pagefile on the system drive.
  change([](json& s) {
    s["physical_memory"] = json::array({{{"capacity", 4294967296ull}}});
    s["pagefile"] = {{"automatic", false}, {"files", json::array()}};
  });
  EXPECT_EQ(ok(pagefile), "manual|4096|8192||\r\n");
  EXPECT_EQ(state()["pagefile"]["files"][0]["maximum_size"], 8192);

  const auto refused = run(pagefile, false);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Set-CimInstance : Access denied")) << refused.error();
}

// A process the caller may not open has no handle, as System.Diagnostics.Process reads in
// PowerShell: the kernel's never, the system's own only with rights.
TEST_F(SandboxPowerShell, ProcessesTheCallerMayNotOpenHaveNoHandle) {
  const std::string handles = "(Get-Process | ForEach-Object { \"$($_.Name)=$($_.Handle)\" }) -join ', '";
  EXPECT_EQ(ok(handles), "System=, explorer=5120, svchost=1024\r\n");
  EXPECT_EQ(run(handles, false), "System=, explorer=5120, svchost=\r\n");
}

TEST_F(SandboxPowerShell, OneRestorePointADayUnlessTheFrequencyAllowsMore) {
  const std::string checkpoint = "Enable-ComputerRestore -Drive \"$env:SystemDrive\\\"\n"
                                 "Checkpoint-Computer -Description 'first' -RestorePointType MODIFY_SETTINGS\n"
                                 "Checkpoint-Computer -Description 'second'\n";
  ok(checkpoint);
  ASSERT_EQ(state()["restore_points"].size(), 1u);
  EXPECT_EQ(state()["restore_points"][0]["description"], "first");
  ok("New-ItemProperty -Path 'HKLM:\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore' "
     "-Name SystemRestorePointCreationFrequency -Value 0 -PropertyType DWord -Force | Out-Null\n" + checkpoint);
  ASSERT_EQ(state()["restore_points"].size(), 3u);
  EXPECT_EQ(state()["restore_points"][2]["type"], "APPLICATION_INSTALL");
}

// Two scripts changing machine.json at the same moment both keep their change.
TEST_F(SandboxPowerShell, OverlappingScriptsLoseNoChange) {
  std::expected<std::string, std::string> first, second;
  std::thread a([&] { first = run("1..5 | ForEach-Object { Disable-MMAgent -PageCombining; Enable-MMAgent -OperationAPI }"); });
  std::thread b([&] { second = run("1..5 | ForEach-Object { Disable-NetAdapterPowerManagement -Name 'Ethernet 2' }"); });
  a.join();
  b.join();
  EXPECT_TRUE(first) << first.error();
  EXPECT_TRUE(second) << second.error();
  const auto s = state();
  EXPECT_EQ(s["memory_agent"]["page_combining"], false);
  EXPECT_EQ(s["adapters"][2]["power_management"]["selective_suspend"], "Disabled");
}

TEST_F(SandboxPowerShell, ABrokenScriptFailsAsPowerShellSaysSo) {
  const auto out = run("\n'unterminated");
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().find("The string is missing the terminator: '."), std::string::npos) << out.error();
  EXPECT_NE(out.error().find("ParserError"), std::string::npos) << out.error();
}

}  // namespace
}  // namespace kite
