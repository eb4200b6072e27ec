#include "config/context.hpp"

namespace config {

// FIXME: the capability table is not written yet; an empty table refuses
// every plugin command.
shell::CapabilitySet capability_table() { return {}; }

}  // namespace config
