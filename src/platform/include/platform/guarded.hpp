#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace platform {

// The program's words for a handler that failed, written after where it
// ran; set once at start-up, before the main loop runs.
void set_handler_failure_text(std::string text);

// Writes one line to standard error: where the handler ran, the program's
// words for the failure and what was thrown. Never throws.
void log_handler_failure(std::string_view where, std::string_view what) noexcept;

// Runs code of ours that a C library (GLib, GTK, WebKit, libsoup,
// libpulse) called. An exception must never unwind into the library's
// dispatch, which is C and would end the process: it is logged with where
// it happened, and the library gets the fallback, so its loop goes on.
template <typename Fallback, typename Fn>
Fallback guarded(std::string_view where, Fallback fallback, Fn&& fn) noexcept {
    try {
        return std::forward<Fn>(fn)();
    } catch (const std::exception& error) {
        log_handler_failure(where, error.what());
    } catch (...) {
        log_handler_failure(where, {});
    }
    return fallback;
}

template <typename Fn>
void guarded(std::string_view where, Fn&& fn) noexcept {
    try {
        std::forward<Fn>(fn)();
    } catch (const std::exception& error) {
        log_handler_failure(where, error.what());
    } catch (...) {
        log_handler_failure(where, {});
    }
}

// A name known when the program is built, to name a callback in a template.
// It is made from a string literal where the template is named, so it
// takes the literal's own array type.
// NOLINTBEGIN(google-explicit-constructor, hicpp-explicit-conversions, modernize-avoid-c-arrays)
template <std::size_t N>
struct CallbackName {
    constexpr CallbackName(const char (&name)[N]) { std::copy_n(name, N, text); }
    char text[N]{};
};
// NOLINTEND(google-explicit-constructor, hicpp-explicit-conversions, modernize-avoid-c-arrays)

namespace detail {

template <CallbackName name, auto callback, auto fallback, typename Signature>
struct GuardedCallback;

template <CallbackName name, auto callback, auto fallback, typename R, typename... Args>
struct GuardedCallback<name, callback, fallback, R (*)(Args...)> {
    static R call(Args... args) noexcept {
        if constexpr (std::is_void_v<R>) {
            guarded(name.text, [&] { callback(args...); });
        } else {
            return guarded(name.text, static_cast<R>(fallback), [&] { return callback(args...); });
        }
    }
};

}  // namespace detail

// A C callback that runs `callback` guarded, to connect in its place:
//   g_signal_connect(window, "delete-event",
//                    G_CALLBACK((guarded_callback<"window close", on_delete, TRUE>)), this);
// `fallback` is what the library gets when the callback throws (nothing
// for a callback without a result).
template <CallbackName name, auto callback, auto fallback = 0>
constexpr auto guarded_callback =
    &detail::GuardedCallback<name, callback, fallback, decltype(+callback)>::call;

}  // namespace platform
