#include "shell/plugins.hpp"

namespace shell {

// FIXME: the opener plugin is not written yet; the builder skips a null plugin.
std::shared_ptr<Plugin> opener_plugin() { return nullptr; }

}  // namespace shell
