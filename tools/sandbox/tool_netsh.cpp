// netsh: the network resets, with netsh's texts. A reset is kept in machine.json under
// "pending_restart" until the machine would restart. Commands are rows of a table, matched
// word by word without regard to case.

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_tree.h"
#include "platform/sandbox_machine.h"
#include "standin.h"

namespace kite::standin {
namespace {

using Handler = int (*)(Context&, std::span<const std::string> rest);

struct NetshCommand {
  std::initializer_list<std::string_view> words;
  Handler run;
};

int needs_elevation() {
  print_line("The requested operation requires elevation (Run as administrator).");
  print_line();
  return 1;
}

bool note_pending(Context& ctx, std::string_view what) {
  auto changed = sandbox::change_state(ctx.sandbox, [&](nlohmann::json& state) {
    if (!state.contains("pending_restart") || !state["pending_restart"].is_array()) {
      state["pending_restart"] = nlohmann::json::array();
    }
    auto& pending = state["pending_restart"];
    if (std::find(pending.begin(), pending.end(), nlohmann::json(what)) == pending.end()) {
      pending.push_back(what);
    }
  });
  if (!changed) print_error_line(changed.error());
  return changed.has_value();
}

int winsock_reset(Context& ctx, std::span<const std::string> rest) {
  if (!rest.empty()) return -1;
  if (!ctx.elevated) return needs_elevation();
  if (!note_pending(ctx, "winsock reset")) return 1;
  print_line();
  print_line("Sucessfully reset the Winsock Catalog.");  // sic: netsh's own spelling
  print_line("You must restart the computer in order to complete the reset.");
  print_line();
  return 0;
}

int ip_reset(Context& ctx, std::span<const std::string> rest) {
  if (!rest.empty()) return -1;
  static constexpr std::string_view parts[] = {
      "Compartment Forwarding", "Compartment", "Control Protocol", "Echo Sequence Request",
      "Global", "Interface", "Anycast Address", "Multicast Address", "Unicast Address",
      "Neighbor", "Path", "Potential", "Prefix Policy", "Proxy Neighbor", "Route",
      "Site Prefix", "Subinterface", "Wakeup Pattern", "Resolve Neighbor", ""};
  if (!ctx.elevated) {
    for (const auto part : parts) {
      print_line("Resetting " + std::string(part) + ", failed.");
      print_line("Access is denied.");
      print_line();
    }
    return 1;
  }
  if (!note_pending(ctx, "int ip reset")) return 1;
  for (const auto part : parts) print_line("Resetting " + std::string(part) + ", OK!");
  print_line("Restart the computer to complete this action.");
  print_line();
  return 0;
}

const NetshCommand commands[] = {
    {{"winsock", "reset"}, &winsock_reset},
    {{"int", "ip", "reset"}, &ip_reset},
    {{"interface", "ip", "reset"}, &ip_reset},
    {{"interface", "ipv4", "reset"}, &ip_reset},
};

int not_found(std::span<const std::string> args) {
  std::string joined;
  for (const auto& a : args) joined += (joined.empty() ? "" : " ") + a;
  print_line("The following command was not found: " + joined + ".");
  return 1;
}

}  // namespace

int tool_netsh(Context& ctx, std::span<const std::string> args) {
  for (const auto& command : commands) {
    if (args.size() < command.words.size()) continue;
    const bool same = std::equal(command.words.begin(), command.words.end(), args.begin(),
                                 [](std::string_view w, const std::string& a) { return names_equal(w, a); });
    if (!same) continue;
    const int code = command.run(ctx, args.subspan(command.words.size()));
    if (code >= 0) return code;
  }
  return not_found(args);
}

}  // namespace kite::standin
