// PulseAudio backend of the audio endpoint interface. Each operation opens a
// connection of its own with a private main loop, waits for the answers it
// needs with a deadline, and tears everything down when the opened control
// is destroyed, so no state survives between two operations.
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/volume.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

#include "platform/audio_endpoint.hpp"
#include "platform/guarded.hpp"
#include "platform/identity.hpp"

namespace platform {

std::string system_text(const SystemError& error) {
    std::array<char, 16> code{};
    std::snprintf(code.data(), code.size(), "0x%08X", static_cast<unsigned>(error.code));
    if (error.description.empty()) {
        return code.data();
    }
    return error.description + " (" + code.data() + ")";
}

namespace {

// A sound server that accepts the connection but never answers must not
// hang the main thread for ever.
constexpr std::chrono::seconds k_answer_deadline{5};

SystemError pulse_error(int code) {
    const char* text = pa_strerror(code);
    return SystemError{text != nullptr ? text : "", static_cast<std::uint32_t>(code)};
}

class PulseConnection {
public:
    PulseConnection() : m_loop(pa_mainloop_new()) {
        if (m_loop != nullptr) {
            m_context =
                pa_context_new(pa_mainloop_get_api(m_loop), program_identity().name.c_str());
        }
    }

    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    ~PulseConnection() {
        if (m_context != nullptr) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop != nullptr) {
            pa_mainloop_free(m_loop);
        }
    }

    AudioResult<void> connect() {
        if (m_context == nullptr) {
            return std::unexpected(pulse_error(PA_ERR_INTERNAL));
        }
        // The program must never start a sound server as a side effect of
        // asking for the volume; without a server the call simply fails.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return std::unexpected(last_error());
        }
        const bool settled = run_until([this] {
            auto state = pa_context_get_state(m_context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (!settled) {
            return std::unexpected(pulse_error(PA_ERR_TIMEOUT));
        }
        if (pa_context_get_state(m_context) != PA_CONTEXT_READY) {
            return std::unexpected(last_error());
        }
        return {};
    }

    // Runs the operation to its end. The callbacks fill their results; a
    // broken connection or the deadline ends the wait with an error.
    AudioResult<void> await(pa_operation* operation) {
        if (operation == nullptr) {
            return std::unexpected(last_error());
        }
        const bool finished = run_until([&] {
            return pa_operation_get_state(operation) != PA_OPERATION_RUNNING ||
                   !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context));
        });
        const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
        if (!done) {
            pa_operation_cancel(operation);
        }
        pa_operation_unref(operation);
        if (!finished) {
            return std::unexpected(pulse_error(PA_ERR_TIMEOUT));
        }
        if (!done) {
            return std::unexpected(last_error());
        }
        return {};
    }

    [[nodiscard]] SystemError last_error() const {
        const int code = m_context != nullptr ? pa_context_errno(m_context) : PA_ERR_INTERNAL;
        return pulse_error(code == PA_OK ? PA_ERR_UNKNOWN : code);
    }

    [[nodiscard]] pa_context* context() const { return m_context; }

private:
    bool run_until(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + k_answer_deadline;
        while (!done()) {
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            if (pa_mainloop_prepare(m_loop, static_cast<int>(left.count())) < 0 ||
                pa_mainloop_poll(m_loop) < 0 || pa_mainloop_dispatch(m_loop) < 0) {
                return done();
            }
        }
        return true;
    }

