#pragma once
// The processor's own brand string, through the identification instruction.

#include <optional>
#include <string>

namespace kite {

// Extended leaves 0x80000002 to 0x80000004, up to the first NUL and untrimmed; absent on
// processors without the instruction or without those leaves.
std::optional<std::string> cpuid_brand();

}  // namespace kite
