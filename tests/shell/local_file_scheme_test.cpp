#include "../../src/shell/gtk/local_file_scheme.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <array>
#include <string_view>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fake_app.hpp"
#include "shell/app.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;

// A private X server for the web view, started once for the process and
// stopped when it ends.
class PrivateDisplay {
public:
    // The function-local static runs the constructor on the first call only, so a failed start is
    // remembered and not tried again, and the destructor stops the server at process exit.
    static bool ensure() {
        static const PrivateDisplay display;
        return display.m_ready;
    }

private:
    PrivateDisplay() {
        // When a display is already open, m_pid stays -1 and the destructor leaves that server
        // alone.
        if (gdk_display_get_default() != nullptr) {
            m_ready = true;  // another test of this process opened one
            return;
        }
        std::array<int, 2> fds{};
        if (pipe(fds.data()) != 0) {
            return;
        }
        // Xvfb picks a free display number itself and writes it to the descriptor given by
        // -displayfd once it is ready. Reading the pipe therefore both learns the number and waits
        // for the server.
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, STDERR_FILENO);
            }
            // The write end of the pipe survives the exec because pipe() does not set
            // close-on-exec, so its number can be handed over as text.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                   "800x600x24", static_cast<char*>(nullptr));
            // Reached only when the exec fails. _exit skips the exit handlers and stdio buffers
            // copied from the parent, and it closes the write end, so the parent reads end of
            // file.
            _exit(127);
        }
        // The parent has to drop its own write end before reading. Otherwise the read below would
        // never see end of file when the child dies without writing a number.
        close(fds[1]);
        std::string number;
        char c = 0;
        // Takes the digits up to the newline: "99\n" gives the number "99" and then DISPLAY ":99".
        while (read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        // No number means that the fork or the exec failed or that the server ended early; m_ready
        // stays false and the fixture skips its tests.
        if (number.empty()) {
            return;
        }
        // Both variables must be set before gtk_init_check, which opens the display named by
        // DISPLAY. NO_AT_BRIDGE keeps GTK from looking for an accessibility bus.
        setenv("DISPLAY", (":" + number).c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        m_ready = gtk_init_check(nullptr, nullptr) != FALSE;
    }

    ~PrivateDisplay() {
        // The check matters because m_pid is -1 when nothing was started, and kill(-1, ...) would
        // signal every process the user may signal. waitpid reaps the child.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    pid_t m_pid = -1;
    bool m_ready = false;
};

// The application as the scheme sees it: a data folder and the scope of the
// local-file scheme.
class ScopedApp : public shell::AppHandle {
public:
    ScopedApp(fs::path folder, std::vector<std::string> allow) : m_folder(std::move(folder)) {
        // With an empty deny list, a refusal in these tests comes from the allow patterns or from
        // the kind of file, not from a deny rule.
        m_context.asset_protocol = {.enabled = true, .allow = std::move(allow), .deny = {}};
    }
    shell::Result<void> emit(std::string_view /*event*/, const Json& /*payload*/) override {
        return {};
    }
    void exit(int /*code*/) override {}
    [[nodiscard]] shell::Result<fs::path> app_data_dir() const override { return m_folder; }
    shell::Window* window(std::string_view /*label*/) override { return nullptr; }
    [[nodiscard]] const shell::Context& context() const override { return m_context; }
    shell::StateRegistry& state() override { return m_state; }

private:
    fs::path m_folder;
    shell::Context m_context;
    shell::StateRegistry m_state;
};

// The page origin: one empty document on app://localhost, set up as the
// shell sets up its own scheme, under a policy that lets fetches reach only
// the page's own origin and the local-file scheme, as the program's does.
void serve_blank_page(WebKitURISchemeRequest* request, gpointer /*unused*/) {
    // The memory stream does not copy these bytes and gets no function to free them, so they need
    // static storage that outlives the request.
    static constexpr std::string_view page =
        "<!doctype html><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; "
        "script-src 'self' 'unsafe-inline' 'unsafe-eval'; connect-src 'self' asset: "
        "asset://localhost;\">"
        "<title>t</title>";
    GInputStream* stream =
        g_memory_input_stream_new_from_data(page.data(), static_cast<gssize>(page.size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page.size()),
                                     "text/html");
    // The request holds its own reference to the stream, so this one is released here.
    g_object_unref(stream);
}

std::string encode(const std::string& path) {
    g_autofree char* escaped = g_uri_escape_string(path.c_str(), nullptr, FALSE);
    return std::string("asset://localhost/") + escaped;
}

class LocalFileScheme : public ::testing::Test {
protected:
    void SetUp() override {
        // GoogleTest calls TearDown even after a skip or a failed assertion here, which is why the
        // pointers start as null and are checked there.
        if (!PrivateDisplay::ensure()) {
            GTEST_SKIP() << "no X server (Xvfb) to run a web view";
        }
        m_data = m_temp.path() / "com.sodrin.zil";
        fs::create_directories(m_data / "sounds");
        fs::create_directories(m_temp.path() / "Müzik listesi");
        // Each temporary ofstream closes at the end of its statement, so the bytes are on disk
        // before the page asks. In this file each digit equals its own offset, which makes the
        // range results easy to read.
        std::ofstream(m_data / "sounds" / "bell.mp3", std::ios::binary) << "0123456789";
        std::ofstream(m_temp.path() / "Müzik listesi" / "şarkı 1.mp3", std::ios::binary) << "music";
        // Lies directly above both allowed folders, so a single ".." from either of them reaches
        // it.
        std::ofstream(m_temp.path() / "secret.txt") << "secret";

        // The two patterns cover the data folder, which app_data_dir() answers, and a folder whose
        // name has a space and a non-ASCII letter.
        m_app = std::make_unique<ScopedApp>(
            m_data, std::vector<std::string>{"$APPDATA/**",
                                             (m_temp.path() / "Müzik listesi").string() + "/**"});
        // An ephemeral context keeps its website data in memory, so no cache or storage carries
        // over from one test to the next.
        m_context = webkit_web_context_new_ephemeral();
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
        webkit_security_manager_register_uri_scheme_as_secure(security, "app");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
        webkit_web_context_register_uri_scheme(m_context, "app", serve_blank_page, nullptr,
                                               nullptr);
        // The app is handed over by reference. It is a member of the fixture, so it is destroyed
        // only after TearDown has released the view and the context.
        shell::gtk::register_local_file_scheme(m_context, *m_app);

        {
            // Building a view leaves a few of WebKit's own objects in a cycle
            // that outlives the view, so LeakSanitizer would name them at exit.
            // None of our code runs while the view is built.
#if defined(__SANITIZE_ADDRESS__)
            __lsan::ScopedDisabler webkit_internals;
#endif
            // A new widget has a floating reference; sinking it gives the fixture a reference of
            // its own beside the one the window takes, and TearDown releases it.
            m_view =
                WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(m_context)));
        }
        // An offscreen window lets the view be realized and shown without a window manager.
        m_window = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
        gtk_widget_show_all(m_window);

        bool loaded = false;
        // Connected before the load starts so that the finish event cannot be missed. The handler
        // writes to a local variable, so it is disconnected before SetUp returns.
        const gulong handler =
            g_signal_connect(m_view, "load-changed",
                             G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                                 if (event == WEBKIT_LOAD_FINISHED) {
                                     *static_cast<bool*>(flag) = true;
                                 }
                             }),
                             &loaded);
        webkit_web_view_load_uri(m_view, "app://localhost/index.html");
        spin_until([&] { return loaded; });
        g_signal_handler_disconnect(m_view, handler);
        ASSERT_TRUE(loaded) << "the test page did not load";
    }

    void TearDown() override {
        // Destroying the window first drops the container's reference to the view; the fixture's
        // references to the view and then the context follow.
        if (m_window != nullptr) {
            gtk_widget_destroy(m_window);
        }
        if (m_view != nullptr) {
            g_object_unref(m_view);
        }
        if (m_context != nullptr) {
            g_object_unref(m_context);
        }
    }

    // Returns either when the condition holds or after the deadline of 20 seconds, without saying
    // which, so callers look at their own flag afterwards. The blocking iteration sleeps until a
    // source is ready instead of spinning.
    template <class Done>
    static void spin_until(Done done) {
        const gint64 deadline = g_get_monotonic_time() + (gint64{20} * G_USEC_PER_SEC);
        while (!done() && g_get_monotonic_time() < deadline) {
            g_main_context_iteration(nullptr, TRUE);
        }
    }

    // Runs an async function body in the page and answers its JSON result.
    Json run(const std::string& body) {
        struct Outcome {
            bool done = false;
            std::string json;
        } outcome;
        // The third null selects the page's default script world, so something one call stores on
        // window can be read by a later call. The length -1 marks the body as null-terminated.
        webkit_web_view_call_async_javascript_function(
            m_view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            +[](GObject* view, GAsyncResult* result, gpointer data) {
                auto* out = static_cast<Outcome*>(data);
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(view), result, &error);
                // A script that throws yields no value but an error. Its message goes under
                // "scriptError", so a test that expects a status fails with the reason in its
                // output.
                if (value != nullptr) {
                    g_autofree char* text = jsc_value_to_string(value);
                    out->json = text != nullptr ? text : "null";
                    g_object_unref(value);
                } else {
                    out->json = Json{{"scriptError", error ? error->message : "?"}}.dump();
                    g_clear_error(&error);
                }
                out->done = true;
            },
            &outcome);
        spin_until([&] { return outcome.done; });
        // The last argument turns off exceptions: text that is not JSON becomes a discarded value,
        // and the test fails on its expectations instead.
        return outcome.done ? Json::parse(outcome.json, nullptr, false)
                            : Json{{"scriptError", "timeout"}};
    }

    // Fetches an address from the page and reports what the page saw.
    Json fetch(const std::string& url, const std::string& range = {}) {
        // JSON text is also valid JavaScript here, so dump() does the quoting for the script: the
        // range "bytes=2-4" becomes {"Range":"bytes=2-4"}.
        const std::string headers = range.empty() ? "{}" : Json{{"Range", range}}.dump();
        // An HTTP error still resolves the fetch and reports its status, while a blocked or broken
        // request rejects it and reports only "failed".
        return run(R"JS(
            try {
              const r = await fetch()JS" +
                   Json(url).dump() + R"JS(, { headers: )JS" + headers + R"JS( })
              return JSON.stringify({ status: r.status, body: await r.text(),
                                      range: r.headers.get('Content-Range'),
                                      type: r.headers.get('Content-Type') })
            } catch (e) {
              return JSON.stringify({ failed: String(e) })
            })JS");
    }

    tz_test::TempDir m_temp;
    fs::path m_data;
    std::unique_ptr<ScopedApp> m_app;
    WebKitWebContext* m_context = nullptr;
    WebKitWebView* m_view = nullptr;
    GtkWidget* m_window = nullptr;
};

