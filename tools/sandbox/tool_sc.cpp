// sc: queries, stops and starts the sandbox's services (services.h says what a service is there).

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "platform/registry_tree.h"
#include "platform/sandbox_machine.h"
#include "services.h"
#include "standin.h"

namespace kite::standin {
namespace {

// sc prints its failures on standard output and exits with the system error code.
int fail(std::string_view call, int code, std::string_view text) {
  print_line("[SC] " + std::string(call) + " FAILED " + std::to_string(code) + ":");
  print_line();
  print_line(text);
  print_line();
  return code;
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
    const bool running = service_running(state, *service);
    if (start && service->start == 4) {
      code = 1058;
    } else if (start && running) {
      code = 1056;
    } else if (!start && !running) {
      code = 1062;
    } else if (!start && service->type <= 0x2) {
      code = 1052;  // kernel drivers take no stop control
    } else {
      set_service_running(state, *service, start);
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

// Asking needs no rights.
int query(Context& ctx, std::string_view name) {
  auto tree = sandbox::read_registry(ctx.sandbox);
  if (!tree) {
    print_error_line(tree.error());
    return 1;
  }
  const auto service = find_service(**tree, name);
  if (!service) {
    return fail("EnumQueryServicesStatus:OpenService", 1060,
                "The specified service does not exist as an installed service.");
  }
  auto state = sandbox::read_state(ctx.sandbox);
  if (!state) {
    print_error_line(state.error());
    return 1;
  }
  const bool running = service_running(*state, *service);
  print_line();
  print_line("SERVICE_NAME: " + service->name);
  print_line("        TYPE               : " + type_text(service->type));
  if (running) {
    print_line("        STATE              : 4  RUNNING");
    print_line("                                (STOPPABLE, NOT_PAUSABLE, ACCEPTS_SHUTDOWN)");
    print_line("        WIN32_EXIT_CODE    : 0  (0x0)");
  } else {
    print_line("        STATE              : 1  STOPPED");
    print_line("        WIN32_EXIT_CODE    : 1077  (0x435)");
  }
  print_line("        SERVICE_EXIT_CODE  : 0  (0x0)");
  print_line("        CHECKPOINT         : 0x0");
  print_line("        WAIT_HINT          : 0x0");
  return 0;
}

}  // namespace

int tool_sc(Context& ctx, std::span<const std::string> args) {
  if (args.size() == 2 && (names_equal(args[0], "stop") || names_equal(args[0], "start"))) {
    return control(ctx, names_equal(args[0], "start"), args[1]);
  }
  if (args.size() == 2 && names_equal(args[0], "query")) return query(ctx, args[1]);
  return usage();
}

}  // namespace kite::standin
