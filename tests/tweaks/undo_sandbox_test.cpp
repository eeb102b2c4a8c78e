// Random switching of every tweak with and without rights on three unlike sandbox machines,
// changed between the steps as Windows or a driver would change them, then everything switched
// off with rights: every file of the sandbox is byte for byte what it was at the start.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/catalogue.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/registry_tree.h"
#include "platform/sandbox_machine.h"
#include "platform/text.h"
#include "support/fake_machine.h"
#include "tweaks/applied_list.h"
#include "tweaks/apply.h"
#include "tweaks/mechanisms.h"
#include "tweaks/registry_plans.h"
#include "tweaks/registry_values.h"
#include "tweaks/revert.h"
#include "tweak_rig.h"

namespace kite {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view balanced = "381b4222-f694-41f0-9685-ff5bb260df2e";
constexpr std::string_view high_performance = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
constexpr std::string_view game_file = "Users/player/AppData/Local/FortniteGame/Saved/Config/WindowsClient/GameUserSettings.ini";

std::vector<std::string_view> every_tweak() {
  std::vector<std::string_view> ids;
  for (const Mechanism* mechanism : mechanisms()) {
    for (std::string_view id : mechanism->ids()) ids.push_back(id);
  }
  return ids;
}

// Every file of the sandbox by its path in it, but the program's own folders (backups, locks).
std::map<std::string, std::string> sandbox_files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string at = entry.path().lexically_relative(folder).generic_string();
    if (at.starts_with("ProgramData/KiteZozovovaz/") || at.starts_with("Users/player/AppData/Local/KiteZozovovaz/")) {
      continue;
    }
    files[at] = read_file(entry.path()).value_or("<unreadable>");
  }
  return files;
}

// The first lines where two versions of a file part, readable.
std::string file_difference(const std::string& name, const std::string& a, const std::string& b) {
  if (name == "registry.reg") return test::reg_difference(a, b);
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const auto around = [&](const std::string& s) { return s.substr(at < 80 ? 0 : at - 80, 240); };
  return "first difference at byte " + std::to_string(at) + ":\n" + around(a) + "\n---\n" + around(b);
}

std::string switch_on(SandboxMachine& m, const char* power_scheme) {
  const auto run = m.run_tool("powercfg", {"/setactive", power_scheme});
  return run ? std::string() : run.error();
}

// The registry file and the stand-ins' state as their own writers write them, so that a file
// that is merely written again compares equal: a key made and removed, the active plan set again.
void written_once(SandboxMachine& admin, const fs::path& folder) {
  ASSERT_TRUE(admin.create_key(Hive::current_user, "Software\\KiteStart"));
  ASSERT_EQ(admin.delete_empty_key(Hive::current_user, "Software\\KiteStart"), true);
  const auto state = sandbox::read_state(folder);
  ASSERT_TRUE(state);
  const auto active = state->at("power").at("active").get<std::string>();
  ASSERT_EQ(switch_on(admin, active.c_str()), "");
}

// The default machine as it is seeded.
void default_machine(SandboxMachine&, const fs::path&) {}

// High performance active, static DNS on every adapter, a quarter of the registry tweaks' values
// already what they set, and the game's file in UTF-16 with its mark.
void tuned_machine(SandboxMachine& admin, const fs::path& folder) {
  ASSERT_EQ(switch_on(admin, std::string(high_performance).c_str()), "");
  const auto state = sandbox::read_state(folder);
  ASSERT_TRUE(state);
  for (const json& adapter : state->at("adapters")) {
    const std::string key = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\" +
                            adapter.at("interface_guid").get<std::string>();
    ASSERT_TRUE(write_or_delete_value(admin, Hive::local_machine, key, "NameServer", sz_value("9.9.9.9,149.112.112.112")));
  }
  const auto ids = registry_plan_ids();
  for (std::size_t i = 0; i < ids.size(); i += 4) {
    for (const RegWrite& w : registry_plan(ids[i])) {
      if (w.path.starts_with(services_prefix) && !admin.open_key(w.hive, w.path, key_read)) continue;
      std::optional<RegValue> value;
      if (const auto* d = std::get_if<Dword>(&w.value)) value = dword_value(d->value);
      if (const auto* s = std::get_if<Sz>(&w.value)) value = sz_value(s->text);
      ASSERT_TRUE(write_or_delete_value(admin, w.hive, w.path, w.name, value)) << ids[i];
    }
  }
  const auto text = read_file(folder / game_file);
  ASSERT_TRUE(text);
  std::string utf16 = "\xff\xfe";
  for (const char16_t unit : utf16_from_utf8(*text)) {
    utf16 += static_cast<char>(unit & 0xff);
    utf16 += static_cast<char>(unit >> 8);
  }
  ASSERT_TRUE(write_file_atomic(folder / game_file, utf16));
}

// No Wi-Fi adapter and no High performance plan.
void bare_machine(SandboxMachine&, const fs::path& folder) {
  ASSERT_TRUE(sandbox::change_state(folder, [](json& state) {
    json kept = json::array();
    for (const json& adapter : state["adapters"]) {
      if (adapter.at("media_type") != "Native 802.11") kept.push_back(adapter);
    }
    state["adapters"] = kept;
    json schemes = json::array();
    for (const json& scheme : state["power"]["schemes"]) {
      if (scheme.at("guid") != high_performance) schemes.push_back(scheme);
    }
    state["power"]["schemes"] = schemes;
    state["power"]["active"] = balanced;
  }));
}

struct StartingMachine {
  const char* name;
  void (*make)(SandboxMachine& admin, const fs::path& folder);
};

