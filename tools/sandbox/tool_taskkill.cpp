// taskkill: ends processes of the sandbox (machine.json "processes") by image name (/IM) or
// identifier (/PID). Without administrator rights only the user's own session is reachable.

#include <span>
#include <string>
#include <vector>

#include "platform/registry_tree.h"
#include "platform/sandbox_machine.h"
#include "processes.h"
#include "standin.h"

namespace kite::standin {
namespace {

int usage_error(std::string_view text) {
  print_error_line(text);
  print_error_line("Type \"TASKKILL /?\" for usage.");
  return 1;
}

}  // namespace

int tool_taskkill(Context& ctx, std::span<const std::string> args) {
  std::vector<std::string> images;
  std::vector<std::string> pids;
  bool force = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (names_equal(args[i], "/F")) {
      force = true;
    } else if (names_equal(args[i], "/T")) {
      // the sandbox's processes have no children
    } else if (names_equal(args[i], "/IM") || names_equal(args[i], "/PID")) {
      if (i + 1 >= args.size()) {
        return usage_error("ERROR: Invalid syntax. Value expected for '" + args[i] + "'.");
      }
      (names_equal(args[i], "/IM") ? images : pids).push_back(args[i + 1]);
      ++i;
    } else {
      return usage_error("ERROR: Invalid argument/option - '" + args[i] + "'.");
    }
  }
  if (images.empty() && pids.empty()) {
    return usage_error("ERROR: Invalid syntax. Neither /FI nor /PID nor /IM were specified.");
  }

  std::vector<std::string> out;
  std::vector<std::string> err;
  int code = 0;
  auto changed = sandbox::change_state(ctx.sandbox, [&](nlohmann::json& state) {
    auto running = processes_in(state);
    std::vector<bool> ended(running.size(), false);
    auto end = [&](std::size_t i) {
      const Process& p = running[i];
      if (!may_open(p, ctx.elevated)) {
        err.push_back("ERROR: The process with PID " + std::to_string(p.pid) +
                      " could not be terminated.");
        err.push_back("Reason: Access is denied.");
        code = 1;
        return;
      }
      ended[i] = true;
      out.push_back(force ? "SUCCESS: The process \"" + p.name + "\" with PID " +
                                std::to_string(p.pid) + " has been terminated."
                          : "SUCCESS: Sent termination signal to the process \"" + p.name +
                                "\" with PID " + std::to_string(p.pid) + ".");
    };
    for (const auto& image : images) {
      bool found = false;
      for (std::size_t i = 0; i < running.size(); ++i) {
        if (!ended[i] && image_matches(image, running[i].name)) {
          found = true;
          end(i);
        }
      }
      if (!found) {
        err.push_back("ERROR: The process \"" + image + "\" not found.");
        code = 128;
      }
    }
    for (const auto& pid : pids) {
      bool found = false;
      for (std::size_t i = 0; i < running.size(); ++i) {
        if (!ended[i] && std::to_string(running[i].pid) == pid) {
          found = true;
          end(i);
        }
      }
      if (!found) {
        err.push_back("ERROR: The process \"" + pid + "\" not found.");
        code = 128;
      }
    }
    std::vector<Process> left;
    for (std::size_t i = 0; i < running.size(); ++i) {
      if (!ended[i]) left.push_back(running[i]);
    }
    store_processes(state, left);
  });
  if (!changed) {
    print_error_line("ERROR: " + changed.error());
    return 1;
  }
  for (const auto& line : out) print_line(line);
  for (const auto& line : err) print_error_line(line);
  return code;
}

}  // namespace kite::standin
