#include "main_loop.hpp"

#include <glib.h>

#include "platform/guarded.hpp"

namespace shell::gtk {

void post_to_main(std::function<void()> fn) {
    GMainContext* main = g_main_context_default();
    if (g_main_context_is_owner(main) != 0) {
        fn();
        return;
    }
    // Always an idle source, never g_main_context_invoke: that runs the
    // callback on the calling thread whenever no thread owns the context
    // (before the loop starts and after it has ended at exit), and the
    // callbacks touch WebKit, which only the main thread may. A source
    // attached after the loop has ended simply never runs.
    auto* boxed = new std::function<void()>(std::move(fn));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            platform::guarded("main loop task", *static_cast<std::function<void()>*>(data));
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, main);
    g_source_unref(source);
}

}  // namespace shell::gtk
