#include "app/setup.hpp"

namespace app {

// FIXME: the start-up steps are not written yet.
shell::Result<void> setup_app(shell::AppHandle& /*app*/) { return {}; }

}  // namespace app
