#pragma once
// Runs a function on a thread of its own with a stack of the given size and waits for it.
// std::thread cannot choose its stack size, and the shell configuration needs a large one.

#include <cstddef>
#include <functional>

namespace kite {

// False when the thread could not be created; the function has then not run.
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace kite
