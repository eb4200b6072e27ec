#pragma once

#include <string>

namespace platform {

// Who the program is to the system's services: the name the sound server
// lists its connections under and a power request is made in, and the
// reason that request gives, as the system's own tools show them.
struct ProgramIdentity {
    std::string name;
    std::string keep_awake_reason;
};

// The program sets its identity once as it starts, before it uses any
// service; each request made afterwards carries it. Until then the
// process's own name stands for both.
void set_program_identity(ProgramIdentity identity);
[[nodiscard]] ProgramIdentity program_identity();

}  // namespace platform
