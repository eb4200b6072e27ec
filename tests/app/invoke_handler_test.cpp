#include "app/invoke_handler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "commands/app_state.hpp"
#include "fake_app.hpp"
#include "pulse_server.hpp"
#include "schedule_db.hpp"
#include "scheduler/schedule.hpp"

namespace {

using shell::Json;
using testing::HasSubstr;

// Audio endpoints that count how often a body reached the sound system.
class CountingEndpoints final : public platform::AudioEndpoints {
public:
    int opens = 0;
    std::optional<float> last_level;
    std::optional<bool> last_mute;

    std::expected<std::unique_ptr<platform::EndpointVolume>, platform::EndpointError>
    open_default_output() override {
        ++opens;
        return std::make_unique<Volume>(*this);
    }

private:
    class Volume final : public platform::EndpointVolume {
    public:
        explicit Volume(CountingEndpoints& owner) : m_owner(owner) {}
        platform::AudioResult<float> master_level() override { return 0.5F; }
        platform::AudioResult<void> set_master_level(float scalar) override {
            m_owner.last_level = scalar;
            return {};
        }
        platform::AudioResult<bool> is_muted() override { return true; }
        platform::AudioResult<void> set_muted(bool muted) override {
            m_owner.last_mute = muted;
            return {};
        }

    private:
        CountingEndpoints& m_owner;
    };
};

shell::Invocation call(std::string name, Json args = Json::object()) {
    return shell::Invocation{std::move(name), std::move(args), {}};
}

// The table's answer to a call: the body of a command that may wait runs
// here, as its lane's thread runs it, and the lane is kept.
class Dispatch : public testing::Test {
protected:
    std::optional<shell::Result<Json>> dispatch(const shell::Invocation& invocation) {
        testing::internal::CaptureStdout();
        auto outcome = app::dispatch(m_app, invocation, m_audio);
        std::optional<shell::Result<Json>> answer;
        m_lane.reset();
        if (outcome) {
            if (auto* deferred = std::get_if<app::Deferred>(&*outcome)) {
                m_lane = deferred->lane;
                answer = deferred->body();
            } else {
                answer = std::get<shell::Result<Json>>(std::move(*outcome));
            }
        }
        m_stdout = testing::internal::GetCapturedStdout();
        return answer;
    }

    tz_test::FakeApp m_app;
    CountingEndpoints m_audio;
    std::string m_stdout;
    // The lane of the last call's body, none when it was answered at once.
    std::optional<app::Lane> m_lane;
};

class DispatchUnknownName : public Dispatch, public testing::WithParamInterface<const char*> {};

TEST_P(DispatchUnknownName, IsNotHandledAndRunsNothing) {
    ASSERT_TRUE(m_app.state().manage<commands::AppState>("AppState"));
    EXPECT_FALSE(dispatch(call(GetParam(), {{"muted", true}, {"volume", 80}})).has_value());
    EXPECT_EQ(m_audio.opens, 0);
    EXPECT_FALSE(m_app.exit_code());
    // The first-launch answer is still unspent.
    EXPECT_EQ(dispatch(call("is_first_launch"))->value(), Json(true));
}

INSTANTIATE_TEST_SUITE_P(, DispatchUnknownName,
                         testing::Values("Is_first_launch", "is_first_launch ", "IS_FIRST_LAUNCH",
                                         " is_first_launch", "is_first_launcH", "set_system_Mute",
                                         "exit_app\n", "", "greet2", "plugin:app|version",
                                         "get_system_audio_stat"));

struct RefusedCase {
    const char* name;
    const char* command;
    Json args;
    const char* error;
};

class DispatchRefusedArguments : public Dispatch,
                                 public testing::WithParamInterface<RefusedCase> {};

TEST_P(DispatchRefusedArguments, AnswersTheArgumentErrorWithoutRunningTheBody) {
    auto answer = dispatch(call(GetParam().command, GetParam().args));
    ASSERT_TRUE(answer);
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error(), GetParam().error);
    EXPECT_EQ(m_audio.opens, 0);
    EXPECT_EQ(m_stdout, "");
    EXPECT_FALSE(m_lane) << "arguments are read on the main loop and refused at once";
}

