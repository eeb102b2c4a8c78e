// wevtutil: "el" lists the sandbox's event logs and "cl NAME" clears one, with wevtutil's texts.

#include <span>
#include <string>

#include "event_logs.h"
#include "platform/registry_tree.h"
#include "standin.h"

namespace kite::standin {

int tool_wevtutil(Context& ctx, std::span<const std::string> args) {
  if (args.size() == 1 && (names_equal(args[0], "el") || names_equal(args[0], "enum-logs"))) {
    for (const auto& name : event_log_names(ctx)) print_line(name);
    return 0;
  }
  if (args.size() == 2 && (names_equal(args[0], "cl") || names_equal(args[0], "clear-log"))) {
    switch (clear_event_log(ctx, args[1])) {
      case ClearOutcome::cleared: return 0;
      case ClearOutcome::access_denied:
        print_error_line("Failed to clear log " + args[1] + ". Access is denied.");
        return 5;
      case ClearOutcome::not_found:
        print_error_line("Failed to clear log " + args[1] + ". The specified channel could not be found.");
        return 15007;
      case ClearOutcome::failed:
        print_error_line("Failed to clear log " + args[1] + ". The device is not ready.");
        return 21;
    }
  }
  const std::string verb = args.empty() ? std::string() : args[0];
  print_error_line("The specified command or option " + verb + " is not valid.");
  return 87;
}

}  // namespace kite::standin
