#include "shell/plugins.hpp"

namespace shell {

// FIXME: the sql plugin is not written yet; the builder skips a null plugin.
std::shared_ptr<Plugin> sql_plugin() { return nullptr; }

}  // namespace shell
