#include "shell/plugins.hpp"

namespace shell {

// FIXME: the app plugin is not written yet; the builder skips a null plugin.
std::shared_ptr<Plugin> app_plugin() { return nullptr; }

}  // namespace shell
