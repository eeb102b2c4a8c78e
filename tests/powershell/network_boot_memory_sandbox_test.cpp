// The network, boot and memory toggles through the real kite-invoke against fresh sandboxes:
// real PowerShell with the sandbox's prelude, the bcdedit stand-in, machine.json and
// registry.reg. Every toggle switched on and off leaves both as they were.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry_tree.h"
#include "platform/sandbox_machine.h"
#include "support/fake_machine.h"
#include "tweaks/backup_store.h"
#include "tweaks/mechanisms.h"
#include "tweaks/tweak_rig.h"

namespace kite {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

class Box {
 public:
  Box() {
    auto seeded = sandbox::ensure_seeded(folder_);
    EXPECT_TRUE(seeded) << (seeded ? "" : seeded.error());
  }
  const fs::path& folder() const { return folder_; }
  fs::path backup_file(std::string_view id) const {
    // In the folder that keeps the tweak's backup.
    const char* kept = backup_place(id) == BackupPlace::user ? "Users/player/AppData/Local" : "ProgramData";
    return folder_ / kept / "KiteZozovovaz/backups" / (std::string(id) + ".json");
  }
  // kite-invoke's answer as it prints it, the error answer too.
  std::string invoke(std::string_view command, std::string_view id, bool admin = true) const {
    const auto exe = (test::test_bin_folder() / "kite-invoke").string();
    auto answer = spawn_tool(exe, "kite-invoke", "kite-invoke",
                             {std::string(command), R"({"id":")" + std::string(id) + R"("})"},
                             {"KITE_SANDBOX=" + folder_.string(), std::string("KITE_SANDBOX_ADMIN=") + (admin ? "1" : "0")});
    std::string text = answer ? *answer : answer.error();
    if (text.ends_with('\n')) text.pop_back();
    return text;
  }
  json state() const { return sandbox::read_state(folder_).value(); }
  void change_state(const std::function<void(json&)>& change) const {
    ASSERT_TRUE(sandbox::change_state(folder_, change));
  }
  std::string registry() const { return write_reg_file(*sandbox::read_registry(folder_).value()); }
  std::string name_server(std::string_view guid) const {
    const auto tree = sandbox::read_registry(folder_).value();
    const auto* key = tree->find(Hive::local_machine,
                                 "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\" + std::string(guid));
    const RegValue* value = key ? RegistryTree::value(*key, "NameServer") : nullptr;
    return value ? as_text(*value).value_or("<not text>") : "<none>";
  }

 private:
  test::TempFolder dir_;
  fs::path folder_ = dir_.path() / "sandbox";
};

// Runs each item on its own sandbox, a few at a time: every PowerShell start takes a second.
void on_sandboxes(std::size_t count, const std::function<void(std::size_t)>& each) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < count; i = next++) each(i);
    });
  }
  for (auto& t : workers) t.join();
}

struct Toggle {
  std::string_view id;
  std::string_view done;
};

constexpr Toggle toggles[] = {
    {"cloudflare_dns", "DNS set to 1.1.1.1"},
    {"google_dns", "DNS set to 8.8.8.8"},
    {"nagle_off", "Nagle's algorithm disabled"},
    {"tcp_ack_freq", "TCP ACK frequency set to 1"},
    {"wifi_power_off", "Wi-Fi power saving disabled"},
    {"wifi_roaming_off", "Wi-Fi roaming aggressiveness set to lowest"},
    {"full_tick_off", "Dynamic tick disabled"},
    {"bcdedit_tso_off", "TSC sync set to enhanced"},
    {"disable_memory_compression", "Memory compression disabled"},
    {"custom_pagefile", "Pagefile optimised for your RAM"},
};

// kite-invoke's answer when the toggle switches on.
std::string applied(std::string_view id) {
  for (const Toggle& t : toggles) {
    if (t.id == id) return "\"" + std::string(t.done) + "\"";
  }
  return "?";
}

