#include "commands/audio_control.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "fake_app.hpp"
#include "pulse_server.hpp"
#include "shell/command.hpp"

namespace {

using platform::AudioEndpoints;
using tz_test::PulseServer;

// Every operation, each answering only its error text (or "" on success).
struct Operation {
    const char* name;
    std::function<std::string(AudioEndpoints&)> run;
};

template <class T>
std::string error_of(const shell::Result<T>& result) {
    return result ? std::string() : result.error();
}

const auto k_operations = std::to_array<Operation>({
    {"read_system_volume",
     [](AudioEndpoints& e) { return error_of(commands::read_system_volume(e)); }},
    {"set_system_volume",
     [](AudioEndpoints& e) { return error_of(commands::set_system_volume(e, 80)); }},
    {"read_system_mute", [](AudioEndpoints& e) { return error_of(commands::read_system_mute(e)); }},
    {"set_system_mute",
     [](AudioEndpoints& e) { return error_of(commands::set_system_mute(e, true)); }},
    {"get_system_audio_state",
     [](AudioEndpoints& e) { return error_of(commands::get_system_audio_state(e)); }},
});

TEST(CommandsAudioControl, ReadsTheDefaultOutputsStateAsPercentAndFlag) {
    const PulseServer server;
    auto endpoints = platform::pulse_audio_endpoints();
    struct Case {
        std::uint32_t raw;
        std::uint8_t percent;
    };
    for (auto [raw, percent] : {Case{32768, 50}, Case{65536, 100}, Case{0, 0}, Case{52429, 80}}) {
        server.set_sink_raw_volume(raw);
        EXPECT_EQ(commands::read_system_volume(*endpoints).value_or(255), percent) << raw;
    }

    server.set_sink_raw_volume(32768);
    server.set_sink_muted(true);
    auto state = commands::get_system_audio_state(*endpoints);
    ASSERT_TRUE(state) << state.error();
    // The state as the page's channel carries the command's answer.
    EXPECT_EQ(shell::encode_answer(commands::to_json(*state)),
              R"({"ok":true,"value":{"volume":50,"muted":true}})");
}

TEST(CommandsAudioControl, SetsTheVolumeCappedAtFullAndLogsItAsPassedIn) {
    const PulseServer server;
    auto endpoints = platform::pulse_audio_endpoints();
    struct Case {
        std::uint8_t volume;
        std::uint32_t raw;
        const char* line;
    };
    for (auto [volume, raw, line] : {Case{80, 52429, "[AudioControl] Sistem volume: 80%\n"},
                                     Case{255, 65536, "[AudioControl] Sistem volume: 255%\n"},
                                     Case{101, 65536, "[AudioControl] Sistem volume: 101%\n"},
                                     Case{0, 0, "[AudioControl] Sistem volume: 0%\n"}}) {
        testing::internal::CaptureStdout();
        auto set = commands::set_system_volume(*endpoints, volume);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
        ASSERT_TRUE(set) << set.error();
        EXPECT_EQ(server.sink_raw_volume(), raw) << int(volume);
    }
}

TEST(CommandsAudioControl, MutingTwiceSucceedsTwice) {
    const PulseServer server;
    auto endpoints = platform::pulse_audio_endpoints();

    testing::internal::CaptureStdout();
    EXPECT_TRUE(commands::set_system_mute(*endpoints, true));
    EXPECT_TRUE(commands::set_system_mute(*endpoints, true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[AudioControl] Sistem mute: true\n[AudioControl] Sistem mute: true\n");
    EXPECT_TRUE(server.sink_muted());
    EXPECT_TRUE(commands::read_system_mute(*endpoints).value_or(false));

    testing::internal::CaptureStdout();
    EXPECT_TRUE(commands::set_system_mute(*endpoints, false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[AudioControl] Sistem mute: false\n");
    EXPECT_FALSE(server.sink_muted());
}

TEST(CommandsAudioControl, WithoutASoundServerEveryOperationFailsToReachIt) {
    const tz_test::TempDir folder;
    const tz_test::PulseServerVariable nowhere("unix:" + (folder.path() / "native").string());
    auto endpoints = platform::pulse_audio_endpoints();
    for (const auto& operation : k_operations) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(operation.run(*endpoints),
                  "Device enumerator oluşturma hatası: Connection refused (0x00000006)")
            << operation.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << operation.name;
    }
}

TEST(CommandsAudioControl, WithoutAnOutputDeviceEveryOperationFailsToFindIt) {
    const PulseServer server(PulseServer::Sinks::none);
    auto endpoints = platform::pulse_audio_endpoints();
    for (const auto& operation : k_operations) {
        EXPECT_EQ(operation.run(*endpoints),
                  "Default audio endpoint alma hatası: No such entity (0x00000005)")
            << operation.name;
    }
}

// Stands in for the sound system where a real server cannot be made to fail
// in the chosen way: a failing step, or a level of the caller's choice.
class ScriptedEndpoints final : public AudioEndpoints {
public:
    std::optional<platform::EndpointError> open_error;
    std::optional<platform::SystemError> call_error;
    float level = 0.5F;

    std::expected<std::unique_ptr<platform::EndpointVolume>, platform::EndpointError>
    open_default_output() override {
        if (open_error) {
            return std::unexpected(*open_error);
        }
        return std::make_unique<Volume>(*this);
    }

private:
    class Volume final : public platform::EndpointVolume {
    public:
        explicit Volume(ScriptedEndpoints& owner) : m_owner(owner) {}
        platform::AudioResult<float> master_level() override {
            if (m_owner.call_error) {
                return std::unexpected(*m_owner.call_error);
            }
            return m_owner.level;
        }
        platform::AudioResult<void> set_master_level(float /*scalar*/) override { return result(); }
        platform::AudioResult<bool> is_muted() override {
            if (m_owner.call_error) {
                return std::unexpected(*m_owner.call_error);
            }
            return false;
        }
        platform::AudioResult<void> set_muted(bool /*muted*/) override { return result(); }

    private:
        [[nodiscard]] platform::AudioResult<void> result() const {
            if (m_owner.call_error) {
                return std::unexpected(*m_owner.call_error);
            }
            return {};
        }
        ScriptedEndpoints& m_owner;
    };
};

TEST(CommandsAudioControl, EachFailingStepHasItsOwnPrefix) {
    ScriptedEndpoints endpoints;
    endpoints.open_error =
        platform::EndpointError{platform::EndpointStep::volume_control, {"No such entity", 5}};
    for (const auto& operation : k_operations) {
        EXPECT_EQ(operation.run(endpoints),
                  "Volume interface alma hatası: No such entity (0x00000005)");
    }

    endpoints.open_error.reset();
    endpoints.call_error = platform::SystemError{"Access denied", 1};
    struct Case {
        int operation;
        const char* error;
    };
    for (auto [index, error] : {Case{0, "Volume okuma hatası: Access denied (0x00000001)"},
                                Case{1, "Volume ayarlama hatası: Access denied (0x00000001)"},
                                Case{2, "Mute durumu okuma hatası: Access denied (0x00000001)"},
                                Case{3, "Mute ayarlama hatası: Access denied (0x00000001)"},
                                Case{4, "Volume okuma hatası: Access denied (0x00000001)"}}) {
        EXPECT_EQ(k_operations[index].run(endpoints), error);
    }
}

TEST(CommandsAudioControl, RoundsTheLevelToTheNearestPercent) {
    ScriptedEndpoints endpoints;
    struct Case {
        float level;
        std::uint8_t percent;
    };
    for (auto [level, percent] : {Case{0.505F, 51}, Case{0.004F, 0}, Case{0.996F, 100},
                                  Case{1.5F, 150}, Case{3.0F, 255}, Case{-0.2F, 0}}) {
        endpoints.level = level;
        EXPECT_EQ(commands::read_system_volume(endpoints).value_or(42), percent) << level;
    }
}

}  // namespace
