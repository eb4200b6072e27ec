#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace platform {

// A failure as the sound system reports it: its own description and code.
struct SystemError {
    std::string description;  // may be empty when the system has none
    std::uint32_t code = 0;
};

// "DESCRIPTION (0x0000000C)", or the code alone when there is no description.
std::string system_text(const SystemError& error);

// The step of opening the default output that failed.
enum class EndpointStep {
    reach_sound_server,  // the sound system cannot be reached at all
    default_output,      // there is no default output device
    volume_control,      // the device's volume control cannot be opened
};

struct EndpointError {
    EndpointStep step = EndpointStep::reach_sound_server;
    SystemError error;
};

template <class T>
using AudioResult = std::expected<T, SystemError>;

// The master volume control of one output device, opened for a single
// operation. Destroying it releases everything it holds.
class EndpointVolume {
public:
    virtual ~EndpointVolume() = default;

    // The master level as a scalar, 0.0 for silence and 1.0 for full volume.
    virtual AudioResult<float> master_level() = 0;
    virtual AudioResult<void> set_master_level(float scalar) = 0;
    virtual AudioResult<bool> is_muted() = 0;
    virtual AudioResult<void> set_muted(bool muted) = 0;
};

// The sound system's output devices.
class AudioEndpoints {
public:
    virtual ~AudioEndpoints() = default;

    // Opens the volume control of the current default output. Nothing is
    // cached: every call looks the default device up again.
    virtual std::expected<std::unique_ptr<EndpointVolume>, EndpointError> open_default_output() = 0;
};

// The PulseAudio backend (also served by PipeWire's PulseAudio server). It
// connects to the server named by $PULSE_SERVER or the user's default and
// never starts a server of its own.
std::unique_ptr<AudioEndpoints> pulse_audio_endpoints();

// The endpoints the program uses: the PulseAudio backend, made once.
AudioEndpoints& system_audio_endpoints();

}  // namespace platform
