#include "platform/sandbox_machine.h"
#include "platform/this_machine.h"

namespace kite {

std::expected<std::unique_ptr<Machine>, std::string> open_this_machine() {
  const auto folder = sandbox::default_folder();
  if (auto seeded = sandbox::ensure_seeded(folder); !seeded) return std::unexpected(seeded.error());
  return std::make_unique<SandboxMachine>(folder, sandbox::elevated_from_environment());
}

}  // namespace kite
