// Switching off on the sandbox where a real PC differs from the default one: an adapter removed
// in between, drivers that word roaming their own way, several pagefiles, values of unusual
// types. The Windows-only cmdlets are the sandbox's PowerShell prelude, run by real PowerShell.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/sandbox_machine.h"
#include "support/fake_machine.h"
#include "tweaks/applied_list.h"
#include "tweaks/apply.h"
#include "tweaks/inspect.h"
#include "tweaks/registry_values.h"
#include "tweaks/revert.h"
#include "tweak_rig.h"

namespace kite {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view interfaces = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";
constexpr std::string_view wired_guid = "{6F4C2A1E-8B3D-4E57-9A10-2C7D5E9F0B31}";  // adapter 12
constexpr std::string_view usb_guid = "{E7A31C58-94D2-4B6F-A0C3-5D18F26B7E40}";    // adapter 7

struct Box {
  test::TempFolder dir;
  fs::path folder = dir.path() / "sandbox";
  std::optional<SandboxMachine> admin;
  Box() {
    EXPECT_TRUE(sandbox::ensure_seeded(folder));
    admin.emplace(folder, true);
  }
  std::string registry() const { return read_file(folder / "registry.reg").value_or("<missing>"); }
  json state() const { return sandbox::read_state(folder).value_or(json::object()); }
  void change(const std::function<void(json&)>& edit) const { ASSERT_TRUE(sandbox::change_state(folder, edit)); }
  std::string answer(const TweakResult& result) const { return result ? *result : "error: " + result.error(); }
  std::string effect(std::string_view id) {
    for (const AppliedCheck& check : check_applied(*admin)) {
      if (check.id == id) return std::string(effect_text(check.effect));
    }
    return "<not applied>";
  }
};

json& adapter(json& state, int index) {
  for (json& a : state["adapters"]) {
    if (a.at("interface_index") == index) return a;
  }
  ADD_FAILURE() << "no adapter " << index;
  static json none;
  return none;
}

std::optional<RegValue> value(Machine& m, std::string_view path, std::string_view name) {
  return read_value_to_record(m, Hive::local_machine, path, name).value_or(std::nullopt);
}

// cloudflare_dns on with the USB adapter plugged in, the adapter unplugged, then off: the
// adapters still there get their servers back, the gone one is named, the backup goes.
TEST(UndoEdges, DnsComesBackOnTheAdaptersLeftAndNamesTheOneRemoved) {
  Box box;
  box.change([](json& state) { adapter(state, 7)["status"] = "Up"; });
  const std::string wired = std::string(interfaces) + std::string(wired_guid);
  const auto wired_before = value(*box.admin, wired, "NameServer");
  ASSERT_EQ(box.answer(apply_tweak(*box.admin, "cloudflare_dns")), "DNS set to 1.1.1.1");
  EXPECT_EQ(value(*box.admin, wired, "NameServer"), sz_value("1.1.1.1,1.0.0.1"));
  EXPECT_EQ(box.effect("cloudflare_dns"), "in effect");
  box.change([](json& state) {
    json kept = json::array();
    for (const json& a : state["adapters"]) {
      if (a.at("interface_index") != 7) kept.push_back(a);
    }
    state["adapters"] = kept;
  });
  EXPECT_EQ(box.answer(revert_tweak(*box.admin, "cloudflare_dns")),
            "Reverted. Adapter 7 is no longer on this PC, so its DNS servers were not put back.");
  EXPECT_EQ(value(*box.admin, wired, "NameServer"), wired_before);
  EXPECT_TRUE(list_applied(*box.admin).empty());
  // Switched on again, it records the adapters there are now.
  ASSERT_EQ(box.answer(apply_tweak(*box.admin, "cloudflare_dns")), "DNS set to 1.1.1.1");
  EXPECT_EQ(box.answer(revert_tweak(*box.admin, "cloudflare_dns")), "Reverted");
}

// The Wi-Fi adapter's roaming goes to its lowest value and back to the value it had, found by
// the property's registry keyword whatever the driver calls it and its values.
TEST(UndoEdges, RoamingComesBackToEachAdaptersFormerValueWhateverTheDriverCallsIt) {
  struct Case {
    std::string name;
    json property;
    std::string lowest;
  };
  const auto roaming = [](std::string display_name, std::vector<std::string> values, std::string now,
                          std::optional<std::vector<std::string>> registry = std::nullopt) {
    json p{{"display_name", display_name}, {"registry_keyword", "RoamAggressiveness"}, {"display_value", now},
           {"valid_display_values", values}};
    if (registry) p["valid_registry_values"] = *registry;
    return p;
  };
  const std::vector<Case> cases = {
      {"Medium-High", roaming("Roaming Aggressiveness", {"Lowest", "Medium-Low", "Medium", "Medium-High", "Highest"}, "Medium-High"), "Lowest"},
      {"Highest", roaming("Roaming Aggressiveness", {"Lowest", "Medium-Low", "Medium", "Medium-High", "Highest"}, "Highest"), "Lowest"},
      {"numbered words, values from 1",
       roaming("Roaming Aggressiveness", {"1. Lowest", "2. Medium-low", "3. Medium", "4. Medium-High", "5. Highest"},
               "4. Medium-High", std::vector<std::string>{"1", "2", "3", "4", "5"}),
       "1. Lowest"},
      {"a translated driver",
       roaming("Roaming-Aggressivität", {"Am niedrigsten", "Mittel-niedrig", "Mittel", "Mittel-hoch", "Am höchsten"}, "Mittel"),
       "Am niedrigsten"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Box box;
    box.change([&](json& state) { adapter(state, 18)["advanced_properties"][0] = c.property; });
    const auto display = [&] { return box.state()["adapters"][1]["advanced_properties"][0]["display_value"].get<std::string>(); };
    const std::string before = display();
    ASSERT_EQ(box.answer(apply_tweak(*box.admin, "wifi_roaming_off")), "Wi-Fi roaming aggressiveness set to lowest");
    EXPECT_EQ(display(), c.lowest);
    EXPECT_EQ(box.effect("wifi_roaming_off"), "in effect");
    const auto rows = inspect_tweak(*box.admin, "wifi_roaming_off");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->rows.size(), 1u);
    EXPECT_EQ(rows->rows[0].view.before, before);
    EXPECT_EQ(rows->rows[0].view.now, c.lowest);
    ASSERT_EQ(box.answer(revert_tweak(*box.admin, "wifi_roaming_off")), "Reverted");
    EXPECT_EQ(display(), before);
  }
}

// Two pagefiles of their own sizes: each comes back with its own sizes, and the registry's list
// of them (which Windows keeps in step) byte for byte. The sandbox knows only drive C:, so the
// second one is put in its state the way a machine with a drive D: would have it.
TEST(UndoEdges, EveryPagefileComesBackWithItsOwnSizes) {
  Box box;
  const auto sized = [&] {
    return run_powershell(*box.admin, R"ps(
$ErrorActionPreference = 'Stop'
Get-CimInstance Win32_ComputerSystem | Set-CimInstance -Property @{AutomaticManagedPagefile = $false}
Get-CimInstance Win32_PageFileSetting | Where-Object Name -eq 'C:\pagefile.sys' | Set-CimInstance -Property @{InitialSize = 4096; MaximumSize = 8192}
)ps");
  };
  const auto made = sized();
  ASSERT_TRUE(made) << made.error();
  box.change([](json& state) {
    state["pagefile"]["files"].push_back({{"name", "D:\\pagefile.sys"}, {"initial_size", 2048}, {"maximum_size", 2048}});
  });
  ASSERT_TRUE(sized());  // Windows writes both into the registry's list
  const json pagefile = box.state()["pagefile"];
  ASSERT_EQ(pagefile["files"].size(), 2u) << pagefile.dump();
  const std::string registry = box.registry();
  ASSERT_EQ(box.answer(apply_tweak(*box.admin, "custom_pagefile")), "Pagefile optimised for your RAM");
  EXPECT_NE(box.state()["pagefile"], pagefile);
  EXPECT_EQ(box.effect("custom_pagefile"), "in effect");
  ASSERT_EQ(box.answer(revert_tweak(*box.admin, "custom_pagefile")), "Reverted");
  EXPECT_EQ(box.state()["pagefile"], pagefile);
  EXPECT_EQ(test::reg_difference(box.registry(), registry), "");
}

// A value of an unusual type, or none at all, is what the tweak finds: on and off, the registry
// file is byte for byte what it was.
TEST(UndoEdges, ValuesComeBackWithTheTypeTheyHad) {
  struct Case {
    std::string name;
    std::string id;
    std::string path;
    std::string value_name;
    std::optional<RegValue> value;
  };
  const std::string wired = std::string(interfaces) + std::string(wired_guid);
  const std::vector<Case> cases = {
      {"REG_NONE", "hags", "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers", "HwSchMode", RegValue{reg_type::none, {2, 0}}},
      {"TcpNoDelay held as text", "nagle_off", wired, "TcpNoDelay", sz_value("0")},
      {"no NameServer at all", "cloudflare_dns", wired, "NameServer", std::nullopt},
      {"NameServer as REG_EXPAND_SZ", "google_dns", std::string(interfaces) + std::string(usb_guid), "NameServer",
       RegValue{reg_type::expand_sz, sz_value("9.9.9.9").data}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Box box;
    box.change([](json& state) { adapter(state, 7)["status"] = "Up"; });
    ASSERT_TRUE(write_or_delete_value(*box.admin, Hive::local_machine, c.path, c.value_name, c.value));
    const std::string before = box.registry();
    const auto on = apply_tweak(*box.admin, c.id);
    ASSERT_TRUE(on) << on.error();
    ASSERT_EQ(box.answer(revert_tweak(*box.admin, c.id)), "Reverted");
    EXPECT_EQ(value(*box.admin, c.path, c.value_name), c.value);
    EXPECT_EQ(test::reg_difference(box.registry(), before), "");
  }
}

}  // namespace
}  // namespace kite
