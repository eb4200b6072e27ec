#include "shell/plugins.hpp"

namespace shell {

// FIXME: the window plugin is not written yet; the builder skips a null plugin.
std::shared_ptr<Plugin> window_plugin() { return nullptr; }

}  // namespace shell