TEST_F(LocalFileScheme, ThePageFetchesFilesInTheScope) {
    const Json bell = fetch(encode((m_data / "sounds" / "bell.mp3").string()));
    EXPECT_EQ(bell.value("status", 0), 200) << bell.dump();
    EXPECT_EQ(bell.value("body", ""), "0123456789");
    EXPECT_EQ(bell.value("type", ""), "audio/mpeg");

    const Json track = fetch(encode((m_temp.path() / "Müzik listesi" / "şarkı 1.mp3").string()));
    EXPECT_EQ(track.value("status", 0), 200) << track.dump();
    EXPECT_EQ(track.value("body", ""), "music");
}

TEST_F(LocalFileScheme, ThePageFetchesByteRanges) {
    // Both ends of a byte range are inclusive, so 2-4 is three bytes out of ten.
    const Json part = fetch(encode((m_data / "sounds" / "bell.mp3").string()), "bytes=2-4");
    EXPECT_EQ(part.value("status", 0), 206) << part.dump();
    EXPECT_EQ(part.value("body", ""), "234");
    // CORS hides Content-Range from a page of another origin unless the answer exposes it, so a
    // null here would point to the headers and not to the range itself.
    EXPECT_EQ(part["range"], "bytes 2-4/10") << part.dump();
}

