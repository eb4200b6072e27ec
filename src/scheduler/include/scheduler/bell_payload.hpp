#pragma once

#include <cstdint>
#include <string>

#include "shell/result.hpp"

namespace scheduler {

// The payload of the "trigger-bell" event.
struct BellPayload {
    std::string bell_type;
    std::string sound_file;
    std::uint8_t volume = 0;
    std::uint16_t duration = 0;
    bool music_broadcast = false;
};

// The payload as a JSON object with its keys in their fixed order.
shell::Json to_json(const BellPayload& payload);

// The compact JSON text of the payload, e.g.
// {"bell_type":"exit","sound_file":"public/sounds/vibes.mp3","volume":80,"duration":30,"music_broadcast":true}
std::string write_bell_payload(const BellPayload& payload);

}  // namespace scheduler
