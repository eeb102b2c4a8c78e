#include "platform/this_machine.h"
#include "platform/win32_machine.h"

namespace kite {

std::expected<std::unique_ptr<Machine>, std::string> open_this_machine() {
  return std::make_unique<Win32Machine>();
}

}  // namespace kite