TEST_F(LocalFileScheme, ThePolicyOfThePageIsInForce) {
    // The fetches above passed the page's policy rather than ran without one:
    // an address the policy leaves out is reported as a violation.
    const Json answer = run(R"JS(
        let violated = null
        document.addEventListener('securitypolicyviolation', (e) => { violated = e.effectiveDirective })
        try { await fetch('http://127.0.0.1:9/x') } catch {}
        await new Promise((resolve) => setTimeout(resolve, 100))
        return JSON.stringify({ violated })
    )JS");
    // The violation event arrives as a separate task after the fetch has rejected, hence the short
    // wait in the script before it answers.
    EXPECT_EQ(answer["violated"], "connect-src") << answer.dump();
}

TEST_F(LocalFileScheme, FilesOutsideTheScopeAreRefused) {
    // The second and third paths begin inside an allowed folder and leave it through "..", so
    // comparing only the start of the text with the pattern would let them pass.
    for (const fs::path& path : {m_temp.path() / "secret.txt", m_data / ".." / "secret.txt",
                                 m_temp.path() / "Müzik listesi" / ".." / "secret.txt"}) {
        const Json answer = fetch(encode(path.string()));
        // Either a rejected fetch or a 403 counts as a refusal; the next check makes sure that the
        // content did not come along.
        EXPECT_TRUE(answer.contains("failed") || answer.value("status", 0) == 403) << answer.dump();
        EXPECT_NE(answer.value("body", ""), "secret") << path;
    }
    // This name is inside the scope, so the answer is 404 and can be told apart from a refusal.
    const Json missing = fetch(encode((m_data / "sounds" / "missing.mp3").string()));
    EXPECT_EQ(missing.value("status", 0), 404) << missing.dump();
}

