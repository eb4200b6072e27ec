#include "app/invoke_handler.hpp"

namespace app {

// FIXME: the command table is not written yet; every name is declined.
bool invoke_handler(shell::AppHandle& /*app*/, const shell::Invocation& /*call*/,
                    const shell::Responder& /*responder*/) {
    return false;
}

}  // namespace app
