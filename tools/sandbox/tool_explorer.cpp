// explorer.exe: starts the shell when it is not running (machine.json "processes"). Like the
// real one, it hands over to a running shell when there is one, and ends with status 1 either way.

#include <span>
#include <string>

#include "platform/registry_tree.h"
#include "platform/sandbox_machine.h"
#include "processes.h"
#include "standin.h"

namespace kite::standin {

int tool_explorer(Context& ctx, std::span<const std::string>) {
  auto changed = sandbox::change_state(ctx.sandbox, [&](nlohmann::json& state) {
    auto running = processes_in(state);
    for (const auto& p : running) {
      if (names_equal(p.name, "explorer.exe")) return;
    }
    running.push_back(Process{"explorer.exe", next_pid(running), 1, 96u * 1024 * 1024});
    store_processes(state, running);
  });
  if (!changed) print_error_line(changed.error());
  return 1;
}

}  // namespace kite::standin
