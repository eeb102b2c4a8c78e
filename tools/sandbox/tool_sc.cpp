// sc: stops and starts the sandbox's services. A service is a key under
// HKLM\SYSTEM\CurrentControlSet\Services with a Type value, as the service manager sees it;
// whether it runs is kept in machine.json under "services" (name: "running" or "stopped").
// A service not listed there (a user's own registry export) is taken to run exactly when it
// starts automatically or earlier.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "platform/registry_tree.h"
#include "platform/sandbox_machine.h"
#include "standin.h"

namespace kite::standin {
namespace {

constexpr std::string_view services_key = "SYSTEM\\CurrentControlSet\\Services";

struct Service {
  std::string name;  // the key's own spelling
  std::uint32_t type = 0;
  std::uint32_t start = 3;
};

// sc prints its failures on standard output and exits with the system error code.
int fail(std::string_view call, int code, std::string_view text) {
  print_line("[SC] " + std::string(call) + " FAILED " + std::to_string(code) + ":");
  print_line();
  print_line(text);
  print_line();
  return code;
}

std::optional<Service> find_service(const RegistryTree& tree, std::string_view name) {
  if (name.empty() || name.find('\\') != std::string_view::npos) return std::nullopt;
  const RegKeyNode* key = tree.find(Hive::local_machine, std::string(services_key) + "\\" + std::string(name));
  if (!key) return std::nullopt;
  const RegValue* type = RegistryTree::value(*key, "Type");
  if (!type || !as_u32(*type)) return std::nullopt;
  Service service{key->name, *as_u32(*type), 3};
  if (const RegValue* start = RegistryTree::value(*key, "Start"); start && as_u32(*start)) {
    service.start = *as_u32(*start);
  }
  return service;
}

bool is_running(const nlohmann::json& state, const Service& service) {
  if (state.contains("services") && state["services"].is_object()) {
    for (const auto& [name, value] : state["services"].items()) {
      if (names_equal(name, service.name) && value.is_string()) return value.get<std::string>() == "running";
    }
  }
  return service.start <= 2;
}

void set_running(nlohmann::json& state, const Service& service, bool running) {
  if (!state.contains("services") || !state["services"].is_object()) state["services"] = nlohmann::json::object();
  auto& services = state["services"];
  for (auto it = services.begin(); it != services.end();) {
    if (names_equal(it.key(), service.name)) it = services.erase(it); else ++it;
  }
  services[service.name] = running ? "running" : "stopped";
}

std::string type_text(std::uint32_t type) {
  switch (type) {
    case 0x1: return "1  KERNEL_DRIVER";
    case 0x2: return "2  FILE_SYSTEM_DRIVER";
    case 0x10: return "10  WIN32_OWN_PROCESS";
    case 0x20: return "20  WIN32_SHARE_PROCESS";
    case 0x110: return "110  WIN32_OWN_PROCESS  (interactive)";
    default: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%x", type);
      return buf;
    }
  }
}

void print_status(const Service& service, bool starting) {
  print_line();
  print_line("SERVICE_NAME: " + service.name);
  print_line("        TYPE               : " + type_text(service.type));
  if (starting) {
    print_line("        STATE              : 2  START_PENDING");
    print_line("                                (NOT_STOPPABLE, NOT_PAUSABLE, IGNORES_SHUTDOWN)");
  } else {
    print_line("        STATE              : 3  STOP_PENDING");
    print_line("                                (STOPPABLE, NOT_PAUSABLE, ACCEPTS_SHUTDOWN)");
  }
  print_line("        WIN32_EXIT_CODE    : 0  (0x0)");
  print_line("        SERVICE_EXIT_CODE  : 0  (0x0)");
  print_line("        CHECKPOINT         : 0x0");
  print_line(starting ? "        WAIT_HINT          : 0x7d0" : "        WAIT_HINT          : 0x0");
  if (starting) {
    print_line("        PID                : 4312");
    print_line("        FLAGS              :");
  }
}

int usage() {
  print_line("ERROR:  Unrecognized command");
  print_line();
  print_line("DESCRIPTION:");
  print_line("        SC is a command line program used for communicating with the");
  print_line("        Service Control Manager and services.");
  print_line("USAGE:");
  print_line("        sc <server> [command] [service name] <option1> <option2>...");
  return 1;
}

int control(Context& ctx, bool start, std::string_view name) {
  auto tree = sandbox::read_registry(ctx.sandbox);
  if (!tree) {
    print_error_line(tree.error());
    return 1;
  }
  const auto service = find_service(**tree, name);
  const std::string_view call = start ? "StartService" : "ControlService";
  if (!service) {
    return fail("OpenService", 1060, "The specified service does not exist as an installed service.");
  }
  if (!ctx.elevated) return fail("OpenService", 5, "Access is denied.");

  int code = 0;
  auto changed = sandbox::change_state(ctx.sandbox, [&](nlohmann::json& state) {
    const bool running = is_running(state, *service);
    if (start && service->start == 4) {
      code = 1058;
    } else if (start && running) {
      code = 1056;
    } else if (!start && !running) {
      code = 1062;
    } else if (!start && service->type <= 0x2) {
      code = 1052;  // kernel drivers take no stop control
    } else {
      set_running(state, *service, start);
    }
  });
  if (!changed) {
    print_error_line(changed.error());
    return 1;
  }
  switch (code) {
    case 0: print_status(*service, start); return 0;
    case 1052: return fail(call, code, "The requested control is not valid for this service.");
    case 1056: return fail(call, code, "An instance of the service is already running.");
    case 1058: return fail(call, code, "The service cannot be started, either because it is disabled or because it has no enabled devices associated with it.");
    default: return fail(call, code, "The service has not been started.");
  }
}

}  // namespace

int tool_sc(Context& ctx, std::span<const std::string> args) {
  if (args.size() == 2 && (names_equal(args[0], "stop") || names_equal(args[0], "start"))) {
    return control(ctx, names_equal(args[0], "start"), args[1]);
  }
  return usage();
}

}  // namespace kite::standin