    pa_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};

struct SinkSnapshot {
    std::uint32_t index = PA_INVALID_INDEX;
    pa_cvolume volume{};
    bool muted = false;
};

void on_server_info(pa_context* /*unused*/, const pa_server_info* info, void* user) {
    auto* out = static_cast<std::optional<std::string>*>(user);
    *out = (info != nullptr && info->default_sink_name != nullptr) ? info->default_sink_name : "";
}

// Answers the name of the server's default sink, or an empty text when the
// server has none.
AudioResult<std::string> default_sink_name(PulseConnection& connection) {
    std::optional<std::string> name;
    if (auto ok = connection.await(pa_context_get_server_info(
            connection.context(), guarded_callback<"sound server", on_server_info>, &name));
        !ok) {
        return std::unexpected(ok.error());
    }
    return name.value_or("");
}

struct SinkQuery {
    std::optional<SinkSnapshot> sink;
};

void on_sink_info(pa_context* /*unused*/, const pa_sink_info* info, int eol, void* user) {
    auto* out = static_cast<SinkQuery*>(user);
    if (eol == 0 && info != nullptr) {
        out->sink = SinkSnapshot{info->index, info->volume, info->mute != 0};
    }
}

AudioResult<SinkSnapshot> sink_by_name(PulseConnection& connection, const std::string& name) {
    SinkQuery query;
    if (auto ok = connection.await(pa_context_get_sink_info_by_name(
            connection.context(), name.c_str(), guarded_callback<"sound server", on_sink_info>,
            &query));
        !ok) {
        return std::unexpected(ok.error());
    }
    if (!query.sink) {
        return std::unexpected(pulse_error(PA_ERR_NOENTITY));
    }
    return *query.sink;
}

struct SuccessFlag {
    bool success = false;
};

void on_success(pa_context* /*unused*/, int success, void* user) {
    static_cast<SuccessFlag*>(user)->success = success != 0;
}

class PulseEndpointVolume final : public EndpointVolume {
public:
    PulseEndpointVolume(std::unique_ptr<PulseConnection> connection, SinkSnapshot sink)
        : m_connection(std::move(connection)), m_sink(sink) {}

    AudioResult<float> master_level() override {
        // The loudest channel is the master level, as the desktop's own
        // volume controls show it; balance between channels is kept apart.
        return static_cast<float>(pa_cvolume_max(&m_sink.volume)) /
               static_cast<float>(PA_VOLUME_NORM);
    }

    AudioResult<void> set_master_level(float scalar) override {
        auto target = static_cast<pa_volume_t>(
            std::lround(static_cast<double>(scalar) * static_cast<double>(PA_VOLUME_NORM)));
        pa_cvolume volume = m_sink.volume;
        if (volume.channels == 0) {
            pa_cvolume_set(&volume, 1, target);
        } else {
            pa_cvolume_scale(&volume, target);
        }
        SuccessFlag result;
        auto ok = m_connection->await(pa_context_set_sink_volume_by_index(
            m_connection->context(), m_sink.index, &volume, on_success, &result));
        return finish(ok, result);
    }

    AudioResult<bool> is_muted() override { return m_sink.muted; }

    AudioResult<void> set_muted(bool muted) override {
        SuccessFlag result;
        auto ok = m_connection->await(pa_context_set_sink_mute_by_index(
            m_connection->context(), m_sink.index, muted ? 1 : 0, on_success, &result));
        return finish(ok, result);
    }

private:
    [[nodiscard]] AudioResult<void> finish(const AudioResult<void>& ok,
                                           const SuccessFlag& result) const {
        if (!ok) {
            return ok;
        }
        if (!result.success) {
            return std::unexpected(m_connection->last_error());
        }
        return {};
    }

    std::unique_ptr<PulseConnection> m_connection;
    SinkSnapshot m_sink;
};

class PulseAudioEndpoints final : public AudioEndpoints {
public:
    std::expected<std::unique_ptr<EndpointVolume>, EndpointError> open_default_output() override {
        auto connection = std::make_unique<PulseConnection>();
        if (auto ok = connection->connect(); !ok) {
            return std::unexpected(EndpointError{EndpointStep::reach_sound_server, ok.error()});
        }
        auto name = default_sink_name(*connection);
        if (!name) {
            return std::unexpected(EndpointError{EndpointStep::default_output, name.error()});
        }
        if (name->empty()) {
            return std::unexpected(
                EndpointError{EndpointStep::default_output, pulse_error(PA_ERR_NOENTITY)});
        }
        auto sink = sink_by_name(*connection, *name);
        if (!sink) {
            return std::unexpected(EndpointError{EndpointStep::volume_control, sink.error()});
        }
        return std::make_unique<PulseEndpointVolume>(std::move(connection), *sink);
    }
};

}  // namespace

std::unique_ptr<AudioEndpoints> pulse_audio_endpoints() {
    return std::make_unique<PulseAudioEndpoints>();
}

AudioEndpoints& system_audio_endpoints() {
    static const auto endpoints = pulse_audio_endpoints();
    return *endpoints;
}

}  // namespace platform
