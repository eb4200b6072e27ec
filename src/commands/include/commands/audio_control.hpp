#pragma once

#include <cstdint>
#include <memory>

#include "platform/audio_endpoint.hpp"
#include "shell/result.hpp"

namespace commands {

// The master output as the page sees it.
struct AudioState {
    std::uint8_t volume = 0;  // percent, 0-100 as read
    bool muted = false;
};

// {"volume":50,"muted":true}
shell::Json to_json(const AudioState& state);

// Each operation opens the default output anew and releases it before it
// returns. Errors are a Turkish prefix followed by the sound system's text.
shell::Result<std::unique_ptr<platform::EndpointVolume>> open_endpoint_volume(
    platform::AudioEndpoints& endpoints);
shell::Result<std::uint8_t> read_system_volume(platform::AudioEndpoints& endpoints);
// Volumes above 100 act as 100; the log line shows the volume as passed in.
shell::Result<void> set_system_volume(platform::AudioEndpoints& endpoints, std::uint8_t volume);
shell::Result<bool> read_system_mute(platform::AudioEndpoints& endpoints);
shell::Result<void> set_system_mute(platform::AudioEndpoints& endpoints, bool muted);

// The volume, then the mute state; the first error is answered.
shell::Result<AudioState> get_system_audio_state(platform::AudioEndpoints& endpoints);

}  // namespace commands
