#pragma once
#include <expected>
#include <memory>
#include <string>

#include "platform/machine.h"

namespace kite {

// The machine of this build: the real one on Windows, the sandbox on Linux (seeded on first use).
std::expected<std::unique_ptr<Machine>, std::string> open_this_machine();

}  // namespace kite
