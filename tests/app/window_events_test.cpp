#include "app/window_events.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fake_app.hpp"
#include "recording_window.hpp"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

using tz_test::RecordingWindow;

// The fake application handle, with one window to find by its label.
class AppWithWindow final : public shell::AppHandle {
public:
    shell::Result<void> emit(std::string_view event, const shell::Json& payload) override {
        return inner.emit(event, payload);
    }
    void exit(int code) override { inner.exit(code); }
    [[nodiscard]] shell::Result<std::filesystem::path> app_data_dir() const override {
        return inner.app_data_dir();
    }
    shell::Window* window(std::string_view label) override {
        return (window_ != nullptr) && window_->label() == label ? window_ : nullptr;
    }
    [[nodiscard]] const shell::Context& context() const override { return inner.context(); }
    shell::StateRegistry& state() override { return inner.state(); }

    tz_test::FakeApp inner;
    RecordingWindow* window_ = nullptr;
};

class WindowEvents : public testing::Test {
protected:
    WindowEvents() { app.window_ = &main; }

    AppWithWindow app;
    RecordingWindow main{"main"};
};

TEST_F(WindowEvents, CloseRequestIsPreventedAndHidesTheWindow) {
    shell::WindowEvent event{shell::WindowEventKind::close_requested};
    app::on_window_event(app, main, event);
    EXPECT_TRUE(event.close_prevented);
    EXPECT_THAT(main.requests, ElementsAre("hide"));
    EXPECT_THAT(app.inner.emitted(), IsEmpty());
    EXPECT_EQ(app.inner.exit_code(), std::nullopt);

    // A failed hide still keeps the window from closing.
    main.failure = "the window is gone";
    shell::WindowEvent again{shell::WindowEventKind::close_requested};
    app::on_window_event(app, main, again);
    EXPECT_TRUE(again.close_prevented);
}

TEST_F(WindowEvents, EveryFocusGainOfTheMainWindowEmitsAppResumed) {
    RecordingWindow other("other");
    struct Case {
        shell::Window* window;
        shell::WindowEventKind kind;
        std::size_t emits;
    };
    const auto cases = std::to_array<Case>({
        {&main, shell::WindowEventKind::focused, 1},
        {&main, shell::WindowEventKind::focused, 1},
        {&main, shell::WindowEventKind::unfocused, 0},
        {&main, shell::WindowEventKind::other, 0},
        {&other, shell::WindowEventKind::focused, 0},
    });
    for (const auto& test : cases) {
        auto before = app.inner.emitted().size();
        shell::WindowEvent event{test.kind};
        app::on_window_event(app, *test.window, event);
        EXPECT_EQ(app.inner.emitted().size() - before, test.emits);
        EXPECT_FALSE(event.close_prevented);
    }
    auto emitted = app.inner.emitted();
    ASSERT_EQ(emitted.size(), 2U);
    for (const auto& sent : emitted) {
        EXPECT_EQ(sent.event, "app-resumed");
        EXPECT_TRUE(sent.payload.is_null());
    }
    EXPECT_THAT(main.requests, IsEmpty());

    // A failed emit is dropped.
    app.inner.set_emit_error("no page");
    shell::WindowEvent event{shell::WindowEventKind::focused};
    app::on_window_event(app, main, event);
}

TEST_F(WindowEvents, SecondStartUnminimisesShowsAndFocusesInThatOrder) {
    app::on_second_instance(app, {"TavrelZil", "--anything"}, "/tmp");
    EXPECT_THAT(main.requests, ElementsAre("unminimize", "show", "set_focus"));

    // Each failing request is dropped and the next still made.
    main.requests.clear();
    main.failure = "the window is gone";
    app::on_second_instance(app, {}, "");
    EXPECT_THAT(main.requests, ElementsAre("unminimize", "show", "set_focus"));

    // Without the window there is nothing to do.
    app.window_ = nullptr;
    app::on_second_instance(app, {}, "");
}

TEST_F(WindowEvents, OnlyTheLeftButtonsReleaseOnTheTrayIconShowsTheWindow) {
    using Event = shell::TrayIconEvent;
    struct Case {
        Event event;
        bool shows;
    };
    const auto cases = std::to_array<Case>({
        {{Event::Kind::click, Event::Button::left, Event::ButtonState::up}, true},
        {{Event::Kind::click, Event::Button::left, Event::ButtonState::down}, false},
        {{Event::Kind::click, Event::Button::right, Event::ButtonState::up}, false},
        {{Event::Kind::click, Event::Button::middle, Event::ButtonState::up}, false},
        {{Event::Kind::double_click, Event::Button::left, Event::ButtonState::up}, false},
        {{Event::Kind::enter, Event::Button::left, Event::ButtonState::up}, false},
        {{Event::Kind::move, Event::Button::left, Event::ButtonState::up}, false},
        {{Event::Kind::leave, Event::Button::left, Event::ButtonState::up}, false},
    });
    for (const auto& test : cases) {
        main.requests.clear();
        app::on_tray_icon_click(app, test.event);
        if (test.shows) {
            // Show, then focus; no un-minimise from the tray.
            EXPECT_THAT(main.requests, ElementsAre("show", "set_focus"));
        } else {
            EXPECT_THAT(main.requests, IsEmpty());
        }
    }
    EXPECT_THAT(app.inner.emitted(), IsEmpty());
}

TEST_F(WindowEvents, TrayMenuOpensOrQuitsWithCodeZeroAfterThePowerLine) {
    app::on_tray_menu_event(app, "open");
    EXPECT_THAT(main.requests, ElementsAre("show", "set_focus"));
    EXPECT_EQ(app.inner.exit_code(), std::nullopt);

    main.requests.clear();
    app::on_tray_menu_event(app, "unknown");
    app::on_tray_menu_event(app, "");
    EXPECT_THAT(main.requests, IsEmpty());
    EXPECT_EQ(app.inner.exit_code(), std::nullopt);

    testing::internal::CaptureStdout();
    app::on_tray_menu_event(app, "quit");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[Power] Sistem enerji ayarı varsayılana döndü.\n");
    EXPECT_EQ(app.inner.exit_code(), 0);
    EXPECT_THAT(main.requests, IsEmpty());
}

}  // namespace
