#pragma once

#include <memory>
#include <string>

namespace platform {

// Keeps the PC from sleeping while the program rings bells. The display may
// still switch off.
class PowerControl {
public:
    virtual ~PowerControl() = default;

    // Asks the system to stay awake until restore_default is called. Answers
    // whether the system took the request; callers may ignore it.
    virtual bool keep_system_awake() = 0;

    // Withdraws the request; the system's own power settings apply again.
    virtual void restore_default() = 0;
};

// The systemd-logind backend: holds a "sleep" inhibitor lock from
// org.freedesktop.login1.Manager.Inhibit. An empty bus address means the
// system bus; tests pass the address of a private bus.
std::unique_ptr<PowerControl> logind_power(std::string bus_address = {});

// The power control the program uses: the logind backend on the system bus,
// made once and shared by the start-up hook and the quit sequence.
PowerControl& system_power();

}  // namespace platform
