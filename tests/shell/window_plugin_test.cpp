// The window commands' routing onto the shell's windows, with a recording
// window. What the toolkit does with them is covered end to end.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_app.hpp"
#include "recording_window.hpp"
#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace {

using shell::Json;

using tz_test::RecordingWindow;

// Application handle with two fixed windows, so a test can tell whether a command reached the
// window that called or the one named by a label. The windows are members, so the pointers handed
// out by window() stay valid as long as the app lives.
class WindowApp final : public shell::AppHandle {
public:
    WindowApp() {
        // Inside the constructor these locals hide the recording windows of the same names; only
        // the configurations in the context are filled here.
        shell::WindowConfig main;
        main.label = "main";
        main.maximizable = true;
        shell::WindowConfig other;
        other.label = "other";
        // The recording windows differ only in their labels, so this flag is what sets `other`
        // apart from `main` in the maximize tests.
        other.maximizable = false;
        m_context.windows = {main, other};
    }
    shell::Result<void> emit(std::string_view /*event*/, const Json& /*payload*/) override {
        return {};
    }
    void exit(int /*code*/) override {}
    [[nodiscard]] shell::Result<std::filesystem::path> app_data_dir() const override {
        return shell::fail("unused");
    }
    shell::Window* window(std::string_view label) override {
        if (label == "main") {
            return &main;
        }
        if (label == "other") {
            return &other;
        }
        // An unknown label gives null, which the plugin has to turn into an error instead of a
        // request.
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
    // Sends one command as if from the window labelled caller and hands back its result. It suits
    // commands that answer before invoke returns, because the answer is read right after it.
    shell::Result<Json> call(const std::string& command, Json args = Json::object(),
                             std::string caller = "main") {
        std::optional<shell::Result<Json>> answer;
        const shell::Responder responder(
            [&answer](shell::Result<Json> result) { answer = std::move(result); });
        m_plugin->invoke(
            m_app, {command, std::move(args), {std::move(caller), "app://localhost", true}, {}},
            responder);
        // A command that never ran its responder shows up as an ordinary failure, so the optional
        // is never read while empty.
        return answer ? *answer : shell::fail("no answer");
    }

    // Declared before the plugin, so the plugin is destroyed first, while the app still exists.
    WindowApp m_app;
    std::shared_ptr<shell::Plugin> m_plugin = shell::window_plugin();
};

TEST_F(WindowCommands, EachRequestReachesTheCallersWindow) {
    ASSERT_NE(m_plugin, nullptr);
    // Pairs of command and the request the window should record. They are the same word except for
    // internal_toggle_maximize, which must arrive as a plain toggle_maximize.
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
        // Requests pile up in the window, so without clearing, the second round would compare
        // {minimize, unminimize} with {unminimize} and fail.
        m_app.main.requests.clear();
        auto answer = call(command);
        ASSERT_TRUE(answer) << command << ": " << answer.error();
        EXPECT_TRUE(answer->is_null()) << command;
        EXPECT_EQ(m_app.main.requests, std::vector<std::string>{expected}) << command;
    }
    // No command carried a label, so none may have strayed from the caller `main` to the second
    // window.
    EXPECT_TRUE(m_app.other.requests.empty());
}

// The caller is `main` throughout, so a request on `other` proves that the label argument wins
// over the caller.
TEST_F(WindowCommands, ALabelNamesAnotherWindow) {
    ASSERT_TRUE(call("minimize", {{"label", "other"}}));
    EXPECT_EQ(m_app.other.requests, std::vector<std::string>{"minimize"});
    EXPECT_TRUE(m_app.main.requests.empty());

    auto missing = call("minimize", {{"label", "nowhere"}});
    ASSERT_FALSE(missing);
    // The error has to contain the label that was not found.
    EXPECT_NE(missing.error().find("nowhere"), std::string::npos);
    // A label of the wrong type is an error too; it must not fall back to the caller's window.
    EXPECT_FALSE(call("minimize", {{"label", 3}}));
}

TEST_F(WindowCommands, DoubleClickKeepsTheSizeOfAWindowThatCannotMaximise) {
    // Here `other` is the caller itself. The command still succeeds, but no request may reach a
    // window configured as not maximizable.
    ASSERT_TRUE(call("internal_toggle_maximize", Json::object(), "other"));
    EXPECT_TRUE(m_app.other.requests.empty());
}

