#include "../../src/shell/gtk/shell_window.hpp"

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../src/shell/gtk/main_loop.hpp"

namespace {

using shell::WindowEvent;
using shell::WindowEventKind;
using testing::HasSubstr;

// A handler of the program that throws must not unwind into GTK's signal
// emission (C code, which would end the process): the failure is logged
// with where it ran, the window gets a safe answer and the loop goes on.
class ShellWindowEvents : public testing::Test {
protected:
    void SetUp() override {
        if (gtk_init_check(nullptr, nullptr) == FALSE) {
            GTEST_SKIP() << "no X server (Xvfb) for the window";
        }
        // A window of the program belongs to its application, which must
        // have started up.
        m_application = gtk_application_new("com.sodrin.zil.test", G_APPLICATION_NON_UNIQUE);
        ASSERT_TRUE(g_application_register(G_APPLICATION(m_application), nullptr, nullptr));
        m_context = webkit_web_context_new_ephemeral();
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        {
            // Building a view leaves a few of WebKit's own objects in a cycle
            // that outlives the view; none of our code runs meanwhile.
#if defined(__SANITIZE_ADDRESS__)
            __lsan::ScopedDisabler webkit_internals;
#endif
            m_window = std::make_unique<shell::gtk::ShellWindow>(
                shell::WindowConfig{}, m_messages, m_application, m_context, content, false,
                [this](shell::gtk::ShellWindow&, WindowEvent& event) {
                    m_seen.push_back(event.kind);
                    if (event.kind == WindowEventKind::close_requested) {
                        throw std::runtime_error("the close handler broke");
                    }
                    if (event.kind == WindowEventKind::focused) {
                        throw 42;  // not even an exception class
                    }
                },
                [] {});
        }
        g_object_unref(content);
    }
    void TearDown() override {
        m_window.reset();
        if (m_context != nullptr) {
            g_object_unref(m_context);
        }
        if (m_application != nullptr) {
            g_object_unref(m_application);
        }
    }

    // Emits a real GDK event of the kind on the window, as the toolkit does;
    // answers whether a handler took it and what was written to standard
    // error meanwhile.
    std::pair<gboolean, std::string> emit(const char* signal, GdkEventType type) {
        GdkEvent* event = gdk_event_new(type);
        event->any.window = GDK_WINDOW(
            g_object_ref(gtk_widget_get_window(GTK_WIDGET(m_window->gtk_window())) != nullptr
                             ? gtk_widget_get_window(GTK_WIDGET(m_window->gtk_window()))
                             : gdk_get_default_root_window()));
        if (type == GDK_FOCUS_CHANGE) {
            event->focus_change.in = TRUE;
        }
        testing::internal::CaptureStderr();
        gboolean handled = FALSE;
        g_signal_emit_by_name(m_window->gtk_window(), signal, event, &handled);
        gdk_event_free(event);
        return {handled, testing::internal::GetCapturedStderr()};
    }

    shell::ShellMessages m_messages;
    GtkApplication* m_application = nullptr;
    WebKitWebContext* m_context = nullptr;
    std::unique_ptr<shell::gtk::ShellWindow> m_window;
    std::vector<WindowEventKind> m_seen;
};

TEST_F(ShellWindowEvents, AHandlerThatThrowsIsLoggedAndTheLoopGoesOn) {
    gtk_widget_show(GTK_WIDGET(m_window->gtk_window()));

    const auto [kept, close_log] = emit("delete-event", GDK_DELETE);
    // The window that plays the bells stays: a failed close handler keeps it.
    EXPECT_TRUE(kept);
    ASSERT_TRUE(GTK_IS_WIDGET(m_window->gtk_window())) << "after close";
    EXPECT_THAT(close_log, HasSubstr("[window close] handler failed: the close handler broke"));

    const auto [focus_handled, focus_log] = emit("focus-in-event", GDK_FOCUS_CHANGE);
    EXPECT_THAT(focus_log, HasSubstr("[window focus] handler failed"));
    ASSERT_TRUE(GTK_IS_WIDGET(m_window->gtk_window())) << "after focus";

    // Both handlers ran, and the loop still runs what is queued on it.
    EXPECT_EQ(m_seen, (std::vector{WindowEventKind::close_requested, WindowEventKind::focused}));
    bool ran = false;
    g_idle_add_once([](gpointer data) { *static_cast<bool*>(data) = true; }, &ran);
    for (int i = 0; i < 100 && !ran; ++i) {
        g_main_context_iteration(nullptr, FALSE);
    }
    EXPECT_TRUE(ran);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(m_window->gtk_window())));
}

// Work queued on the main loop from other threads (the bridges' answers,
// the scheduler's events) is guarded the same way: a task that throws costs
// itself, and the task after it runs.
TEST(PostToMainGuard, ATaskThatThrowsIsLoggedAndTheNextRuns) {
    ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
    g_main_context_release(g_main_context_default());
    bool next_ran = false;
    std::thread poster([&] {
        shell::gtk::post_to_main([] { throw std::runtime_error("the task broke"); });
        shell::gtk::post_to_main([&] { next_ran = true; });
    });
    poster.join();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 100 && !next_ran; ++i) {
        g_main_context_iteration(nullptr, FALSE);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(next_ran);
    EXPECT_THAT(log, HasSubstr("[main loop task] handler failed: the task broke"));
}

}  // namespace