TEST_F(LocalFileScheme, EveryRangeFormReachesThePageAsAnswered) {
    struct Case {
        std::string range;
        int status;
        std::string body;
        Json content_range;
    };
    const std::string bell = encode((m_data / "sounds" / "bell.mp3").string());
    // With ten bytes the last offset is 9: "-3" starts at 10 - 3 = 7, "9-" is one byte, and "10-"
    // is already past the end, which gives 416 and the size alone in Content-Range.
    for (const Case& c :
         {Case{"bytes=0-", 206, "0123456789", "bytes 0-9/10"},
          Case{"bytes=-3", 206, "789", "bytes 7-9/10"}, Case{"bytes=9-", 206, "9", "bytes 9-9/10"},
          Case{"bytes=10-", 416, "Range Not Satisfiable", "bytes */10"},
          Case{"bytes=50-", 416, "Range Not Satisfiable", "bytes */10"}}) {
        const Json answer = fetch(bell, c.range);
        EXPECT_EQ(answer.value("status", 0), c.status) << c.range << ": " << answer.dump();
        EXPECT_EQ(answer.value("body", ""), c.body) << c.range;
        EXPECT_EQ(answer["range"], c.content_range) << c.range;
    }
}

TEST_F(LocalFileScheme, FoldersAndPipesAreRefusedAtOnce) {
    const fs::path pipe = m_data / "sounds" / "pipe.mp3";
    // Nobody opens this pipe for writing, so an ordinary blocking open for reading would wait
    // without end.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const fs::path& path : {m_data / "sounds", pipe}) {
        const Json answer = fetch(encode(path.string()));
        EXPECT_EQ(answer.value("status", 0), 403) << path << ": " << answer.dump();
    }
}

// A sparse file of 5 GiB: its whole answer starts at once with the whole
// length, and a range at its end is answered without the bytes before it.
TEST_F(LocalFileScheme, AFileOfSeveralGigabytesStreams) {
    const fs::path huge = m_data / "sounds" / "huge.mp3";
    // The value is widened before the shift because 5 << 30 is 5368709120, more than 32 bits can
    // hold.
    const std::uint64_t size = std::uint64_t{5} << 30;
    std::ofstream(huge, std::ios::binary).flush();
    fs::resize_file(huge, size);
    const std::string url = encode(huge.string());

    // Cancelling after the first piece keeps the page from pulling all 5 GiB.
    const Json whole = run(R"JS(
        const r = await fetch()JS" +
                           Json(url).dump() + R"JS()
        const reader = r.body.getReader()
        const first = await reader.read()
        await reader.cancel()
        return JSON.stringify({ status: r.status, length: r.headers.get('Content-Length'),
                                first: first.value.length })
    )JS");
    EXPECT_EQ(whole.value("status", 0), 200) << whole.dump();
    EXPECT_EQ(whole["length"], std::to_string(size)) << whole.dump();
    EXPECT_GT(whole.value("first", 0), 0) << whole.dump();

    // The range starts at 5368709117 and ends at 5368709119. Nothing was written there, and a hole
    // in a sparse file reads as zero bytes.
    const Json tail = fetch(url, "bytes=" + std::to_string(size - 3) + "-");
    EXPECT_EQ(tail.value("status", 0), 206) << tail.dump();
    EXPECT_EQ(tail.value("body", ""), std::string(3, '\0'));
    EXPECT_EQ(tail["range"], "bytes " + std::to_string(size - 3) + "-" + std::to_string(size - 1) +
                                 "/" + std::to_string(size));
}

