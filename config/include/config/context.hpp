#pragma once

#include "shell/context.hpp"

namespace config {

// The asset set compiled into the executable from the web build.
shell::AssetSet embedded_assets();

// The resolved capability tables.
shell::CapabilitySet capability_table();

// The application context record: identity, window, policy, local-file
// scope, icons, the embedded assets and the capability tables.
shell::Context build_context(shell::AssetSet assets);

}  // namespace config
