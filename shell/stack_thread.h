#pragma once

#include <cstddef>
#include <functional>

namespace vt::shell {

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it to end; false
// when the thread cannot be created.
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace vt::shell
