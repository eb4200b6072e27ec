#include "shell/plugins.hpp"

namespace shell {

// FIXME: the autostart plugin is not written yet; the builder skips a null plugin.
std::shared_ptr<Plugin> autostart_plugin() { return nullptr; }

}  // namespace shell
