#include "shell/plugins.hpp"

namespace shell {

// FIXME: the http plugin is not written yet; the builder skips a null plugin.
std::shared_ptr<Plugin> http_plugin() { return nullptr; }

}  // namespace shell
