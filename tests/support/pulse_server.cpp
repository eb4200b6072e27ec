/*
 * Starts a private pulseaudio process for a test, points PULSE_SERVER at it and steers it through
 * the pactl program. The constructor makes a folder, forks, and returns only once the server
 * answers; stop() undoes all of this and serves both the destructor and a failed start. The sink
 * methods talk to tz_null, so they need a server built with Sinks::null_sink.
 */
#include "pulse_server.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tz_test {
namespace {

// Runs the command through the shell, so redirections work, and collects its standard output until
// the end. The status is the raw one from pclose, which is 0 only when the command exited with 0.
std::string run_command(const std::string& command, int* status = nullptr) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run: " + command);
    }
    std::string output;
    std::array<char, 512> buffer{};
    while (const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        output.append(buffer.data(), read);
    }
    const int result = pclose(pipe);
    if (status != nullptr) {
        *status = result;
    }
    return output;
}

}  // namespace

PulseServerVariable::PulseServerVariable(const std::string& server) {
    // An unset variable leaves m_previous empty, so the destructor can remove the variable again
    // instead of setting it to an empty string.
    if (const char* previous = std::getenv("PULSE_SERVER")) {
        m_previous = previous;
    }
    setenv("PULSE_SERVER", server.c_str(), 1);
}

PulseServerVariable::~PulseServerVariable() {
    if (m_previous) {
        setenv("PULSE_SERVER", m_previous->c_str(), 1);
    } else {
        unsetenv("PULSE_SERVER");
    }
}

PulseServer::PulseServer(Sinks sinks) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tz-pulse-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create the pulse runtime folder");
    }
    m_folder = pattern;
    const std::string socket = (m_folder / "native").string();
    m_address = "unix:" + socket;

    // The socket is anonymous so that clients need no cookie from the
    // user's home; it lives in a private folder only this test knows.
    std::vector<std::string> arguments = {
        "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
        // As root pulseaudio warns but runs as an ordinary per-user server
        // when the system mode is switched off explicitly.
        "--system=false", "--use-pid-file=no", "--realtime=no", "--high-priority=no",
        "--log-target=stderr", "-L",
        "module-native-protocol-unix auth-anonymous=1 socket=" + socket};
    if (sinks == Sinks::null_sink) {
        arguments.insert(arguments.end(), {"-L", "module-null-sink sink_name=tz_null"});
    }

    m_pid = fork();
    if (m_pid < 0) {
        throw std::runtime_error("cannot fork the pulse server");
    }
    // Only the child runs this block, so the environment changes do not touch the test process.
    if (m_pid == 0) {
        const std::string runtime = m_folder.string();
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", runtime.c_str(), 1);
        setenv("PULSE_STATE_PATH", runtime.c_str(), 1);
        setenv("HOME", runtime.c_str(), 1);
        // Without a bus address libdbus would find the display's session bus
        // through X11, and parallel servers would then fight over the bus
        // name org.PulseAudio1; with neither, each server stays private.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("DISPLAY");
        std::FILE* log = std::freopen((m_folder / "server.log").c_str(), "w", stderr);
        (void)log;
        // execvp wants writable pointers ending in a null. They point into the strings of
        // `arguments`, which must not change from here on.
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if execvp failed. _exit skips the exit handlers and stream buffers the
        // child inherited from the test process.
        _exit(127);
    }

    m_variable.emplace(m_address);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // The process existing is not enough: a zero status means that the server accepted a
        // connection and answered.
        run_command("pactl --server=" + m_address + " info >/dev/null 2>&1", &status);
        if (status == 0) {
            return;
        }
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            // The server ended early and has just been reaped, so its number may be reused. With
            // -1, stop() sends no signal to it, and leaving the loop saves the rest of the 15
            // seconds.
            m_pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A constructor that throws gets no destructor call, so the process, the variable and the
    // folder are cleaned up here.
    stop();
    throw std::runtime_error("the private pulse server did not start");
}

PulseServer::~PulseServer() {
    stop();
}

void PulseServer::stop() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Zero means that the child is still running. Polling gives it five seconds to end after
        // SIGTERM; then SIGKILL and a blocking waitpid make sure that it is reaped.
        while (waitpid(m_pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Marks the process as gone, so a second call skips the signals.
        m_pid = -1;
    }
    m_variable.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::string PulseServer::pactl(const std::string& arguments) const {
    // The arguments reach the shell unquoted, and error output is merged in, so a failed call
    // returns pactl's message as its text.
    return run_command("pactl --server=" + m_address + " " + arguments + " 2>&1");
}

std::uint32_t PulseServer::sink_raw_volume() const {
    // "Volume: front-left: 52429 /  80% / -5.81 dB, ..."
    const std::string output = pactl("get-sink-volume tz_null");
    // Searching from "front-left" skips the colon after "Volume". If that name is absent, the
    // search starts at npos and finds nothing, so the one check below covers both cases.
    auto colon = output.find(": ", output.find("front-left"));
    if (colon == std::string::npos) {
        throw std::runtime_error("unexpected pactl answer: " + output);
    }
    // In the sample line the text from colon + 2 starts with "52429 /"; stoul stops at the space
    // and gives 52429.
    return static_cast<std::uint32_t>(std::stoul(output.substr(colon + 2)));
}

bool PulseServer::sink_muted() const {
    return pactl("get-sink-mute tz_null").find("yes") != std::string::npos;
}

void PulseServer::set_sink_raw_volume(std::uint32_t volume) const {
    // A plain number is a raw volume for pactl, where 65536 is 100%, so 52429 sets about 80%.
    pactl("set-sink-volume tz_null " + std::to_string(volume));
}

void PulseServer::set_sink_muted(bool muted) const {
    pactl(std::string("set-sink-mute tz_null ") + (muted ? "1" : "0"));
}

}  // namespace tz_test
