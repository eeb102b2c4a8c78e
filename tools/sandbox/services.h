#pragma once
// The sandbox's services as the service manager sees them: a key under
// HKLM\SYSTEM\CurrentControlSet\Services with a Type value; whether it runs is kept in
// machine.json under "services" (name: "running" or "stopped"), and a service not listed
// there runs exactly when it starts automatically or earlier. (The same rules as sc's.)

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/registry_tree.h"

namespace kite::standin {

struct Service {
  std::string name;  // the key's own spelling
  std::string display_name;
  std::uint32_t type = 0;
  std::uint32_t start = 3;
};

std::optional<Service> find_service(const RegistryTree& tree, std::string_view name);
bool service_running(const nlohmann::json& state, const Service& service);
void set_service_running(nlohmann::json& state, const Service& service, bool running);

}  // namespace kite::standin
