#include "shell/plugins.hpp"

namespace shell {

// FIXME: the fs plugin is not written yet; the builder skips a null plugin.
std::shared_ptr<Plugin> fs_plugin() { return nullptr; }

}  // namespace shell