constexpr StartingMachine starting_machines[] = {
    {"default", &default_machine},
    {"tuned, High performance, static DNS, UTF-16 game file", &tuned_machine},
    {"without Wi-Fi or High performance", &bare_machine},
};

// What Windows, a driver or an update does to a machine behind the program's back, always
// towards how the machine was at the start, so that the end can still be compared with it: a
// setting an applied tweak changed is set back, a driver resets its adapters, Windows turns
// memory compression on again, switches the plan back or starts a service that ran.
void change_behind_its_back(std::mt19937& random, SandboxMachine& admin, const fs::path& folder,
                            const RegistryTree& start_registry, const json& start_state) {
  const auto applied = list_applied(admin);
  switch (random() % 4) {
    case 0: {  // an update puts one setting of an applied registry tweak back
      std::vector<const std::string*> plans;
      for (const std::string& id : applied) {
        if (!registry_plan(id).empty()) plans.push_back(&id);
      }
      if (plans.empty()) return;
      const auto plan = registry_plan(*plans[random() % plans.size()]);
      const RegWrite& w = plan[random() % plan.size()];
      const RegKeyNode* key = start_registry.find(w.hive, w.path);
      const RegValue* value = key ? RegistryTree::value(*key, w.name) : nullptr;
      if (!value && !admin.open_key(w.hive, w.path, key_read)) return;
      (void)write_or_delete_value(admin, w.hive, w.path, w.name, value ? std::optional<RegValue>(*value) : std::nullopt);
      return;
    }
    case 1:  // a driver update resets the adapters' properties and power management
      (void)sandbox::change_state(folder, [&](json& state) {
        for (json& adapter : state["adapters"]) {
          for (const json& was : start_state["adapters"]) {
            if (was.at("interface_guid") != adapter.at("interface_guid")) continue;
            for (const char* field : {"advanced_properties", "power_management"}) {
              if (was.contains(field)) adapter[field] = was[field];
            }
          }
        }
      });
      return;
    case 2:  // Windows turns memory compression on again, or switches back to the plan it had
      (void)sandbox::change_state(folder, [&](json& state) {
        if (random() % 2 == 0) {
          state["memory_agent"] = start_state["memory_agent"];
        } else {
          for (const json& scheme : state["power"]["schemes"]) {
            if (scheme.at("guid") == start_state["power"]["active"]) state["power"]["active"] = scheme.at("guid");
          }
        }
      });
      return;
    default:  // Windows starts a service that ran at the start
      (void)sandbox::change_state(folder, [&](json& state) {
        for (auto& [name, running] : state["services"].items()) {
          if (start_state["services"].contains(name) && start_state["services"][name] == "running" && random() % 3 == 0) {
            running = "running";
          }
        }
      });
      return;
  }
}

constexpr int sequences_per_machine = 3;
constexpr int steps_per_sequence = 60;

TEST(Undo, RandomSequencesOverEveryTweakEndByteForByteWhereTheyStarted) {
  const auto ids = every_tweak();
  ASSERT_EQ(ids.size(), catalogue_toggles().size());
  std::mt19937 random(20270103);
  int sequences = 0, steps = 0;
  for (const StartingMachine& start_as : starting_machines) {
    for (int n = 0; n < sequences_per_machine; ++n) {
      SCOPED_TRACE(std::string(start_as.name) + ", sequence " + std::to_string(n));
      test::TempFolder dir;
      const auto folder = dir.path() / "sandbox";
      ASSERT_TRUE(sandbox::ensure_seeded(folder));
      SandboxMachine admin(folder, true);
      SandboxMachine user(folder, false);
      start_as.make(admin, folder);
      written_once(admin, folder);
      if (::testing::Test::HasFatalFailure()) return;
      const auto start = sandbox_files(folder);
      const auto start_registry = parse_reg_file(start.at("registry.reg"));
      ASSERT_TRUE(start_registry);
      const json start_state = json::parse(start.at("machine.json"));

      for (int s = 0; s < steps_per_sequence; ++s, ++steps) {
        const std::string_view id = ids[random() % ids.size()];
        Machine& m = random() % 3 == 0 ? static_cast<Machine&>(user) : admin;
        const TweakResult answer = random() % 2 == 0 ? apply_tweak(m, id) : revert_tweak(m, id);
        const std::string text = answer ? *answer : answer.error();
        EXPECT_FALSE(text.starts_with("Internal error")) << id << ": " << text;
        if (random() % 5 == 0) change_behind_its_back(random, admin, folder, *start_registry, start_state);
      }
      for (const std::string& id : list_applied(admin)) {
        const TweakResult answer = revert_tweak(admin, id);
        EXPECT_TRUE(answer && answer->starts_with("Reverted")) << id << ": " << (answer ? *answer : answer.error());
      }
      EXPECT_TRUE(list_applied(admin).empty());
      // The stand-in's log of mouse calls is no setting of the machine.
      ASSERT_TRUE(sandbox::change_state(folder, [&](json& state) { state["mouse_calls"] = start_state["mouse_calls"]; }));
      const auto end = sandbox_files(folder);
      for (const auto& [name, bytes] : start) {
        const auto now = end.find(name);
        if (now == end.end()) {
          ADD_FAILURE() << name << " is gone";
        } else if (now->second != bytes) {
          ADD_FAILURE() << name << " differs:\n" << file_difference(name, bytes, now->second);
        }
      }
      for (const auto& [name, bytes] : end) EXPECT_TRUE(start.contains(name)) << name << " is new";
      ++sequences;
      if (::testing::Test::HasFailure()) return;
    }
  }
  RecordProperty("sequences", sequences);
  RecordProperty("steps", steps);
}

}  // namespace
}  // namespace kite