TEST(NetworkBootMemorySandbox, EveryToggleOnAndOffLeavesTheMachineAsItWas) {
  on_sandboxes(std::size(toggles), [&](std::size_t i) {
    const Toggle& t = toggles[i];
    SCOPED_TRACE(std::string(t.id));
    Box box;
    const json state = box.state();
    const std::string registry = box.registry();
    EXPECT_EQ(box.invoke("apply_tweak", t.id), applied(t.id));
    EXPECT_TRUE(fs::exists(box.backup_file(t.id)));
    EXPECT_TRUE(box.state() != state || box.registry() != registry) << "nothing changed";
    EXPECT_EQ(box.invoke("revert_tweak", t.id), "\"Reverted\"");
    EXPECT_FALSE(fs::exists(box.backup_file(t.id)));
    EXPECT_EQ(box.state(), state);
    EXPECT_EQ(test::reg_difference(box.registry(), registry), "");
  });
}

TEST(NetworkBootMemorySandbox, TheDnsAndTheInterfaceTweaksInEitherOrder) {
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"cloudflare_dns", "google_dns"}, {"google_dns", "cloudflare_dns"},
      {"nagle_off", "tcp_ack_freq"}, {"tcp_ack_freq", "nagle_off"}};
  on_sandboxes(2 * std::size(pairs), [&](std::size_t i) {
    const auto [first, second] = pairs[i / 2];
    const std::string_view off_first = i % 2 == 0 ? first : second;
    const std::string_view off_last = i % 2 == 0 ? second : first;
    SCOPED_TRACE(std::string(first) + " then " + std::string(second) + ", " + std::string(off_first) + " off first");
    // The machine with only the tweak that stays on.
    Box alone;
    ASSERT_EQ(alone.invoke("apply_tweak", off_last), applied(off_last));
    Box box;
    const std::string registry = box.registry();
    ASSERT_EQ(box.invoke("apply_tweak", first), applied(first));
    ASSERT_EQ(box.invoke("apply_tweak", second), applied(second));
    EXPECT_EQ(box.invoke("revert_tweak", off_first), "\"Reverted\"");
    EXPECT_EQ(test::all_values(*sandbox::read_registry(box.folder()).value()),
              test::all_values(*sandbox::read_registry(alone.folder()).value()));
    EXPECT_EQ(box.invoke("revert_tweak", off_last), "\"Reverted\"");
    EXPECT_EQ(test::reg_difference(box.registry(), registry), "");
  });
}

TEST(NetworkBootMemorySandbox, PagefileSizesFollowTheInstalledMemory) {
  const std::tuple<std::uint64_t, std::uint32_t, std::uint32_t> cases[] = {{4096, 4096, 8192}, {32768, 8192, 16384}};
  on_sandboxes(std::size(cases), [&](std::size_t i) {
    const auto [ram_mb, initial, maximum] = cases[i];
    SCOPED_TRACE(std::to_string(ram_mb) + " MB");
    Box box;
    box.change_state([&](json& state) {
      state["physical_memory"] = json::array({{{"capacity", ram_mb * 1024 * 1024}, {"bank_label", "P0 CHANNEL A"},
                                               {"device_locator", "DIMM 1"}, {"manufacturer", "Kingston"},
                                               {"part_number", "KF560C36-16"}, {"speed", 6000}}});
    });
    EXPECT_EQ(box.invoke("apply_tweak", "custom_pagefile"), applied("custom_pagefile"));
    const json pagefile = box.state()["pagefile"];
    EXPECT_EQ(pagefile["automatic"], false);
    ASSERT_EQ(pagefile["files"].size(), 1u);
    EXPECT_EQ(pagefile["files"][0]["initial_size"], initial);
    EXPECT_EQ(pagefile["files"][0]["maximum_size"], maximum);
    const auto records = load_backup(*std::make_unique<SandboxMachine>(box.folder(), true), "custom_pagefile");
    ASSERT_TRUE(records && records->size() == 1);
    const auto& old = std::get<saved::Reg>(records->front()).old;
    ASSERT_TRUE(old);
    // Automatic before: the former sizes that follow do not matter.
    EXPECT_EQ(std::string(old->data.begin(), old->data.end()).rfind("auto|" + std::to_string(initial) + "|" +
                                                                    std::to_string(maximum) + "|", 0), 0u);
  });
}