TEST_F(WindowCommands, QueriesAndFailuresAreAnswered) {
    m_app.main.maximized = true;
    EXPECT_EQ(call("is_maximized").value(), true);
    EXPECT_EQ(call("is_visible").value(), true);
    EXPECT_EQ(call("is_maximizable", {{"label", "other"}}).value(), false);

    // From here the recording window refuses requests with this text, and the plugin must pass it
    // on unchanged. It is set after the queries above so that they run against a working window.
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

namespace {

// A toolkit window as the queries see it, with fixed answers.
class MeasuredWindow final : public tz_test::RecordingWindow {
public:
    // The label must equal the caller's label used below, since FakeApp::window() returns its
    // window only on an exact match.
    MeasuredWindow() : RecordingWindow("main") {}

    // This is what makes the double click further down a command without effect.
    [[nodiscard]] shell::Result<bool> is_resizable() const override { return false; }
    [[nodiscard]] shell::Result<double> scale_factor() const override { return 2.0; }
    [[nodiscard]] shell::Result<std::string> title() const override { return "Tavrel Zil"; }
    [[nodiscard]] shell::Result<shell::Theme> theme() const override { return shell::Theme::dark; }
    // Physical pixels: at the scale factor 2.0 this would be 1200 x 800 logical, yet the expected
    // answer is 2400 x 1600, so the plugin must not divide by the scale.
    [[nodiscard]] shell::Result<shell::PhysicalSize> inner_size() const override {
        return shell::PhysicalSize{2400, 1600};
    }
    [[nodiscard]] shell::Result<shell::PhysicalPosition> outer_position() const override {
        // The negative x checks that the sign survives the way into JSON.
        return shell::PhysicalPosition{-20, 40};
    }
};

TEST(WindowQueries, AnswerTheWindowsValuesInThePagesShapes) {
    tz_test::FakeApp app;
    MeasuredWindow window;
    app.set_window(&window);
    const auto plugin = shell::window_plugin();
    // Like the fixture's helper, but against FakeApp and with `main` as the fixed caller.
    const auto call = [&](const std::string& command, Json args = Json::object()) {
        std::optional<shell::Result<Json>> answer;
        plugin->invoke(app, {command, std::move(args), {"main", "app://localhost", true}, {}},
                       shell::Responder([&answer](shell::Result<Json> r) { answer = r; }));
        return answer ? *answer : shell::fail("no answer");
    };
    // The expected values are whole results, so successes and failures go through the same
    // comparison. MeasuredWindow does not override outer_size, which therefore answers with the
    // inherited error.
    const std::vector<std::pair<std::string, shell::Result<Json>>> cases = {
        {"is_resizable", Json(false)},
        {"scale_factor", Json(2.0)},
        {"title", Json("Tavrel Zil")},
        {"theme", Json("dark")},
        {"inner_size", Json{{"width", 2400}, {"height", 1600}}},
        {"outer_position", Json{{"x", -20}, {"y", 40}}},
        {"outer_size", shell::fail("not supported: outer_size")},
    };
    for (const auto& [command, expected] : cases) {
        EXPECT_EQ(call(command), expected) << command;
    }

    // A window that cannot be resized keeps its size on a double click.
    EXPECT_EQ(call("internal_toggle_maximize"), Json(nullptr));
    // Neither the queries nor the skipped double click may leave a request, which also gives the
    // final check an empty list to start from.
    EXPECT_TRUE(window.requests.empty());

    EXPECT_EQ(call("set_resizable", {{"value", true}}), Json(nullptr));
    // A wrong type and a missing key are told apart by their exact texts.
    EXPECT_EQ(call("set_resizable", {{"value", "yes"}}),
              shell::fail("invalid args `value` for command `set_resizable`: invalid type: "
                          "string \"yes\", expected a boolean"));
    EXPECT_EQ(call("set_resizable"),
              shell::fail("command set_resizable missing required key value"));
    // Of the three set_resizable calls only the valid one got through; the two rejected ones never
    // touched the window.
    EXPECT_EQ(window.requests, std::vector<std::string>{"set_resizable true"});
}

}  // namespace
