#pragma once

#include <expected>
#include <functional>

#include "shell/context.hpp"

namespace app {

// Exit code of a process whose compiled-in context failed to build.
inline constexpr int context_failure_exit_code = 101;

// Builds the context on a thread of its own with an 8 MiB stack and joins it
// at once. A builder that fails writes one line to standard error and answers
// the exit code 101; a thread that cannot start is a fatal error.
std::expected<shell::Context, int> build_context_on_thread(std::function<shell::Context()> build);

}  // namespace app
