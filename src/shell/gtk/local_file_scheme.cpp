#include "local_file_scheme.hpp"

#include <libsoup/soup.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "scheme_response.hpp"
#include "shell/local_files.hpp"
#include "shell/scope.hpp"

namespace shell::gtk {
namespace {

namespace fs = std::filesystem;

// The stream of one answer's body; the web view reads it from a GLib
// worker, one read at a time.
struct LocalFileStream {
    GInputStream parent;
    LocalFileBody* body;
};

struct LocalFileStreamClass {
    GInputStreamClass parent_class;
};

gssize stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                   GError** error) {
    if (g_cancellable_set_error_if_cancelled(cancellable, error) != FALSE) {
        return -1;
    }
    auto* self = reinterpret_cast<LocalFileStream*>(stream);
    // Nothing may leave this function by an exception: it is called from C,
    // and an escaping one would end the program.
    try {
        auto got = self->body->read({static_cast<std::uint8_t*>(buffer), count});
        if (!got) {
            g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, got.error().c_str());
            return -1;
        }
        return static_cast<gssize>(*got);
    } catch (const std::exception& failure) {
        g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED, "cannot read the file: %s",
                    failure.what());
    } catch (...) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "cannot read the file");
    }
    return -1;
}

gboolean stream_close(GInputStream* stream, GCancellable* /*cancellable*/, GError** /*error*/) {
    auto* self = reinterpret_cast<LocalFileStream*>(stream);
    *self->body = LocalFileBody(-1, 0, 0, {});
    return TRUE;
}

void stream_finalize(GObject* object) {
    auto* self = reinterpret_cast<LocalFileStream*>(object);
    delete self->body;
    self->body = nullptr;
    G_OBJECT_CLASS(g_type_class_peek(G_TYPE_INPUT_STREAM))->finalize(object);
}

void stream_class_init(gpointer klass, gpointer /*data*/) {
    G_OBJECT_CLASS(klass)->finalize = stream_finalize;
    auto* input = G_INPUT_STREAM_CLASS(klass);
    // Not pollable, so GIO runs the asynchronous reads on its own workers.
    input->read_fn = stream_read;
    input->close_fn = stream_close;
}

GType local_file_stream_type() {
    static const GType type = g_type_register_static_simple(
        G_TYPE_INPUT_STREAM, "TzLocalFileStream", sizeof(LocalFileStreamClass), stream_class_init,
        sizeof(LocalFileStream), nullptr, static_cast<GTypeFlags>(0));
    return type;
}

// One request on its way through the worker thread: what to read, and the
// answer once the file has been opened.
struct Job {
    WebKitURISchemeRequest* request = nullptr;  // owned reference
    fs::path path;
    std::string range;
    std::optional<LocalFileAnswer> answer;

    ~Job() { g_object_unref(request); }
};

void open_in_worker(GTask* task, gpointer /*source*/, gpointer data, GCancellable* /*cancel*/) {
    auto* job = static_cast<Job*>(data);
    try {
        job->answer = open_local_file(job->path, job->range);
    } catch (...) {
        job->answer =
            LocalFileAnswer{.response = unreadable_local_file(job->path), .body = std::nullopt};
    }
    g_task_return_boolean(task, TRUE);
}

void on_opened(GObject* /*source*/, GAsyncResult* result, gpointer /*data*/) {
    auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
    if (!job->answer) {
        finish_request(job->request, unreadable_local_file(job->path));
        return;
    }
    LocalFileAnswer& answer = *job->answer;
    if (!answer.body) {
        finish_request(job->request, std::move(answer.response));
        return;
    }
    const std::uint64_t length = answer.body->remaining();
    GInputStream* stream = local_file_stream_new(std::move(*answer.body));
    finish_request_streaming(job->request, answer.response, stream, length);
    g_object_unref(stream);
}

// The scheme can reach any file the scope admits, so it answers only the
// one host, decodes the path strictly, resolves dots and links before the
// scope check, and reads exactly the resolved path that was checked. Files
// are opened on a worker thread and streamed from GIO's, so that neither a
// slow disk nor a long track holds up the window, and no answer holds more
// than a few pieces of a file in memory.
void on_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& app = *static_cast<AppHandle*>(data);
    const AssetProtocolScope& scope = app.context().asset_protocol;
    const auto path = local_file_path(webkit_uri_scheme_request_get_uri(request));
    if (!scope.enabled || !path) {
        finish_request(request, refuse_local_file());
        return;
    }
    // Without a data folder only the patterns that do not name it can match.
    const fs::path app_data = app.app_data_dir().value_or(fs::path());
    auto resolved = scoped_path(scope.allow, scope.deny, app_data, *path);
    if (!resolved) {
        finish_request(request, refuse_local_file());
        return;
    }

    auto* job = new Job{.request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                        .path = std::move(*resolved),
                        .range = {},
                        .answer = std::nullopt};
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        if (const char* range = soup_message_headers_get_one(headers, "Range")) {
            job->range = range;
        }
    }
    GTask* task = g_task_new(nullptr, nullptr, on_opened, nullptr);
    g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<Job*>(p); });
    g_task_run_in_thread(task, open_in_worker);
    g_object_unref(task);
}

}  // namespace

GInputStream* local_file_stream_new(LocalFileBody body) {
    auto* stream = static_cast<LocalFileStream*>(g_object_new(local_file_stream_type(), nullptr));
    stream->body = new LocalFileBody(std::move(body));
    return G_INPUT_STREAM(stream);
}

void register_local_file_scheme(WebKitWebContext* web_context, AppHandle& app) {
    webkit_web_context_register_uri_scheme(web_context, "asset", on_request, &app, nullptr);
    // The page on app://localhost fetches local files to play them; the
    // scheme must take part in CORS and count as secure for that fetch to be
    // allowed from a secure page.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "asset");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "asset");
}

}  // namespace shell::gtk