// A file emptied while its answer is on its way fails the page's read; the
// page never takes what arrived for the whole file.
TEST_F(LocalFileScheme, AFileThatShrinksDuringTheAnswerFailsThePagesRead) {
    const fs::path huge = m_data / "sounds" / "shrinking.mp3";
    std::ofstream(huge, std::ios::binary).flush();
    fs::resize_file(huge, std::uint64_t{5} << 30);
    // The reader is kept on window because the answer must stay open between this script and the
    // next, while the file is cut in between.
    const Json started = run(R"JS(
        const r = await fetch()JS" +
                             Json(encode(huge.string())).dump() +
                             R"JS()
        window.shrinking = r.body.getReader()
        const first = await window.shrinking.read()
        return JSON.stringify({ status: r.status, first: first.value.length })
    )JS");
    ASSERT_EQ(started.value("status", 0), 200) << started.dump();
    // Far less than the web view has read by now.
    fs::resize_file(huge, 0);
    // Reads on to one of two ends: "done" would mean that the page took the shortened body as
    // complete, and a rejected read is the wanted result.
    const Json rest = run(R"JS(
        let total = 0
        try {
          for (;;) {
            const { done, value } = await window.shrinking.read()
            if (done) return JSON.stringify({ ended: true, total })
            total += value.length
          }
        } catch (e) {
          return JSON.stringify({ failed: String(e), total })
        })JS");
    EXPECT_TRUE(rest.contains("failed")) << "the answer ended as if complete: " << rest.dump();
}

// The stream that the web view reads, read here directly: pieces of at most
// local_file_chunk bytes, and an error with the file's name when the file
// ends before the length that was announced.
TEST(LocalFileStream, ReadsInPiecesAndFailsWhenTheFileShrinks) {
    const tz_test::TempDir temp;
    const fs::path path = temp.path() / "track.mp3";
    std::ofstream(path, std::ios::binary) << std::string(shell::local_file_chunk * 3, 'x');
    auto answer = shell::open_local_file(path, "");
    ASSERT_TRUE(answer.body);
    GInputStream* stream = shell::gtk::local_file_stream_new(std::move(*answer.body));
    // Twice the piece size, so that a read that stops at one piece shows the limit of the stream
    // and not that of the buffer.
    std::vector<char> buffer(shell::local_file_chunk * 2);

    GError* error = nullptr;
    EXPECT_EQ(g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, &error),
              static_cast<gssize>(shell::local_file_chunk));
    EXPECT_EQ(error, nullptr);

    // One piece is already read, so this leaves exactly 10 bytes. The read after them meets the
    // end of the file while almost two announced pieces are still owed, and must fail instead of
    // returning 0.
    fs::resize_file(path, shell::local_file_chunk + 10);
    EXPECT_EQ(g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, &error), 10);
    EXPECT_EQ(g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, &error), -1);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(std::string_view(error->message).starts_with("cannot read " + path.string()))
        << error->message;
    // GLib expects the error pointer to be null when it is passed in again.
    g_clear_error(&error);

    EXPECT_TRUE(g_input_stream_close(stream, nullptr, &error));
    // GInputStream itself refuses reads on a closed stream.
    EXPECT_EQ(g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, &error), -1);
    g_clear_error(&error);
    g_object_unref(stream);
}

}  // namespace
