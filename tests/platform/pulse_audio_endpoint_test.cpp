#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "platform/audio_endpoint.hpp"
#include "platform/identity.hpp"
#include "pulse_server.hpp"

namespace {

using platform::EndpointStep;
using tz_test::PulseServer;

TEST(PlatformSystemText, CodeInUpperCaseHexAfterTheDescription) {
    EXPECT_EQ(platform::system_text({"Connection refused", 6}), "Connection refused (0x00000006)");
    EXPECT_EQ(platform::system_text({"", 0x8889000A}), "0x8889000A");
}

// The sound server lists the program's connection under the name the
// program gave itself at start.
TEST(PlatformPulseEndpoint, TheConnectionCarriesTheProgramsName) {
    const PulseServer server;
    platform::set_program_identity({.name = "Zil Deneme", .keep_awake_reason = ""});
    auto output = platform::pulse_audio_endpoints()->open_default_output();
    ASSERT_TRUE(output) << platform::system_text(output.error().error);
    EXPECT_THAT(server.pactl("list clients"),
                testing::HasSubstr("application.name = \"Zil Deneme\""));
}

TEST(PlatformPulseEndpoint, ReadsAndSetsTheDefaultSinksLevelAndMute) {
    const PulseServer server;
    server.set_sink_raw_volume(32768);
    server.set_sink_muted(true);

    auto endpoints = platform::pulse_audio_endpoints();
    {
        auto output = endpoints->open_default_output();
        ASSERT_TRUE(output) << platform::system_text(output.error().error);
        EXPECT_FLOAT_EQ(*(*output)->master_level(), 0.5F);
        EXPECT_TRUE(*(*output)->is_muted());
        ASSERT_TRUE((*output)->set_master_level(0.8F));
        ASSERT_TRUE((*output)->set_muted(false));
    }
    EXPECT_EQ(server.sink_raw_volume(), 52429U);  // 0.8 of 65536
    EXPECT_FALSE(server.sink_muted());

    // A fresh open sees the change: nothing is cached between operations.
    auto again = endpoints->open_default_output();
    ASSERT_TRUE(again);
    EXPECT_NEAR(*(*again)->master_level(), 0.8F, 1e-5);
    EXPECT_FALSE(*(*again)->is_muted());
}

TEST(PlatformPulseEndpoint, WithoutAServerReachingTheServerFails) {
    const tz_test::TempDir folder;
    const tz_test::PulseServerVariable nowhere("unix:" +
                                               (folder.path() / "no-such-socket").string());

    auto output = platform::pulse_audio_endpoints()->open_default_output();
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().step, EndpointStep::reach_sound_server);
    EXPECT_NE(output.error().error.code, 0U);
    EXPECT_FALSE(output.error().error.description.empty());
}

TEST(PlatformPulseEndpoint, AServerWithoutSinksHasNoDefaultOutput) {
    const PulseServer server(PulseServer::Sinks::none);

    auto output = platform::pulse_audio_endpoints()->open_default_output();
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().step, EndpointStep::default_output);
    EXPECT_EQ(platform::system_text(output.error().error), "No such entity (0x00000005)");
}

}  // namespace
