// Every registry tweak switched on and off again through the real kite-invoke against a fresh
// sandbox, the sc stand-in, and overlapping calls of one tweak through the bridge.

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <map>

#include "lib/commands.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/sandbox_machine.h"
#include "support/fake_machine.h"
#include "support/sandbox_folder.h"
#include "tweaks/backup_store.h"
#include "tweaks/mechanisms.h"
#include "tweaks/registry_plans.h"
#include "tweaks/tweak_rig.h"

namespace kite {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view services_prefix = "SYSTEM\\CurrentControlSet\\Services\\";

using test::all_values;
using test::Values;

class Sandbox : public test::SandboxFolder {
 public:
  std::shared_ptr<const RegistryTree> registry() const {
    auto tree = sandbox::read_registry(folder());
    EXPECT_TRUE(tree);
    return *tree;
  }
  nlohmann::json services() const {
    auto state = sandbox::read_state(folder());
    EXPECT_TRUE(state);
    return state->contains("services") ? (*state)["services"] : nlohmann::json::object();
  }
};

// What the apply must record for the plan on this registry: the rows that survive the service
// filter, with the value as it stood, each followed by the keys on its way that did not exist;
// then, for each service the tweak stops that is installed, whether it was running.
std::vector<Saved> expected_backup(const RegistryTree& tree, std::string_view id, const nlohmann::json& services) {
  std::vector<Saved> records;
  std::vector<std::string> created;
  for (const RegWrite& w : registry_plan(id)) {
    const RegKeyNode* key = tree.find(w.hive, w.path);
    if (w.hive == Hive::local_machine && w.path.starts_with(services_prefix) && key == nullptr) continue;
    const RegValue* value = key ? RegistryTree::value(*key, w.name) : nullptr;
    records.push_back(saved::Reg{w.hive == Hive::local_machine, std::string(w.path), std::string(w.name),
                                 value ? std::optional<RegValue>(*value) : std::nullopt});
    for (std::string_view level = w.path; !level.empty() && !tree.find(w.hive, level);
         level = level.substr(0, level.rfind('\\') == std::string_view::npos ? 0 : level.rfind('\\'))) {
      const std::string name = std::string(w.hive == Hive::local_machine ? "HKLM\\" : "HKCU\\") + std::string(level);
      if (std::find(created.begin(), created.end(), name) != created.end()) continue;
      created.push_back(name);
      records.push_back(saved::Reg{true, "created_key", name, std::nullopt});
    }
  }
  for (std::string_view service : services_to_stop(id)) {
    const RegKeyNode* key = tree.find(Hive::local_machine, std::string(services_prefix) + std::string(service));
    if (key == nullptr) continue;
    // As the sc stand-in answers: the state it keeps, else running when it starts on its own.
    const RegValue* start = RegistryTree::value(*key, "Start");
    const bool running = services.contains(std::string(service))
                             ? services[std::string(service)].get<std::string>() == "running"
                             : start && as_u32(*start) && *as_u32(*start) <= 2;
    records.push_back(saved::Reg{true, "service_was_running", std::string(service), dword_value(running ? 1 : 0)});
  }
  return records;
}

std::optional<RegValue> written(const RegWrite& w) {
  if (const auto* d = std::get_if<Dword>(&w.value)) return dword_value(d->value);
  if (const auto* s = std::get_if<Sz>(&w.value)) return sz_value(s->text);
  return std::nullopt;
}

std::optional<RegValue> value_in(const RegistryTree& tree, const RegWrite& w) {
  const RegKeyNode* key = tree.find(w.hive, w.path);
  const RegValue* value = key ? RegistryTree::value(*key, w.name) : nullptr;
  return value ? std::optional<RegValue>(*value) : std::nullopt;
}

TEST(RegistryRoundTripSandbox, EveryPlanAppliesAndRevertsToTheByte) {
  Sandbox box;
  const auto start = box.registry();
  const nlohmann::json start_services = box.services();
  const Values original = all_values(*start);
  for (std::string_view id : registry_plan_ids()) {
    SCOPED_TRACE(std::string(id));
    const auto before = box.registry();
    const auto plan = registry_plan(id);
    const auto want = expected_backup(*before, id, box.services());
    ASSERT_FALSE(want.empty());

    EXPECT_EQ(box.invoke("apply_tweak", id), "\"Applied\"\n");
    EXPECT_EQ(read_file(box.backup_file(id)).value_or("<none>"), backup_text(want));
    const auto applied = box.registry();
    for (const Saved& record : want) {
      const auto& r = std::get<saved::Reg>(record);
      if (r.path == "created_key" || r.path == "service_was_running") continue;
      const auto row = std::find_if(plan.begin(), plan.end(),
                                    [&](const RegWrite& w) { return w.path == r.path && w.name == r.name && w.hive == hive_of(r.hklm); });
      EXPECT_EQ(value_in(*applied, *row), written(*row)) << r.path << " " << r.name;
    }

    EXPECT_EQ(box.invoke("revert_tweak", id), "\"Reverted\"\n");
    EXPECT_FALSE(fs::exists(box.backup_file(id)));
    EXPECT_EQ(all_values(*box.registry()), original);
    EXPECT_EQ(write_reg_file(*box.registry()), write_reg_file(*before)) << "a key the tweak created is left";
  }
  // Each service a tweak stops is as it was afterwards: running again when it ran, stopped when
  // it was stopped (dmwappushservice, WerSvc, RetailDemo and wmiApSrv here), whatever its start type.
  const nlohmann::json services = box.services();
  int checked = 0;
  for (std::string_view id : registry_plan_ids()) {
    for (std::string_view name : services_to_stop(id)) {
      const RegKeyNode* key = start->find(Hive::local_machine, std::string(services_prefix) + std::string(name));
      if (key == nullptr) continue;
      ASSERT_TRUE(services.contains(std::string(name))) << name;
      const std::string was = start_services.contains(std::string(name))
                                  ? start_services[std::string(name)].get<std::string>()
                                  : *as_u32(*RegistryTree::value(*key, "Start")) <= 2 ? "running" : "stopped";
      EXPECT_EQ(services[std::string(name)].get<std::string>(), was) << name;
      ++checked;
    }
  }
  EXPECT_GE(checked, 12);
}

TEST(RegistryRoundTripSandbox, ServicesStopOnApplyAndStartOnRevert) {
  Sandbox box;
  EXPECT_EQ(box.invoke("apply_tweak", "disable_search_index"), "\"Applied\"\n");
  EXPECT_EQ(box.services()["WSearch"], "stopped");
  EXPECT_EQ(box.invoke("revert_tweak", "disable_search_index"), "\"Reverted\"\n");
  EXPECT_EQ(box.services()["WSearch"], "running");
  // RemoteRegistry is disabled on this machine: applying records Start 4, reverting leaves it.
  EXPECT_EQ(box.invoke("apply_tweak", "disable_remote_registry"), "\"Applied\"\n");
  EXPECT_EQ(box.invoke("revert_tweak", "disable_remote_registry"), "\"Reverted\"\n");
  const nlohmann::json services = box.services();
  EXPECT_FALSE(services.contains("RemoteRegistry") && services["RemoteRegistry"] == "running");
}

TEST(ScStandin, StopsAndStartsWhatExists) {
  Sandbox box;
  SandboxMachine admin(box.folder(), true);
  SandboxMachine user(box.folder(), false);
  const auto stopped = admin.run_tool("sc", {"stop", "Spooler"});
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_NE(stopped->find("SERVICE_NAME: Spooler"), std::string::npos);
  EXPECT_NE(stopped->find("STOP_PENDING"), std::string::npos);
  EXPECT_EQ(box.services()["Spooler"], "stopped");

  struct Case {
    Machine* machine;
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> failures = {
      {&admin, {"stop", "Spooler"}, "[SC] ControlService FAILED 1062:\r\n\r\nThe service has not been started."},
      {&admin, {"stop", "Fax"}, "[SC] OpenService FAILED 1060:\r\n\r\nThe specified service does not exist as an installed service."},
      {&admin, {"start", "Fax"}, "[SC] OpenService FAILED 1060:\r\n\r\nThe specified service does not exist as an installed service."},
      {&admin, {"start", "RemoteRegistry"}, "[SC] StartService FAILED 1058:\r\n\r\nThe service cannot be started, either because it is disabled or because it has no enabled devices associated with it."},
      {&admin, {"start", "SysMain"}, "[SC] StartService FAILED 1056:\r\n\r\nAn instance of the service is already running."},
      {&user, {"start", "Spooler"}, "[SC] OpenService FAILED 5:\r\n\r\nAccess is denied."},
  };
  for (const Case& c : failures) {
    const auto answer = c.machine->run_tool("sc", c.args);
    ASSERT_FALSE(answer) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_EQ(box.services()["Spooler"], "stopped");
  ASSERT_TRUE(admin.run_tool("sc", {"start", "spooler"}));  // names fold like the registry's
  EXPECT_EQ(box.services()["Spooler"], "running");
  EXPECT_FALSE(admin.run_tool("sc", {"pause"}));
  // The state line the revert reads to know whether a service ran.
  const auto query = user.run_tool("sc", {"query", "Spooler"});
  ASSERT_TRUE(query) << query.error();
  EXPECT_NE(query->find("STATE              : 4  RUNNING"), std::string::npos) << *query;
  const auto missing = user.run_tool("sc", {"query", "Fax"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "[SC] EnumQueryServicesStatus:OpenService FAILED 1060:\r\n\r\nThe specified service does not exist as an installed service.");
}

// Overlapping applies and reverts of one tweak must end as some one-at-a-time order would: the
// tweak applied with the original values in its backup, or reverted with no backup left.
TEST(RegistryRoundTripSandbox, OverlappingCallsOfOneTweakSerialise) {
  Sandbox box;
  SandboxMachine machine(box.folder(), true);
  const std::string id = "visual_effects";
  const auto before = box.registry();
  const Values original = all_values(*before);
  const std::string backup = backup_text(expected_backup(*before, id, box.services()));
  Bridge bridge(machine);
  for (int round = 0; round < 3; ++round) {
    std::latch done(20);
    std::vector<Answer> answers(20);
    for (int i = 0; i < 20; ++i) {
      const bool apply = (i * 7 + round) % 3 != 0;
      bridge.invoke(apply ? "apply_tweak" : "revert_tweak", nlohmann::json{{"id", id}},
                    [&, i](const Answer& answer) {
                      answers[static_cast<std::size_t>(i)] = answer;
                      done.count_down();
                    });
    }
    done.wait();
    for (const Answer& a : answers) {
      ASSERT_TRUE(a) << a.error();
      EXPECT_TRUE(*a == "Applied" || *a == "Reverted" || *a == "Already at your original settings") << a->dump();
    }
    const Values now = all_values(*box.registry());
    if (fs::exists(box.backup_file(id))) {
      EXPECT_EQ(*read_file(box.backup_file(id)), backup);
      for (const RegWrite& w : registry_plan(id)) EXPECT_EQ(value_in(*box.registry(), w), written(w));
    } else {
      EXPECT_EQ(now, original);
    }
  }
}

}  // namespace
}  // namespace kite
