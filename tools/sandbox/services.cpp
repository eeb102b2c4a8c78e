#include "services.h"

#include "platform/registry.h"

namespace kite::standin {

namespace {
constexpr std::string_view services_key = "SYSTEM\\CurrentControlSet\\Services";
}

std::optional<Service> find_service(const RegistryTree& tree, std::string_view name) {
  if (name.empty() || name.find('\\') != std::string_view::npos) return std::nullopt;
  const RegKeyNode* key = tree.find(Hive::local_machine, std::string(services_key) + "\\" + std::string(name));
  if (!key) return std::nullopt;
  const RegValue* type = RegistryTree::value(*key, "Type");
  if (!type || !as_u32(*type)) return std::nullopt;
  Service service{key->name, key->name, *as_u32(*type), 3};
  if (const RegValue* start = RegistryTree::value(*key, "Start"); start && as_u32(*start)) {
    service.start = *as_u32(*start);
  }
  if (const RegValue* shown = RegistryTree::value(*key, "DisplayName")) {
    if (auto text = as_text(*shown); text && !text->empty() && !text->starts_with('@')) {
      service.display_name = *text;
    }
  }
  return service;
}

bool service_running(const nlohmann::json& state, const Service& service) {
  if (state.contains("services") && state["services"].is_object()) {
    for (const auto& [name, value] : state["services"].items()) {
      if (names_equal(name, service.name) && value.is_string()) return value.get<std::string>() == "running";
    }
  }
  return service.start <= 2;
}

void set_service_running(nlohmann::json& state, const Service& service, bool running) {
  if (!state.contains("services") || !state["services"].is_object()) state["services"] = nlohmann::json::object();
  auto& services = state["services"];
  for (auto it = services.begin(); it != services.end();) {
    if (names_equal(it.key(), service.name)) it = services.erase(it); else ++it;
  }
  services[service.name] = running ? "running" : "stopped";
}

}  // namespace kite::standin
