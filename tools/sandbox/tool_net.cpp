// net: "net stop NAME" and "net start NAME" on the sandbox's services, with net's own texts.

#include <span>
#include <string>

#include "platform/sandbox_machine.h"
#include "services.h"
#include "standin.h"

namespace kite::standin {
namespace {

int system_error(int code, std::string_view text) {
  print_error_line("System error " + std::to_string(code) + " has occurred.");
  print_error_line("");
  print_error_line(text);
  print_error_line("");
  return 2;
}

int helpmsg(std::string_view text, int message) {
  print_error_line(text);
  print_error_line("");
  print_error_line("More help is available by typing NET HELPMSG " + std::to_string(message) + ".");
  print_error_line("");
  return 2;
}

int syntax() {
  print_line("The syntax of this command is:");
  print_line();
  print_line("NET");
  print_line("    [ ACCOUNTS | COMPUTER | CONFIG | CONTINUE | FILE | GROUP | HELP |");
  print_line("      HELPMSG | LOCALGROUP | PAUSE | SESSION | SHARE | START |");
  print_line("      STATISTICS | STOP | TIME | USE | USER | VIEW ]");
  print_line();
  return 1;
}

int control(Context& ctx, bool start, const std::string& name) {
  auto tree = sandbox::read_registry(ctx.sandbox);
  if (!tree) {
    print_error_line(tree.error());
    return 2;
  }
  const auto service = find_service(**tree, name);
  if (!service) return helpmsg("The service name is invalid.", 2185);
  if (!ctx.elevated) return system_error(5, "Access is denied.");
  enum class Outcome { done, already, not_started, disabled, not_stoppable } outcome = Outcome::done;
  auto changed = sandbox::change_state(ctx.sandbox, [&](nlohmann::json& state) {
    const bool running = service_running(state, *service);
    if (start && service->start == 4) {
      outcome = Outcome::disabled;
    } else if (start && running) {
      outcome = Outcome::already;
    } else if (!start && !running) {
      outcome = Outcome::not_started;
    } else if (!start && service->type <= 0x2) {
      outcome = Outcome::not_stoppable;  // drivers take no stop control
    } else {
      set_service_running(state, *service, start);
    }
  });
  if (!changed) {
    print_error_line(changed.error());
    return 2;
  }
  const std::string& shown = service->display_name;
  switch (outcome) {
    case Outcome::done:
      print_line("The " + shown + " service is " + (start ? "starting." : "stopping."));
      print_line("The " + shown + " service was " + (start ? "started" : "stopped") + " successfully.");
      print_line();
      return 0;
    case Outcome::already: return helpmsg("The requested service has already been started.", 2182);
    case Outcome::not_started: return helpmsg("The " + shown + " service is not started.", 3521);
    case Outcome::disabled:
      return system_error(1058, "The service cannot be started, either because it is disabled or "
                                "because it has no enabled devices associated with it.");
    case Outcome::not_stoppable: return helpmsg("The requested pause, continue, or stop is not valid for this service.", 2191);
  }
  return 2;
}

}  // namespace

int tool_net(Context& ctx, std::span<const std::string> args) {
  if (args.size() == 2 && (names_equal(args[0], "stop") || names_equal(args[0], "start"))) {
    return control(ctx, names_equal(args[0], "start"), args[1]);
  }
  return syntax();
}

}  // namespace kite::standin
