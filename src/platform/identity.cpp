/*
 * Keeps one process-wide identity under a mutex; readers get their own copy, which a later set
 * does not change.
 */
#include "platform/identity.hpp"

#include <cerrno>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {
namespace {

std::mutex s_mutex;
std::optional<ProgramIdentity> s_identity;

}  // namespace

void set_program_identity(ProgramIdentity identity) {
    const std::scoped_lock lock(s_mutex);
    s_identity = std::move(identity);
}

ProgramIdentity program_identity() {
    const std::scoped_lock lock(s_mutex);
    if (s_identity) {
        return *s_identity;
    }
    // glibc's name for the process, without its directory part.
    const std::string name = program_invocation_short_name;
    return ProgramIdentity{.name = name, .keep_awake_reason = name};
}

}  // namespace platform
