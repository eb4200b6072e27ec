#include "shell/plugins.hpp"

namespace shell {

// FIXME: the dialog plugin is not written yet; the builder skips a null plugin.
std::shared_ptr<Plugin> dialog_plugin() { return nullptr; }

}  // namespace shell
