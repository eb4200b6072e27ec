#include "shell/plugins.hpp"

namespace shell {

// FIXME: the path plugin is not written yet; the builder skips a null plugin.
std::shared_ptr<Plugin> path_plugin() { return nullptr; }

}  // namespace shell
