#include "commands/audio_control.hpp"

#include <cmath>
#include <string>

#include "platform/console.hpp"

namespace commands {
namespace {

std::string open_error_prefix(platform::EndpointStep step) {
    switch (step) {
        case platform::EndpointStep::reach_sound_server:
            return "Device enumerator oluşturma hatası: ";
        case platform::EndpointStep::default_output:
            return "Default audio endpoint alma hatası: ";
        case platform::EndpointStep::volume_control:
            return "Volume interface alma hatası: ";
    }
    return "Volume interface alma hatası: ";
}

std::unexpected<std::string> failure(const char* prefix, const platform::SystemError& error) {
    return shell::fail(prefix + platform::system_text(error));
}

}  // namespace

shell::Json to_json(const AudioState& state) {
    shell::Json json = shell::Json::object();
    json["volume"] = state.volume;
    json["muted"] = state.muted;
    return json;
}

shell::Result<std::unique_ptr<platform::EndpointVolume>> open_endpoint_volume(
    platform::AudioEndpoints& endpoints) {
    auto opened = endpoints.open_default_output();
    if (!opened) {
        return shell::fail(open_error_prefix(opened.error().step) +
                           platform::system_text(opened.error().error));
    }
    if (*opened == nullptr) {
        return shell::fail("Volume interface alma hatası: " +
                           platform::system_text(platform::SystemError{}));
    }
    return std::move(*opened);
}

shell::Result<std::uint8_t> read_system_volume(platform::AudioEndpoints& endpoints) {
    const auto control = TRY(open_endpoint_volume(endpoints));
    auto scalar = control->master_level();
    if (!scalar) {
        return failure("Volume okuma hatası: ", scalar.error());
    }
    float percent = std::round(*scalar * 100.0F);
    if (!(percent >= 0.0F)) {
        percent = 0.0F;
    }
    return static_cast<std::uint8_t>(percent > 255.0F ? 255.0F : percent);
}

shell::Result<void> set_system_volume(platform::AudioEndpoints& endpoints, std::uint8_t volume) {
    const auto control = TRY(open_endpoint_volume(endpoints));
    const std::uint8_t capped = volume > 100 ? 100 : volume;
    if (auto set = control->set_master_level(static_cast<float>(capped) / 100.0F); !set) {
        return failure("Volume ayarlama hatası: ", set.error());
    }
    platform::log_line("[AudioControl] Sistem volume: " + std::to_string(volume) + "%");
    return {};
}

shell::Result<bool> read_system_mute(platform::AudioEndpoints& endpoints) {
    const auto control = TRY(open_endpoint_volume(endpoints));
    auto muted = control->is_muted();
    if (!muted) {
        return failure("Mute durumu okuma hatası: ", muted.error());
    }
    return *muted;
}

shell::Result<void> set_system_mute(platform::AudioEndpoints& endpoints, bool muted) {
    const auto control = TRY(open_endpoint_volume(endpoints));
    if (auto set = control->set_muted(muted); !set) {
        return failure("Mute ayarlama hatası: ", set.error());
    }
    platform::log_line(std::string("[AudioControl] Sistem mute: ") + (muted ? "true" : "false"));
    return {};
}

shell::Result<AudioState> get_system_audio_state(platform::AudioEndpoints& endpoints) {
    const std::uint8_t volume = TRY(read_system_volume(endpoints));
    const bool muted = TRY(read_system_mute(endpoints));
    return AudioState{volume, muted};
}

}  // namespace commands
