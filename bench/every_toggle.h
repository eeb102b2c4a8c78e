#pragma once
// Every toggle the mechanism table serves, switched on: the state the benchmarks of a machine
// with everything applied start from.
#include <cstddef>

#include "platform/machine.h"

namespace kite::bench {

// Applies every toggle (of each pair that excludes itself, one); prints the ones that fail.
// Answers how many were applied.
std::size_t apply_every_toggle(Machine& machine);

}  // namespace kite::bench
