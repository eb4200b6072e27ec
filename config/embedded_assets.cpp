#include "config/context.hpp"

namespace config {

// FIXME: replaced by the asset set generated from the web build.
shell::AssetSet embedded_assets() { return {}; }

}  // namespace config
