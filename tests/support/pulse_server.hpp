#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tz_test {

// Points this process's PulseAudio clients at a socket for as long as the
// object lives, and restores the previous PULSE_SERVER afterwards.
class PulseServerVariable {
public:
    explicit PulseServerVariable(const std::string& server);
    PulseServerVariable(const PulseServerVariable&) = delete;
    PulseServerVariable& operator=(const PulseServerVariable&) = delete;
    ~PulseServerVariable();

private:
    std::optional<std::string> m_previous;
};

// A private PulseAudio server for one test: its own runtime folder, its own
// socket, optionally the null sink "tz_null" as the only (default) output.
// Started by the constructor, which waits until the server answers, and
// stopped by the destructor. While it lives, PULSE_SERVER names it.
class PulseServer {
public:
    enum class Sinks { null_sink, none };

    explicit PulseServer(Sinks sinks = Sinks::null_sink);
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;
    ~PulseServer();

    // "unix:/tmp/.../native"
    [[nodiscard]] const std::string& address() const { return m_address; }

    // Runs pactl against this server and answers its standard output.
    std::string pactl(const std::string& arguments) const;

    // The null sink's raw volume of its first channel (65536 is 100 %) and
    // its mute state, as the server reports them.
    [[nodiscard]] std::uint32_t sink_raw_volume() const;
    [[nodiscard]] bool sink_muted() const;
    void set_sink_raw_volume(std::uint32_t volume) const;
    void set_sink_muted(bool muted) const;

private:
    void stop();

    std::filesystem::path m_folder;
    std::string m_address;
    pid_t m_pid = -1;
    std::optional<PulseServerVariable> m_variable;
};

}  // namespace tz_test
