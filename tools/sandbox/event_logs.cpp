#include "event_logs.h"

#include "platform/registry_tree.h"
#include "platform/sandbox_machine.h"

namespace kite::standin {

namespace {

nlohmann::json usual_logs() {
  return {{"Application", 1843},
          {"HardwareEvents", 0},
          {"Internet Explorer", 0},
          {"Key Management Service", 0},
          {"Microsoft-Windows-PowerShell/Operational", 212},
          {"Microsoft-Windows-TaskScheduler/Operational", 967},
          {"Microsoft-Windows-Windows Defender/Operational", 388},
          {"Microsoft-Windows-WindowsUpdateClient/Operational", 145},
          {"Security", 30211},
          {"Setup", 57},
          {"System", 12604},
          {"Windows PowerShell", 431}};
}

const nlohmann::json& logs_of(const nlohmann::json& state, const nlohmann::json& fallback) {
  return state.contains("event_logs") && state["event_logs"].is_object() ? state["event_logs"] : fallback;
}

}  // namespace

std::vector<std::string> event_log_names(Context& ctx) {
  std::vector<std::string> names;
  auto state = sandbox::read_state(ctx.sandbox);
  if (!state) return names;
  const auto fallback = usual_logs();
  for (const auto& [name, count] : logs_of(*state, fallback).items()) names.push_back(name);
  return names;
}

ClearOutcome clear_event_log(Context& ctx, const std::string& name) {
  ClearOutcome outcome = ClearOutcome::not_found;
  auto changed = sandbox::change_state(ctx.sandbox, [&](nlohmann::json& state) {
    auto logs = logs_of(state, usual_logs());
    for (auto& [log, count] : logs.items()) {
      if (!names_equal(log, name)) continue;
      if (!ctx.elevated) {
        outcome = ClearOutcome::access_denied;
        return;
      }
      count = 0;
      outcome = ClearOutcome::cleared;
    }
    if (outcome == ClearOutcome::cleared) state["event_logs"] = logs;
  });
  return changed ? outcome : ClearOutcome::failed;
}

}  // namespace kite::standin