TEST(NetworkBootMemorySandbox, AManualPagefileComesBackAsItWas) {
  // Set up through the cmdlets, which keep the registry's PagingFiles in step as Windows does.
  const std::string manual =
      "Get-CimInstance Win32_ComputerSystem | Set-CimInstance -Property @{AutomaticManagedPagefile = $false}\n";
  const std::string setups[] = {
      manual + "Get-CimInstance Win32_PageFileSetting | Set-CimInstance -Property @{InitialSize = 2048; MaximumSize = 4096}",
      manual,  // sized by the system
      manual + "Get-CimInstance Win32_PageFileSetting | Remove-CimInstance",
  };
  on_sandboxes(std::size(setups), [&](std::size_t i) {
    SCOPED_TRACE(setups[i]);
    Box box;
    SandboxMachine machine(box.folder(), true);
    const auto set_up = run_powershell(machine, setups[i]);
    ASSERT_TRUE(set_up) << set_up.error();
    const json state = box.state();
    const std::string registry = box.registry();
    ASSERT_EQ(state["pagefile"]["automatic"], false);
    ASSERT_EQ(state["pagefile"]["files"].size(), i == 2 ? 0u : 1u);
    EXPECT_EQ(box.invoke("apply_tweak", "custom_pagefile"), applied("custom_pagefile"));
    EXPECT_NE(box.state()["pagefile"], state["pagefile"]);
    EXPECT_EQ(box.invoke("revert_tweak", "custom_pagefile"), "\"Reverted\"");
    EXPECT_EQ(box.state(), state);
    EXPECT_EQ(test::reg_difference(box.registry(), registry), "");
  });
}

TEST(NetworkBootMemorySandbox, WithoutRightsNothingChangesAndNoBackupStays) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      // Each backup would go to the folder only administrators can write: refused before any
      // script or tool runs.
      {"cloudflare_dns", "\"Access denied \u2014 this tweak needs Kite Zozovovaz to run as administrator.\""},
      {"full_tick_off", "Access denied \u2014 this tweak needs Kite Zozovovaz to run as administrator."},
      {"disable_memory_compression", "Access denied"},
      {"custom_pagefile", "Access denied"},
      {"nagle_off", "\"Access denied \u2014 this tweak needs Kite Zozovovaz to run as administrator.\""},
  };
  on_sandboxes(std::size(cases), [&](std::size_t i) {
    const auto [id, answer] = cases[i];
    SCOPED_TRACE(std::string(id));
    Box box;
    const json state = box.state();
    const std::string registry = box.registry();
    const std::string got = box.invoke("apply_tweak", id, false);
    if (answer.starts_with('"')) {
      EXPECT_EQ(got, answer);
    } else {
      EXPECT_NE(got.find(answer), std::string::npos) << got;
    }
    EXPECT_FALSE(fs::exists(box.backup_file(id)));
    EXPECT_EQ(box.state(), state);
    EXPECT_EQ(test::reg_difference(box.registry(), registry), "");
  });
}

TEST(NetworkBootMemorySandbox, APlantedDnsBackupSetsOnlyAddresses) {
  Box box;
  SandboxMachine machine(box.folder(), true);
  const std::vector<Saved> planted{saved::Dns{{
      {12, "1.1.1.1 '); Remove-Item -Recurse C:\\ #"},
      {18, "$(New-Item -Path pwned) 8.8.8.8,`calc`"},
  }}};
  ASSERT_TRUE(save_backup(machine, "cloudflare_dns", planted));
  EXPECT_EQ(box.invoke("revert_tweak", "cloudflare_dns"), "\"Reverted\"");
  EXPECT_EQ(box.name_server("{6F4C2A1E-8B3D-4E57-9A10-2C7D5E9F0B31}"), "1.1.1.1");
  EXPECT_EQ(box.name_server("{B2E9D4A7-3C61-4F08-8E5B-71A0C4D2F936}"), "8.8.8.8");
  EXPECT_FALSE(fs::exists(box.folder() / "pwned"));
}

}  // namespace
}  // namespace kite