INSTANTIATE_TEST_SUITE_P(
    , DispatchRefusedArguments,
    testing::Values(RefusedCase{"MutedOne",
                                "set_system_mute",
                                {{"muted", 1}},
                                "invalid args `muted` for command `set_system_mute`: invalid type: "
                                "integer `1`, expected a boolean"},
                    RefusedCase{"MutedText",
                                "set_system_mute",
                                {{"muted", "true"}},
                                "invalid args `muted` for command `set_system_mute`: invalid type: "
                                "string \"true\", expected a boolean"},
                    RefusedCase{"MutedNull",
                                "set_system_mute",
                                {{"muted", nullptr}},
                                "invalid args `muted` for command `set_system_mute`: invalid type: "
                                "null, expected a boolean"},
                    RefusedCase{"MutedMissing", "set_system_mute", Json::object(),
                                "command set_system_mute missing required key muted"},
                    RefusedCase{"Volume300",
                                "set_system_volume",
                                {{"volume", 300}},
                                "invalid args `volume` for command `set_system_volume`: invalid "
                                "value: integer `300`, expected u8"},
                    RefusedCase{"VolumeMinusOne",
                                "set_system_volume",
                                {{"volume", -1}},
                                "invalid args `volume` for command `set_system_volume`: invalid "
                                "value: integer `-1`, expected u8"},
                    RefusedCase{"VolumeFraction",
                                "set_system_volume",
                                {{"volume", 80.5}},
                                "invalid args `volume` for command `set_system_volume`: invalid "
                                "type: floating point `80.5`, expected u8"},
                    RefusedCase{"VolumeText",
                                "set_system_volume",
                                {{"volume", "80"}},
                                "invalid args `volume` for command `set_system_volume`: invalid "
                                "type: string \"80\", expected u8"},
                    RefusedCase{"VolumeMissing",
                                "set_system_volume",
                                {{"Volume", 80}},
                                "command set_system_volume missing required key volume"},
                    RefusedCase{"SourcePathMissing",
                                "save_bell_file",
                                {{"filename", "x.mp3"}},
                                "command save_bell_file missing required key sourcePath"},
                    RefusedCase{"SourcePathMissingWhateverTheName",
                                "save_bell_file",
                                {{"filename", 7}},
                                "command save_bell_file missing required key sourcePath"},
                    RefusedCase{"SourcePathNumber",
                                "save_bell_file",
                                {{"sourcePath", 5}, {"filename", "x.mp3"}},
                                "invalid args `sourcePath` for command `save_bell_file`: invalid "
                                "type: integer `5`, expected a string"},
                    RefusedCase{"FilenameMissing",
                                "save_bell_file",
                                {{"sourcePath", "/tmp/a.mp3"}},
                                "command save_bell_file missing required key filename"},
                    RefusedCase{"NameMissing", "greet", Json::array(),
                                "command greet missing required key name"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dispatch, AcceptsEveryVolumeUpTo255AndCapsItAtFull) {
    struct Case {
        int volume;
        float level;
    };
    for (auto [volume, level] :
         {Case{0, 0.0F}, Case{80, 0.8F}, Case{100, 1.0F}, Case{101, 1.0F}, Case{255, 1.0F}}) {
        auto answer = dispatch(call("set_system_volume", {{"volume", volume}}));
        ASSERT_TRUE(answer && *answer) << volume;
        EXPECT_EQ(**answer, Json(nullptr));
        EXPECT_FLOAT_EQ(m_audio.last_level.value_or(-1), level);
        EXPECT_EQ(m_stdout, "[AudioControl] Sistem volume: " + std::to_string(volume) + "%\n");
    }
    // The page's arguments arrive as JSON text.
    for (const char* text : {R"({"volume":0})", R"({"volume":255})"}) {
        EXPECT_TRUE(dispatch(call("set_system_volume", Json::parse(text)))->has_value()) << text;
    }
    for (const char* text : {R"({"volume":256})", R"({"volume":-1})", R"({"volume":8e1})"}) {
        EXPECT_FALSE(dispatch(call("set_system_volume", Json::parse(text)))->has_value()) << text;
    }
}

TEST_F(Dispatch, AnswersTheBodiesValuesAsJson) {
    EXPECT_EQ(dispatch(call("greet", {{"name", "Ayşe"}}))->value(),
              Json("Hello, Ayşe! You've been greeted from C++!"));

    EXPECT_EQ(dispatch(call("set_system_mute", {{"muted", false}}))->value(), Json(nullptr));
    EXPECT_EQ(m_audio.last_mute, false);

    EXPECT_EQ(dispatch(call("get_system_audio_state"))->value().dump(),
              R"({"volume":50,"muted":true})");
}

TEST_F(Dispatch, IsFirstLaunchAnswersTrueOnceInAProcess) {
    ASSERT_TRUE(m_app.state().manage<commands::AppState>("AppState"));
    EXPECT_EQ(dispatch(call("is_first_launch"))->value(), Json(true));
    EXPECT_EQ(dispatch(call("is_first_launch"))->value(), Json(false));
    EXPECT_EQ(dispatch(call("is_first_launch"))->value(), Json(false));
}

TEST_F(Dispatch, AStateThatIsNotManagedIsAnError) {
    for (const char* command : {"is_first_launch", "refresh_schedule"}) {
        auto answer = dispatch(call(command));
        ASSERT_TRUE(answer);
        ASSERT_FALSE(*answer);
        EXPECT_THAT(answer->error(), HasSubstr(std::string("command `") + command + "`"));
    }
}

TEST_F(Dispatch, RefreshScheduleAnswersTheReloadsTextOrError) {
    const tz_test::TempDir folder;
    const tz_test::ScheduleDb db(folder.path() / "vadariruzu.vu");
    db.add_bell("entry", "public/sounds/entry.mp3");
    db.add_period(0, 1, "08:30", "09:10", nullptr);
    auto scheduler = scheduler::create_scheduler(db.file().string());
    ASSERT_TRUE(m_app.state().manage<scheduler::Scheduler>("Scheduler", scheduler));

    EXPECT_EQ(dispatch(call("refresh_schedule"))->value(), Json("1 zil zamanı yüklendi."));

    db.exec("PRAGMA foreign_keys = OFF; DROP TABLE bell_types;");
    auto failed = dispatch(call("refresh_schedule"));
    ASSERT_FALSE(*failed);
    EXPECT_EQ(failed->error(), "SQL hazırlama hatası: no such table: bell_types");
    EXPECT_EQ(scheduler.schedule->lock()->entries().size(), 1U);
}

TEST_F(Dispatch, SaveBellFileAnswersTheStoredPath) {
    const tz_test::TempDir folder;
    m_app.set_app_data_dir(folder.path());
    std::ofstream(folder.path() / "pick.mp3") << "ID3";
    auto answer =
        dispatch(call("save_bell_file", {{"sourcePath", (folder.path() / "pick.mp3").string()},
                                         {"filename", "a.mp3"}}));
    EXPECT_EQ(answer->value(), Json("sounds/a.mp3"));
}

// Which commands leave the main loop, and for which lane: those that wait
// on the disk, the sound server or the database. Their bodies do not run in
// dispatch, on the main loop: nothing has reached the sound system or the
// disk when it returns.
TEST(DispatchLanes, CommandsThatMayWaitRunOnTheirLaneAndNotInDispatch) {
    const tz_test::TempDir folder;
    tz_test::FakeApp app;
    app.set_app_data_dir(folder.path());
    ASSERT_TRUE(app.state().manage<commands::AppState>("AppState"));
    const tz_test::ScheduleDb db(folder.path() / "vadariruzu.vu");
    ASSERT_TRUE(app.state().manage<scheduler::Scheduler>(
        "Scheduler", scheduler::create_scheduler(db.file().string())));
    std::ofstream(folder.path() / "pick.mp3") << "ID3";

    struct Case {
        const char* command;
        Json args;
        std::optional<app::Lane> lane;  // none: answered at once
    };
    const std::vector<Case> cases = {
        {"save_bell_file",
         {{"sourcePath", (folder.path() / "pick.mp3").string()}, {"filename", "a.mp3"}},
         app::Lane::sound_import},
        {"set_system_mute", {{"muted", true}}, app::Lane::audio_control},
        {"set_system_volume", {{"volume", 80}}, app::Lane::audio_control},
        {"get_system_audio_state", Json::object(), app::Lane::audio_control},
        {"refresh_schedule", Json::object(), app::Lane::schedule},
        {"greet", {{"name", "Ayşe"}}, std::nullopt},
        {"is_first_launch", Json::object(), std::nullopt},
    };
    for (const auto& [command, args, lane] : cases) {
        CountingEndpoints audio;
        testing::internal::CaptureStdout();
        auto outcome = app::dispatch(app, call(command, args), audio);
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(outcome) << command;
        const auto* deferred = std::get_if<app::Deferred>(&*outcome);
        EXPECT_EQ(deferred != nullptr ? std::optional(deferred->lane) : std::nullopt, lane)
            << command;
        if (deferred != nullptr) {
            EXPECT_EQ(audio.opens, 0) << command;
            EXPECT_EQ(printed, "") << command;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "sounds" / "a.mp3"))
        << "the copy ran in dispatch";
}

TEST_F(Dispatch, ExitAppRunsTheQuitSequence) {
    auto answer = dispatch(call("exit_app"));
    EXPECT_EQ(answer->value(), Json(nullptr));
    EXPECT_EQ(m_stdout, "[Power] Sistem enerji ayarı varsayılana döndü.\n");
    EXPECT_EQ(m_app.exit_code(), 0);
}

// One answer of a responder, with the thread that gave it.
struct Answered {
    shell::Result<Json> answer;
    std::thread::id thread;
};

// A responder whose one answer the test waits for.
class AwaitedAnswer {
public:
    AwaitedAnswer()
        : m_answered(std::make_shared<std::promise<Answered>>()),
          m_future(m_answered->get_future()),
          m_responder([answered = m_answered](shell::Result<Json> answer) {
              answered->set_value(Answered{std::move(answer), std::this_thread::get_id()});
          }) {}

    [[nodiscard]] const shell::Responder& responder() const { return m_responder; }

    // The answer, or a failure naming the call when none came in 10 s.
    Answered wait(const char* call) {
        if (m_future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << call << " got no answer in 10 s";
            return {shell::fail("no answer"), {}};
        }
        return m_future.get();
    }

private:
    std::shared_ptr<std::promise<Answered>> m_answered;
    std::future<Answered> m_future;
    shell::Responder m_responder;
};

// The handler the shell calls, on the real sound system: the audio
// commands answer from the audio lane's thread, refused arguments at once.
TEST(InvokeHandler, AnswersOnceThroughTheResponderOrDeclines) {
    const tz_test::PulseServer server;
    tz_test::FakeApp app;

    const AwaitedAnswer declined;
    EXPECT_FALSE(app::invoke_handler(app, call("Set_system_volume", {{"volume", 80}}),
                                     declined.responder()));
    EXPECT_FALSE(declined.responder().answered());

    testing::internal::CaptureStdout();
    AwaitedAnswer volume;
    EXPECT_TRUE(
        app::invoke_handler(app, call("set_system_volume", {{"volume", 80}}), volume.responder()));
    const auto set = volume.wait("set_system_volume");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(set.answer.value(), Json(nullptr));
    EXPECT_NE(set.thread, std::this_thread::get_id()) << "the sound server was called on the loop";
    EXPECT_EQ(server.sink_raw_volume(), 52429U);

    AwaitedAnswer refused;
    EXPECT_TRUE(
        app::invoke_handler(app, call("set_system_mute", {{"muted", 1}}), refused.responder()));
    EXPECT_TRUE(refused.responder().answered()) << "refused before it reached the lane";
    EXPECT_THAT(refused.wait("set_system_mute").answer.error(), HasSubstr("invalid args `muted`"));
}

// A sound is copied on the import lane's thread, and its answer is the
// stored path; the main loop goes on meanwhile.
TEST(InvokeHandler, SaveBellFileCopiesOnTheImportLane) {
    const tz_test::TempDir folder;
    tz_test::FakeApp app;
    app.set_app_data_dir(folder.path() / "data");
    const std::string bytes(1 << 20, 'z');
    std::ofstream(folder.path() / "pick.mp3", std::ios::binary) << bytes;

    testing::internal::CaptureStdout();
    AwaitedAnswer saved;
    EXPECT_TRUE(app::invoke_handler(
        app,
        call("save_bell_file",
             {{"sourcePath", (folder.path() / "pick.mp3").string()}, {"filename", "a.mp3"}}),
        saved.responder()));
    const auto answer = saved.wait("save_bell_file");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer.answer.value(), Json("sounds/a.mp3"));
    EXPECT_NE(answer.thread, std::this_thread::get_id());
    EXPECT_EQ(std::filesystem::file_size(folder.path() / "data" / "sounds" / "a.mp3"),
              bytes.size());
    EXPECT_THAT(printed, HasSubstr("[App] Ses dosyası kopyalandı: "));

    // Without a data folder nothing is copied and the answer comes at once.
    app.set_app_data_error("no home directory found");
    AwaitedAnswer refused;
    EXPECT_TRUE(app::invoke_handler(
        app,
        call("save_bell_file",
             {{"sourcePath", (folder.path() / "pick.mp3").string()}, {"filename", "b.mp3"}}),
        refused.responder()));
    EXPECT_TRUE(refused.responder().answered());
    EXPECT_EQ(refused.wait("save_bell_file").answer.error(), "no home directory found");
}

}  // namespace
