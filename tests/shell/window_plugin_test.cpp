// The window commands' routing onto the shell's windows, with a recording
// window. What the toolkit does with them is covered end to end.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "recording_window.hpp"
#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace {

using shell::Json;

using tz_test::RecordingWindow;

class WindowApp final : public shell::AppHandle {
public:
    WindowApp() {
        shell::WindowConfig main;
        main.label = "main";
        main.maximizable = true;
        shell::WindowConfig other;
        other.label = "other";
        other.maximizable = false;
        m_context.windows = {main, other};
    }
    shell::Result<void> emit(std::string_view, const Json&) override { return {}; }
    void exit(int) override {}
    [[nodiscard]] shell::Result<std::filesystem::path> app_data_dir() const override {
        return shell::fail("unused");
    }
    shell::Window* window(std::string_view label) override {
        if (label == "main")
            return &main;
        if (label == "other")
            return &other;
        return nullptr;
    }
    [[nodiscard]] const shell::Context& context() const override { return m_context; }
    shell::StateRegistry& state() override { return m_state; }

    RecordingWindow main{"main"};
    RecordingWindow other{"other"};

private:
    shell::Context m_context;
    shell::StateRegistry m_state;
};

class WindowCommands : public ::testing::Test {
protected:
    shell::Result<Json> call(const std::string& command, Json args = Json::object(),
                             std::string caller = "main") {
        std::optional<shell::Result<Json>> answer;
        shell::Responder responder(
            [&answer](shell::Result<Json> result) { answer = std::move(result); });
        m_plugin->invoke(
            m_app, {command, std::move(args), {std::move(caller), "app://localhost", true}, {}},
            responder);
        return answer ? *answer : shell::fail("no answer");
    }

    WindowApp m_app;
    std::shared_ptr<shell::Plugin> m_plugin = shell::window_plugin();
};

TEST_F(WindowCommands, EachRequestReachesTheCallersWindow) {
    ASSERT_NE(m_plugin, nullptr);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"minimize", "minimize"},
        {"unminimize", "unminimize"},
        {"maximize", "maximize"},
        {"toggle_maximize", "toggle_maximize"},
        {"internal_toggle_maximize", "toggle_maximize"},
        {"show", "show"},
        {"set_focus", "set_focus"},
        {"close", "close"},
        {"start_dragging", "start_dragging"},
    };
    for (const auto& [command, expected] : cases) {
        m_app.main.requests.clear();
        auto answer = call(command);
        ASSERT_TRUE(answer) << command << ": " << answer.error();
        EXPECT_TRUE(answer->is_null()) << command;
        EXPECT_EQ(m_app.main.requests, std::vector<std::string>{expected}) << command;
    }
    EXPECT_TRUE(m_app.other.requests.empty());
}

TEST_F(WindowCommands, ALabelNamesAnotherWindow) {
    ASSERT_TRUE(call("minimize", {{"label", "other"}}));
    EXPECT_EQ(m_app.other.requests, std::vector<std::string>{"minimize"});
    EXPECT_TRUE(m_app.main.requests.empty());

    auto missing = call("minimize", {{"label", "nowhere"}});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("nowhere"), std::string::npos);
    EXPECT_FALSE(call("minimize", {{"label", 3}}));
}

TEST_F(WindowCommands, DoubleClickKeepsTheSizeOfAWindowThatCannotMaximise) {
    ASSERT_TRUE(call("internal_toggle_maximize", Json::object(), "other"));
    EXPECT_TRUE(m_app.other.requests.empty());
}

TEST_F(WindowCommands, QueriesAndFailuresAreAnswered) {
    m_app.main.maximized = true;
    EXPECT_EQ(call("is_maximized").value(), true);
    EXPECT_EQ(call("is_visible").value(), true);
    EXPECT_EQ(call("is_maximizable", {{"label", "other"}}).value(), false);

    m_app.main.failure = "the window is gone";
    auto failed = call("minimize");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "the window is gone");

    // Without a toolkit window the queries that need one say so.
    auto size = call("inner_size");
    ASSERT_FALSE(size);
    EXPECT_NE(size.error().find("not supported"), std::string::npos);
}

}  // namespace
