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

// The payload as a JSON object with its keys in their fixed order; the
// shell writes it compactly, e.g.
// {"bell_type":"exit","sound_file":"public/sounds/vibes.mp3","volume":80,"duration":30,"music_broadcast":true}
// with a byte that is not UTF-8 (a stored path from another system) as
// U+FFFD, so that such a path never stops a bell.
shell::Json to_json(const BellPayload& payload);

}  // namespace scheduler
